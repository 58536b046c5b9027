/*
 * Shows COperatorPrompt messages and yes/no questions as modal QMessageBox dialogs over the parent
 * window. Every caption comes from Caption(): the text given to SetCaption or, while that is
 * empty, the application name.
 */
#include "app/CMessageBoxPrompt.h"

#include <QApplication>
#include <QMessageBox>

void CMessageBoxPrompt::ShowMessage(const QString& text, Icon icon)
{
    ShowCaptionedMessage(text, Caption(), icon);
}

void CMessageBoxPrompt::ShowCaptionedMessage(const QString& text, const QString& caption, Icon icon)
{
    // Any icon other than Error or Warning is shown as an information icon.
    const QMessageBox::Icon boxIcon = icon == Icon::Error     ? QMessageBox::Critical
                                      : icon == Icon::Warning ? QMessageBox::Warning
                                                              : QMessageBox::Information;
    QMessageBox box(boxIcon, caption, text, QMessageBox::Ok, parent);
    // Addresses and file names in a message can be copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

bool CMessageBoxPrompt::Confirm(const QString& text)
{
    // Only an explicit Yes gives true; any other way of closing the box counts as a no.
    return QMessageBox::question(parent, Caption(), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString CMessageBoxPrompt::Caption() const
{
    return caption.isEmpty() ? QApplication::applicationName() : caption;
}
