#pragma once

#include <QDialog>

class CGBCGPEdit;
class QPushButton;

// "Password Required": asks for the admin password of one machine (Strobe Ident Lights on a machine
// that discovery has not seen).
class CDlgPassword : public QDialog
{
    Q_OBJECT

public:
    enum ControlId : int
    {
        IdOk = 1,
        IdCancel = 2,
        IdPassword = 1008,
        IdPasswordLabel = 1115,
    };

    explicit CDlgPassword(QWidget* parent = nullptr);

    // After OK: the password typed.
    const QString& Password() const { return password; }

    CGBCGPEdit* PasswordField() const { return passwordField; }
    QPushButton* OkButton() const { return ok; }
    QPushButton* CancelButton() const { return cancel; }

    void accept() override;

private:
    CGBCGPEdit* passwordField = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QString password;
};
