/*
 * Tests CGBCGPEditKeys' mapping from keys to actions, and the CGBCGPEdit wrapper in both
 * single-line and multi-line modes. The wrapper tests cover Delete, read-only handling, cut,
 * paste, undo, the read-only grey background, CR LF line breaks and the text limit. Keys are sent
 * to the inner editor, so they pass through the wrapper's event filter just as real typing does.
 * Several tests read or write the system clipboard, so each sets or checks its contents itself.
 */
#include "ui/CGBCGPEdit.h"
#include "ui/CGBCGPEditKeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

namespace {

using Action = CGBCGPEditKeys::Action;
using Mode = CGBCGPEdit::Mode;

// Modifier combinations count: Ctrl+Shift+C still copies but Ctrl+Alt+C does nothing. Delete acts
// with Ctrl or the keypad modifier. Backspace and Ctrl+Y are not in the table.
TEST(CGBCGPEditKeys, MapsTheKeyTable)
{
    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        Action action;
    };
    const Case cases[] = {
        {Qt::Key_A, Qt::ControlModifier, Action::SelectAll},
        {Qt::Key_C, Qt::ControlModifier, Action::Copy},
        {Qt::Key_V, Qt::ControlModifier, Action::Paste},
        {Qt::Key_X, Qt::ControlModifier, Action::Cut},
        {Qt::Key_Z, Qt::ControlModifier, Action::Undo},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, Action::Copy},
        {Qt::Key_Delete, Qt::NoModifier, Action::Delete},
        {Qt::Key_Delete, Qt::ControlModifier, Action::Delete},
        {Qt::Key_Delete, Qt::KeypadModifier, Action::Delete},
        {Qt::Key_A, Qt::NoModifier, Action::None},
        {Qt::Key_Y, Qt::ControlModifier, Action::None},
        {Qt::Key_Backspace, Qt::NoModifier, Action::None},
        {Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, Action::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGBCGPEditKeys::ActionFor(c.key, c.modifiers), c.action) << "key " << c.key;
    // Modifies separates actions that change the text, such as Delete, from those that only read
    // it, such as Copy.
    EXPECT_TRUE(CGBCGPEditKeys::Modifies(Action::Delete));
    EXPECT_FALSE(CGBCGPEditKeys::Modifies(Action::Copy));
}

// Selection and caret of either editor, in the editor's own positions.
void Select(CGBCGPEdit& edit, int anchor, int position)
{
    // A backwards selection gives a negative length. For example, anchor 3 and position 2 becomes
    // setSelection(3, -1), which leaves the caret at 2.
    if (QLineEdit* line = edit.LineEdit()) {
        line->setSelection(anchor, position - anchor);
        return;
    }
    QTextCursor cursor = edit.TextEdit()->textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    edit.TextEdit()->setTextCursor(cursor);
}

int Caret(const CGBCGPEdit& edit)
{
    if (edit.LineEdit())
        return edit.LineEdit()->cursorPosition();
    return edit.TextEdit()->textCursor().position();
}

void Press(CGBCGPEdit& edit, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The click goes to the inner editor, not the wrapper, because the wrapper's filter is
    // installed on the editor.
    QTest::keyClick(edit.Editor(), key, modifiers);
}

// Every TEST_P below runs once for each Mode.
class EditModes : public ::testing::TestWithParam<Mode>
{
};

TEST_P(EditModes, DeleteRemovesSelectionOrNextCharacterAndLeavesCaretAtStart)
{
    struct Case
    {
        int anchor, position;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        int caret;
    };
    // Example, the {3, 1} case: "bc" is selected backwards, Delete leaves "ad", and the caret ends
    // at 1, where the selection began.
    const Case cases[] = {
        {2, 2, Qt::NoModifier, "abd", 2},      // caret after the second, nothing selected
        {1, 3, Qt::NoModifier, "ad", 1},       // second and third selected
        {3, 1, Qt::NoModifier, "ad", 1},       // the same selection made backwards
        {2, 2, Qt::ControlModifier, "abd", 2}, // Ctrl+Delete deletes one character, not a word
        {4, 4, Qt::NoModifier, "abcd", 4},     // nothing after the caret
    };
    for (const Case& c : cases) {
        // A new editor for each case, so no selection or undo history carries over from the case
        // before.
        CGBCGPEdit edit(GetParam());
        edit.SetText("abcd");
        Select(edit, c.anchor, c.position);
        Press(edit, Qt::Key_Delete, c.modifiers);
        EXPECT_EQ(edit.Text(), c.text) << c.anchor << "-" << c.position;
        EXPECT_EQ(Caret(edit), c.caret) << c.anchor << "-" << c.position;
        EXPECT_FALSE(edit.HasSelection());
    }
}

TEST_P(EditModes, ReadOnlyIgnoresEditingKeysButSelectsAndCopies)
{
    CGBCGPEdit edit(GetParam());
    edit.SetText("read only");
    edit.SetReadOnly(true);
    // The clipboard is preset. A Ctrl+X that copied, or a Ctrl+V that inserted, would then show in
    // the checks below.
    QGuiApplication::clipboard()->setText("pasted");

    Select(edit, 0, 4);
    for (auto [key, modifiers] : {std::pair{Qt::Key_Delete, Qt::KeyboardModifiers(Qt::NoModifier)},
                                  {Qt::Key_Delete, Qt::ControlModifier},
                                  {Qt::Key_X, Qt::ControlModifier},
                                  {Qt::Key_V, Qt::ControlModifier},
                                  {Qt::Key_Z, Qt::ControlModifier}}) {
        Press(edit, key, modifiers);
        EXPECT_EQ(edit.Text(), "read only") << "key " << key;
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "pasted")
        << "Ctrl+X on a read-only control copies nothing";

    // End drops the selection first, so Ctrl+C copies the whole text only if Ctrl+A really
    // selected it.
    Press(edit, Qt::Key_End);
    Press(edit, Qt::Key_A, Qt::ControlModifier);
    Press(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "read only");
}

TEST_P(EditModes, EditableCutPasteAndUndo)
{
    CGBCGPEdit edit(GetParam());
    edit.SetText("abcd");
    Select(edit, 1, 3);
    Press(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit.Text(), "ad");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "bc");

    // The caret at 2 in "ad" puts the cut "bc" at the end. Ctrl+Z then removes only that paste.
    Select(edit, 2, 2);
    Press(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.Text(), "adbc");

    Press(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit.Text(), "ad");

    // Keys outside the table still reach the editor.
    Press(edit, Qt::Key_E);
    // Only the length is checked: one typed character turns "ad" into three characters.
    EXPECT_EQ(edit.Text().size(), 3);
}

TEST_P(EditModes, GreyBackgroundOnlyWhileReadOnly)
{
    CGBCGPEdit edit(GetParam());
    const QColor grey(240, 240, 240);
    EXPECT_NE(edit.BackgroundColour(), grey);
    edit.SetReadOnly(true);
    EXPECT_EQ(edit.BackgroundColour(), grey);

    // What is actually painted, away from the frame.
    edit.resize(200, 80);
    const QImage image = edit.Editor()->grab().toImage();
    // The pixel 10 px from the right edge, halfway down, lies inside the text area and away from
    // the frame.
    EXPECT_EQ(QColor(image.pixel(image.width() - 10, image.height() / 2)), grey);

    edit.SetReadOnly(false);
    // Leaving read-only restores the application palette's Base colour, not a colour stored by the
    // test.
    EXPECT_EQ(edit.BackgroundColour(), QGuiApplication::palette().color(QPalette::Base));
}

// The name generator puts the mode into each test's name.
INSTANTIATE_TEST_SUITE_P(, EditModes, ::testing::Values(Mode::SingleLine, Mode::MultiLine),
                         [](const auto& info) {
                             return info.param == Mode::SingleLine ? "SingleLine" : "MultiLine";
                         });

TEST(CGBCGPEdit, MultiLineTextUsesCrLfAndCountsBreaksAsTwo)
{
    CGBCGPEdit edit(Mode::MultiLine);
    edit.SetText("a\nb\r\nc\rd");
    // LF, CR LF and a lone CR all come back as CR LF. The length is 4 letters plus 3 breaks at two
    // each, which is 10, while the document holds 4 blocks.
    EXPECT_EQ(edit.Text(), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(edit.TextLength(), 10);
    EXPECT_EQ(edit.TextEdit()->document()->blockCount(), 4);

    edit.SetReadOnly(true);
    Press(edit, Qt::Key_A, Qt::ControlModifier);
    Press(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "a\r\nb\r\nc\r\nd");
}

TEST(CGBCGPEdit, MultiLineLimitCutsReplacementsAndTyping)
{
    CGBCGPEdit edit(Mode::MultiLine);
    edit.SetLimitText(10);
    // With a limit of 10, "abcdef\r\n" costs 8 and leaves 2. So "gh" fits, the next break would
    // cost 2 more, and "more" then has no room at all.
    edit.ReplaceSel("abcdef\r\n");
    EXPECT_EQ(edit.TextLength(), 8);
    edit.ReplaceSel("gh\r\nij"); // two fit; the break that would follow does not
    EXPECT_EQ(edit.Text(), "abcdef\r\ngh");
    edit.ReplaceSel("more");
    EXPECT_EQ(edit.Text(), "abcdef\r\ngh");

    // Z without Ctrl is ordinary typing. The filter swallows it because one more character would
    // pass the limit.
    Press(edit, Qt::Key_Z);
    EXPECT_EQ(edit.Text(), "abcdef\r\ngh");

    // A break never splits: with one character of room, CR LF does not go in.
    edit.SetText("123456789");
    edit.SetCaretToEnd();
    // Nine characters leave one of room, and a break costs two, so neither ReplaceSel nor Return
    // adds it.
    edit.ReplaceSel("\r\n");
    EXPECT_EQ(edit.Text(), "123456789");
    Press(edit, Qt::Key_Return);
    EXPECT_EQ(edit.Text(), "123456789");

    // Pasting by other ways than Ctrl+V (context menu, Shift+Insert) keeps to the limit too.
    QGuiApplication::clipboard()->setText("abc");
    edit.SetText("12345678");
    edit.SetCaretToEnd();
    // Shift+Insert pastes through insertFromMimeData and then ReplaceSel. Room 2 takes "ab" from
    // "abc".
    Press(edit, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(edit.Text(), "12345678ab");

    // Replacing a selection makes room for what replaces it.
    Select(edit, 0, 10);
    edit.ReplaceSel("x\ny");
    EXPECT_EQ(edit.Text(), "x\r\ny");
}

TEST(CGBCGPEdit, SingleLineLimitIsTheFieldsMaximumLength)
{
    CGBCGPEdit edit(Mode::SingleLine);
    // In single-line mode the limit becomes QLineEdit's maximum length, which cuts "abcdef" to
    // "abc".
    edit.SetLimitText(3);
    edit.ReplaceSel("abcdef");
    EXPECT_EQ(edit.Text(), "abc");
}

} // namespace
