#pragma once

#include <QFrame>
#include <QSet>
#include <QString>

class QLabel;
class QToolButton;

// A warning over the main window's lists that the operator dismisses: a problem that does not stop the
// work (the fleet records cannot be written) is said here once, not in a message box per run.
class CWarningBar : public QFrame
{
    Q_OBJECT

public:
    explicit CWarningBar(QWidget* parent = nullptr);

    // Shows the text unless a warning of that key was shown before in this run; true when shown now.
    bool ShowOnce(const QString& key, const QString& text);
    QString Text() const;
    QToolButton* DismissButton() const { return dismiss; }

private:
    QLabel* icon = nullptr;
    QLabel* text = nullptr;
    QToolButton* dismiss = nullptr;
    QSet<QString> shown;
};
