#include "app/CLogWindow.h"

#include <QPlainTextEdit>

CLogWindow::CLogWindow(QWidget* parent) : CGBCGPEdit(Mode::MultiLine, parent)
{
    SetReadOnly(true);
    SetLimitText(textLimit);
    // Nothing in a read-only log can be undone; keeping no history saves memory on long runs.
    TextEdit()->setUndoRedoEnabled(false);
    hide();
}

CLogWindow::~CLogWindow() = default;

void CLogWindow::AppendLog(QStringView text, int lineBreaks)
{
    const auto appendPiece = [this](const QString& piece) {
        SetCaretToEnd();
        ScrollCaret();
        ReplaceSel(piece);
    };
    appendPiece(text.toString());
    for (int i = 0; i < lineBreaks; ++i)
        appendPiece(QStringLiteral("\r\n"));
}

void CLogWindow::Clear()
{
    SetText(QString());
}
