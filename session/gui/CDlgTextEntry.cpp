/*
 * Builds a modal prompt with a single-line target field, a password row that can be hidden, and OK
 * and Cancel. An operation heading and a file line stay hidden until SetOperation gives them text.
 * Callers set the target, fix it or ask for the password before showing the dialog, and showEvent
 * picks where the keyboard starts from those settings. accept copies both fields into target and
 * adminPassword before closing, so they hold typed values only after OK.
 */
#include "session/gui/CDlgTextEntry.h"

#include "session/gui/DialogControls.h"
#include "ui/CGBCGPEdit.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgTextEntry::CDlgTextEntry(const QString& title, const QString& labelText, int maxLength, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    label = DialogControls::Numbered(new QLabel(labelText, this), IdLabel);
    targetField = DialogControls::Numbered(new CGBCGPEdit(CGBCGPEdit::Mode::SingleLine, this), IdTarget);
    targetField->SetLimitText(maxLength);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(kTargetFontPixels);
    targetField->setFont(font);
    passwordLabel =
        DialogControls::Numbered(new QLabel(QStringLiteral("Admin Password:"), this), IdPasswordLabel);
    passwordField = DialogControls::PasswordEdit(this, IdPassword);
    passwordLabel->setBuddy(passwordField->LineEdit());
    // The password row starts hidden until a caller turns it on.
    SetAskPassword(false);

    ok = DialogControls::Numbered(new QPushButton(QStringLiteral("OK"), this), IdOk);
    // OK is the default, so Enter accepts; Cancel never takes Enter, even when it has focus.
    ok->setDefault(true);
    cancel = DialogControls::Numbered(new QPushButton(QStringLiteral("Cancel"), this), IdCancel);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QGridLayout;
    fields->addWidget(label, 0, 0);
    fields->addWidget(targetField, 0, 1);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(passwordField, 1, 1);
    fields->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    operationLabel = new QLabel(this);
    QFont bold = operationLabel->font();
    bold.setBold(true);
    operationLabel->setFont(bold);
    operationLabel->setTextFormat(Qt::PlainText);
    fileLabel = new QLabel(this);
    fileLabel->setTextFormat(Qt::PlainText);
    fileLabel->setWordWrap(true);
    // Empty texts hide both labels until a caller sets them.
    SetOperation(QString(), QString());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(operationLabel);
    layout->addWidget(fileLabel);
    layout->addLayout(fields);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // The width is fixed at 420 and the height fits the visible rows; SetOperation refits the
    // height as its labels appear or vanish.
    resize(420, sizeHint().height());
}

void CDlgTextEntry::SetTarget(const QString& text)
{
    // target is set directly, so it holds this text even if the dialog is cancelled.
    target = text;
    targetField->SetText(text);
}

void CDlgTextEntry::SetOperation(const QString& operation, const QString& file)
{
    operationLabel->setText(operation);
    operationLabel->setVisible(!operation.isEmpty());
    fileLabel->setText(file.isEmpty() ? QString() : QStringLiteral("File: %1").arg(file));
    fileLabel->setVisible(!file.isEmpty());
    resize(width(), sizeHint().height());
}

void CDlgTextEntry::SetTargetFixed(bool fixed)
{
    // showEvent reads targetFixed to keep the keyboard away from the disabled field.
    targetFixed = fixed;
    targetField->setEnabled(!fixed);
}

void CDlgTextEntry::SetAskPassword(bool ask)
{
    passwordLabel->setVisible(ask);
    passwordField->setVisible(ask);
}

void CDlgTextEntry::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The keyboard goes to what is still to be typed: an empty target, else the password, so that a
    // password typed at once never lands in the address field.
    const bool askPassword = passwordField->isVisibleTo(this);
    // For example, an editable target already holding an address with the password asked sends
    // focus to the password. An empty editable target gets the focus itself. A fixed target with
    // no password asked leaves the focus where Qt put it.
    if (!targetFixed && (targetField->Text().isEmpty() || !askPassword))
        targetField->Editor()->setFocus();
    else if (askPassword)
        passwordField->Editor()->setFocus();
}

void CDlgTextEntry::accept()
{
    // The fields are read only on OK; after Cancel, target keeps the last SetTarget value and
    // adminPassword keeps its earlier value.
    target = targetField->Text();
    adminPassword = passwordField->Text();
    QDialog::accept();
}
