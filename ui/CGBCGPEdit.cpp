/*
 * Wraps one inner editor, chosen once by mode: a QLineEdit, or a QPlainTextEdit subclass for
 * multi-line text. It gives both the same text, selection, clipboard and limit interface. The
 * multi-line document stores each line break as a single character, but Text and SelectedText
 * return CR LF, and each break counts as two against the limit. Key presses and shortcut overrides
 * on the inner editor go through eventFilter, which maps keys with CGBCGPEditKeys and runs the
 * action here. Pastes from the context menu and drops also go through ReplaceSel. The readOnly
 * flag held here blocks editing actions and selects the grey background.
 */
#include "ui/CGBCGPEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// QTextDocument's raw text and QTextCursor::selectedText mark block ends with U+2029. Both
// WithCrLf and SelectedLength look for this character.
const QChar paragraphBreak = QChar::ParagraphSeparator;

// CR LF, CR or LF alone (and Unicode line and paragraph separators) become one '\n'.
QString UnifyBreaks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // "a\r\nb" becomes "a\nb" because the LF after the CR is skipped. A lone CR becomes "\n"
        // by itself.
        if (c == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == QChar::LineSeparator || c == paragraphBreak) {
            out += u'\n';
        } else {
            out += c;
        }
    }
    return out;
}

// The longest beginning of a unified text that fits in room counted characters, never splitting a line break
// or a surrogate pair.
QString CutToRoom(const QString& unified, qsizetype room)
{
    // Example: "ab\ncd" with a room of 3. 'a' brings used to 1 and 'b' to 2. The break would make
    // it 4, so the loop stops and "ab" is returned.
    qsizetype used = 0;
    qsizetype i = 0;
    for (; i < unified.size(); ++i) {
        const QChar c = unified.at(i);
        const qsizetype cost = c == u'\n' ? 2 : 1;
        if (used + cost > room)
            break;
        used += cost;
    }
    // If the cut lands right after a high surrogate, that surrogate is dropped too, so half of a
    // pair is never inserted.
    if (i > 0 && i < unified.size() && unified.at(i - 1).isHighSurrogate())
        --i;
    return unified.left(i);
}

QString WithCrLf(QString text)
{
    text.replace(paragraphBreak, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return text;
}

// Text pasted from the context menu or dropped goes through the owner, like Ctrl+V, so that line breaks and
// the text limit are handled in one place.
class OwnedPlainTextEdit : public QPlainTextEdit
{
public:
    explicit OwnedPlainTextEdit(CGBCGPEdit* owner) : QPlainTextEdit(owner), owner(owner) {}

protected:
    void insertFromMimeData(const QMimeData* source) override
    {
        // Data without text inserts nothing. Text follows the same unifying and limit rules as
        // typing and Ctrl+V.
        if (source->hasText())
            owner->ReplaceSel(source->text());
        ensureCursorVisible();
    }

private:
    CGBCGPEdit* owner;
};

} // namespace

CGBCGPEdit::CGBCGPEdit(Mode mode, QWidget* parent) : QWidget(parent), mode(mode)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (mode == Mode::MultiLine) {
        textEdit = new OwnedPlainTextEdit(this);
        textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The wrapper's textChanged fires for every change to the inner editor, whichever mode is
        // used.
        connect(textEdit, &QPlainTextEdit::textChanged, this, &CGBCGPEdit::textChanged);
    } else {
        lineEdit = new QLineEdit(this);
        connect(lineEdit, &QLineEdit::textChanged, this, &CGBCGPEdit::textChanged);
    }
    QWidget* editor = Editor();
    layout->addWidget(editor);
    // Giving focus to the wrapper moves it to the inner editor.
    setFocusProxy(editor);
    // The filter sees key events before the editor does. That is how the wrapper takes over the
    // table's keys and enforces the limit.
    editor->installEventFilter(this);
    setSizePolicy(editor->sizePolicy());
    // At construction readOnly is false, so the editor starts with the application's Base colour.
    ApplyBackground();
}

CGBCGPEdit::~CGBCGPEdit() = default;

QWidget* CGBCGPEdit::Editor() const
{
    if (textEdit)
        return textEdit;
    return lineEdit;
}

QString CGBCGPEdit::Text() const
{
    if (textEdit)
        return WithCrLf(textEdit->document()->toRawText());
    return lineEdit->text();
}

void CGBCGPEdit::SetText(const QString& text)
{
    if (textEdit)
        textEdit->setPlainText(UnifyBreaks(text));
    else
        lineEdit->setText(text);
}

int CGBCGPEdit::TextLength() const
{
    if (textEdit) {
        const QTextDocument* doc = textEdit->document();
        // characterCount counts each block end once, and one more for the final block.
        return doc->characterCount() - 1 + doc->blockCount() - 1;
    }
    return int(lineEdit->text().size());
}

void CGBCGPEdit::SetReadOnly(bool on)
{
    readOnly = on;
    if (textEdit) {
        textEdit->setReadOnly(on);
        // Read-only text can still be selected and walked with the keyboard.
        if (on)
            textEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    } else
        lineEdit->setReadOnly(on);
    ApplyBackground();
}

void CGBCGPEdit::ApplyBackground()
{
    QWidget* editor = Editor();
    QPalette palette = editor->palette();
    const QColor base =
        readOnly ? QColor::fromRgb(ReadOnlyBackground) : QGuiApplication::palette().color(QPalette::Base);
    // Only the Active and Inactive groups get the colour. BackgroundColour reads the Active one
    // back.
    palette.setColor(QPalette::Active, QPalette::Base, base);
    palette.setColor(QPalette::Inactive, QPalette::Base, base);
    editor->setPalette(palette);
}

QColor CGBCGPEdit::BackgroundColour() const
{
    return Editor()->palette().color(QPalette::Active, QPalette::Base);
}

void CGBCGPEdit::SetLimitText(int maxChars)
{
    // Zero or a negative value means no limit. A single-line field then gets 32767 as its maximum
    // length.
    limit = maxChars > 0 ? maxChars : 0;
    if (lineEdit)
        lineEdit->setMaxLength(limit > 0 ? limit : 32767);
}

bool CGBCGPEdit::HasSelection() const
{
    if (textEdit)
        return textEdit->textCursor().hasSelection();
    return lineEdit->hasSelectedText();
}

QString CGBCGPEdit::SelectedText() const
{
    if (textEdit)
        return WithCrLf(textEdit->textCursor().selectedText());
    return lineEdit->selectedText();
}

int CGBCGPEdit::SelectedLength() const
{
    if (textEdit) {
        const QString selected = textEdit->textCursor().selectedText();
        // Each U+2029 in the selection counts once in size and once more here, so a selected break
        // costs two, as in TextLength.
        return int(selected.size() + selected.count(paragraphBreak));
    }
    return int(lineEdit->selectedText().size());
}

void CGBCGPEdit::SetCaretToEnd()
{
    if (textEdit) {
        QTextCursor cursor = textEdit->textCursor();
        cursor.movePosition(QTextCursor::End);
        textEdit->setTextCursor(cursor);
    } else {
        lineEdit->end(false);
    }
}

void CGBCGPEdit::ScrollCaret()
{
    // A QLineEdit keeps its caret in view by itself.
    if (textEdit)
        textEdit->ensureCursorVisible();
}

void CGBCGPEdit::ReplaceSel(const QString& text)
{
    if (lineEdit) {
        lineEdit->insert(text); // QLineEdit applies its maximum length itself
        return;
    }
    QString unified = UnifyBreaks(text);
    if (limit > 0)
        unified = CutToRoom(unified, qMax(0, limit - (TextLength() - SelectedLength())));
    QTextCursor cursor = textEdit->textCursor();
    // An empty cut text still replaces a selection, which removes it. Only with no selection does
    // the call change nothing.
    if (unified.isEmpty() && !cursor.hasSelection())
        return;
    cursor.insertText(unified);
    // The caret is written back so the editor shows it after the inserted text.
    textEdit->setTextCursor(cursor);
}

void CGBCGPEdit::SelectAllText()
{
    if (textEdit) {
        textEdit->selectAll();
        textEdit->ensureCursorVisible();
    } else {
        lineEdit->selectAll();
    }
}

void CGBCGPEdit::Copy()
{
    if (lineEdit) {
        lineEdit->copy(); // copies nothing from a password field
        return;
    }
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

void CGBCGPEdit::Paste()
{
    // Paste, Cut, Undo and Delete check readOnly themselves. The filter takes these keys before
    // the editor could refuse them.
    if (readOnly)
        return;
    if (lineEdit)
        lineEdit->paste();
    else
        ReplaceSel(QGuiApplication::clipboard()->text());
}

void CGBCGPEdit::Cut()
{
    if (readOnly)
        return;
    if (lineEdit) {
        lineEdit->cut();
        return;
    }
    if (!HasSelection())
        return;
    Copy();
    // The selection is removed only after Copy has put it on the clipboard in CR LF form.
    textEdit->textCursor().removeSelectedText();
}

void CGBCGPEdit::Undo()
{
    if (readOnly)
        return;
    if (lineEdit)
        lineEdit->undo();
    else
        textEdit->undo();
}

void CGBCGPEdit::DeleteSelectionOrNext()
{
    if (readOnly)
        return;
    if (lineEdit) {
        // Removes the selection or the character after the caret; the caret ends where the selection began.
        lineEdit->del();
        return;
    }
    QTextCursor cursor = textEdit->textCursor();
    // deleteChar removes the selection if there is one, or otherwise the character after the
    // caret. At the end of the text it removes nothing.
    cursor.deleteChar();
    cursor.clearSelection();
    textEdit->setTextCursor(cursor);
    textEdit->ensureCursorVisible();
}

void CGBCGPEdit::Perform(CGBCGPEditKeys::Action action)
{
    using Action = CGBCGPEditKeys::Action;
    switch (action) {
    case Action::SelectAll:
        SelectAllText();
        break;
    case Action::Copy:
        Copy();
        break;
    case Action::Paste:
        Paste();
        break;
    case Action::Cut:
        Cut();
        break;
    case Action::Undo:
        Undo();
        break;
    case Action::Delete:
        DeleteSelectionOrNext();
        break;
    case Action::None:
        break;
    }
}

bool CGBCGPEdit::TypingExceedsLimit(const QKeyEvent& key) const
{
    if (!textEdit || readOnly || limit <= 0)
        return false;
    int added = 0;
    // Return or Enter adds a break, which costs two. Printable text costs its length. Other keys,
    // such as arrows or Backspace, add nothing and are never blocked.
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        added = 2;
    else if (!key.text().isEmpty() && key.text().at(0).isPrint())
        added = int(key.text().size());
    // The selection's length is subtracted because typing replaces it.
    return added > 0 && TextLength() - SelectedLength() + added > limit;
}

bool CGBCGPEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != Editor())
        return QWidget::eventFilter(watched, event);
    // ShortcutOverride is handled too. Accepting it makes Qt deliver a table key to the editor as
    // a key press instead of firing an application shortcut.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);

    auto* key = static_cast<QKeyEvent*>(event);
    const CGBCGPEditKeys::Action action = CGBCGPEditKeys::ActionFor(key->key(), key->modifiers());
    if (action == CGBCGPEditKeys::Action::None) {
        // The limit is checked only on the key press. A key that would pass it is consumed, and
        // the editor never sees it.
        if (event->type() == QEvent::KeyPress && TypingExceedsLimit(*key))
            return true;
        return QWidget::eventFilter(watched, event);
    }
    // Claim the key over any shortcut, then act on the key press; the editor never sees it.
    event->accept();
    // The override event only claims the key. The action runs once, on the press that follows.
    if (event->type() == QEvent::KeyPress)
        Perform(action);
    return true;
}
