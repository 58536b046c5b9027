#pragma once

#include <QComboBox>

// The program's combo box. Qt destroys the widget with the object, so it adds nothing to QComboBox yet; the
// dialogs use this class so that behaviour common to their combo boxes has one place to go.
class CGBCGPComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CGBCGPComboBox(QWidget* parent = nullptr);
    ~CGBCGPComboBox() override;
};
