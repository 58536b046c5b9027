/*
 * Builds the shared masked password field: a numbered single-line CGBCGPEdit that holds at most
 * maxLength characters.
 */
#include "session/gui/DialogControls.h"

#include "ui/CGBCGPEdit.h"

#include <QLineEdit>

CGBCGPEdit* DialogControls::PasswordEdit(QWidget* parent, int id, int maxLength)
{
    auto* edit = Numbered(new CGBCGPEdit(CGBCGPEdit::Mode::SingleLine, parent), id);
    edit->SetLimitText(maxLength);
    edit->LineEdit()->setEchoMode(QLineEdit::Password);
    return edit;
}
