#pragma once

#include <QDialog>

class CGBCGPEdit;
class QLabel;
class QPushButton;

// The one-line entry dialog the commands ask the admin password with ("Remote System"): a label, the
// target field (the machines the command works on; disabled when fixed) and, when asked for, the admin
// password. Controls carry their numbers in the "controlId" property.
class CDlgTextEntry : public QDialog
{
    Q_OBJECT

public:
    enum ControlId : int
    {
        IdOk = 1,
        IdCancel = 2,
        IdTarget = 105,
        IdLabel = 1022,
        IdPassword = 1006,
        IdPasswordLabel = 1008,
    };
    static constexpr int kTargetFontPixels = 15;

    CDlgTextEntry(const QString& title, const QString& label, int maxLength, QWidget* parent = nullptr);

    void SetTarget(const QString& text);
    void SetTargetFixed(bool fixed);
    void SetAskPassword(bool ask);
    // What the password is for, over the fields ("Update Firmware: 20 machines", "File: CPU_5v3r1-R.zip");
    // an empty text hides its line.
    void SetOperation(const QString& operation, const QString& file);
    QLabel* OperationLabel() const { return operationLabel; }
    QLabel* FileLabel() const { return fileLabel; }

    // After OK: what the target field and the password field held.
    const QString& Target() const { return target; }
    const QString& AdminPassword() const { return adminPassword; }
    bool IsTargetFixed() const { return targetFixed; }

    CGBCGPEdit* TargetField() const { return targetField; }
    CGBCGPEdit* PasswordField() const { return passwordField; }
    QLabel* Label() const { return label; }
    QPushButton* OkButton() const { return ok; }
    QPushButton* CancelButton() const { return cancel; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* label = nullptr;
    QLabel* operationLabel = nullptr;
    QLabel* fileLabel = nullptr;
    CGBCGPEdit* targetField = nullptr;
    QLabel* passwordLabel = nullptr;
    CGBCGPEdit* passwordField = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QString target;
    QString adminPassword;
    bool targetFixed = false;
};
