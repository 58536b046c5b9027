/*
 * Builds the one-row Password Required dialog, with a label, the password field, OK and Cancel.
 * The typed text is copied into password only when the dialog is accepted, so Password() stays
 * empty after Cancel.
 */
#include "session/gui/CDlgPassword.h"

#include "session/gui/DialogControls.h"
#include "ui/CGBCGPEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgPassword::CDlgPassword(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Password Required"));
    auto* label = DialogControls::Numbered(new QLabel(QStringLiteral("Password:"), this), IdPasswordLabel);
    passwordField = DialogControls::PasswordEdit(this, IdPassword);
    label->setBuddy(passwordField->LineEdit());
    ok = DialogControls::Numbered(new QPushButton(QStringLiteral("OK"), this), IdOk);
    // OK is the default button and Cancel is not auto-default, so Enter in the field accepts.
    ok->setDefault(true);
    cancel = DialogControls::Numbered(new QPushButton(QStringLiteral("Cancel"), this), IdCancel);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(passwordField, 1);
    row->addWidget(ok);
    row->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    // The width is set to 380 pixels, and the height follows the layout's size hint.
    resize(380, sizeHint().height());
    passwordField->Editor()->setFocus();
}

void CDlgPassword::accept()
{
    password = passwordField->Text();
    QDialog::accept();
}
