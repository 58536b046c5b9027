#pragma once

#include "apps/CInstallLosses.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

// Asked once more before an install sends anything, when machines would lose something the operator may
// not expect: the values New Install replaces, and per machine the datasets its running application has
// that will not be on it afterwards. Cancel is the default, so a second Enter does not install.
class CDlgInstallLosses : public QDialog
{
    Q_OBJECT

public:
    explicit CDlgInstallLosses(const CInstallLosses& losses, QWidget* parent = nullptr);

    QLabel* Question() const { return question; }
    QListWidget* Datasets() const { return datasets; }
    QPushButton* InstallButton() const { return installButton; }
    QPushButton* CancelButton() const { return cancelButton; }

private:
    QLabel* question = nullptr;
    QListWidget* datasets = nullptr;
    QPushButton* installButton = nullptr;
    QPushButton* cancelButton = nullptr;
};
