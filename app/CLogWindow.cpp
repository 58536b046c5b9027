#include "app/CLogWindow.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The length a piece takes in the log: a line break (CR LF, CR or LF) counts two.
int CountedLength(QStringView piece)
{
    int length = 0;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const QChar c = piece[i];
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            if (c == u'\r' && i + 1 < piece.size() && piece[i + 1] == u'\n')
                ++i;
            length += 2;
        } else {
            ++length;
        }
    }
    return length;
}

} // namespace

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
        MakeRoom(CountedLength(piece));
        SetCaretToEnd();
        ScrollCaret();
        ReplaceSel(piece);
    };
    appendPiece(text.toString());
    for (int i = 0; i < lineBreaks; ++i)
        appendPiece(QStringLiteral("\r\n"));
}

void CLogWindow::BeginEntry()
{
    const int end = TextEdit()->document()->characterCount() - 1;
    if (entryStarts.isEmpty() || entryStarts.last() != end)
        entryStarts.append(end);
}

void CLogWindow::Clear()
{
    SetText(QString());
    entryStarts.clear();
}

void CLogWindow::MakeRoom(int needed)
{
    const int excess = TextLength() + needed - LimitText();
    if (LimitText() <= 0 || excess <= 0)
        return;
    QTextDocument* document = TextEdit()->document();
    // Whole lines, oldest first: each block is its text and its line break (two characters).
    int dropped = 0;
    QTextBlock block = document->firstBlock();
    while (block.isValid() && block.next().isValid() && dropped < excess) {
        dropped += block.length() + 1;
        block = block.next();
    }
    if (dropped < excess) {
        Clear(); // the new piece alone fills the log: ReplaceSel keeps as much of it as fits
        return;
    }
    // Up to the next entry's start, when one follows: an entry goes whole or not at all.
    int cut = block.position();
    for (const int start : std::as_const(entryStarts)) {
        if (start >= cut) {
            cut = start;
            break;
        }
    }
    QTextCursor cursor(document);
    cursor.setPosition(cut, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    QList<int> kept;
    for (const int start : std::as_const(entryStarts)) {
        if (start >= cut)
            kept.append(start - cut);
    }
    entryStarts = kept;
}
