/*
 * Drives the Add Machines dialog with real key presses and mouse clicks, then checks its controls,
 * how its address fields take typing and pasting, and the address list it builds. Each test opens
 * a fresh dialog through the fixture's Open, which shows the dialog and waits for it to appear,
 * because typing here depends on focus. Type sends each character to whichever widget has focus at
 * that moment, so the tests also see the field moving focus from one part to the next. Results are
 * read from the visible list through ListLines and from the dialog's Addresses(). The last test
 * hands that result to a machine map and saves it, checking the path all the way to the file.
 */
#include "machines/gui/CDlgAddMachines.h"
#include "TestHelpers.h"

#include "machines/CMachineListFile.h"
#include "machines/CMachineMap.h"
#include "machines/gui/CIpAddressEdit.h"
#include "ui/CGBCGPEdit.h"

#include "TestPrinters.h"

#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Returns the row texts from top to bottom as displayed, so the expectations also check the
// dialog's sort order.
QStringList ListLines(const QListWidget& list)
{
    QStringList lines;
    for (int row = 0; row < list.count(); ++row)
        lines.append(list.item(row)->text());
    return lines;
}

// Types into whichever part of the dialog has the focus, key by key, as the operator would.
void Type(QWidget& window, QWidget* start, const QString& text)
{
    // Focus is set only once. Later keys go to window.focusWidget() rather than to start, so when
    // a full part hands focus to the next part, the following characters go there too.
    start->setFocus();
    for (const QChar c : text)
        QTest::keyClick(window.focusWidget(), c.toLatin1());
}

void Click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

class CDlgAddMachinesTest : public ::testing::Test
{
protected:
    // Each call replaces the previous dialog. Tests that loop over cases call it every time, so
    // each case starts with blank fields and only the addresses passed in.
    void Open(const CListIpAddresses& addresses)
    {
        dlg = std::make_unique<CDlgAddMachines>(addresses);
        dlg->show();
        // Keys are delivered to the focused widget, so the dialog must be exposed before the first
        // key is sent.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }

    // Owning the dialog here means a new Open destroys the old dialog before making the next one.
    std::unique_ptr<CDlgAddMachines> dlg;
};

TEST_F(CDlgAddMachinesTest, ControlsAndTexts)
{
    Open({});
    EXPECT_EQ(dlg->windowTitle(), u"Add Machines"_s);
    QStringList groups;
    for (const QGroupBox* group : dlg->findChildren<QGroupBox*>())
        groups.append(group->title());
    EXPECT_EQ(groups, (QStringList{u"Single Address"_s, u"Range of Addresses"_s}));
    // Pairs each control with the number its "controlId" property must hold. The loop reads the
    // property back with toInt(), so a control without the property reads 0 and fails.
    const std::pair<QWidget*, int> numbered[] = {
        {dlg->SingleAddressField(), 1066},   {dlg->AddSingleButton(), 1112}, {dlg->RangeFirstField(), 1067},
        {dlg->RangeEndEdit(), 1114},         {dlg->AddRangeButton(), 1113},  {dlg->AddressList(), 1111},
        {dlg->RemoveSelectedButton(), 1115}, {dlg->OkButton(), 1},           {dlg->CancelButton(), 2},
    };
    for (const auto& [widget, id] : numbered)
        EXPECT_EQ(widget->property("controlId").toInt(), id);
    EXPECT_EQ(dlg->AddSingleButton()->text(), u"->"_s);
    EXPECT_EQ(dlg->AddRangeButton()->text(), u"->"_s);
    EXPECT_EQ(dlg->RemoveSelectedButton()->text(), u"Remove Selected"_s);
    EXPECT_EQ(dlg->OkButton()->text(), u"OK"_s);
    EXPECT_EQ(dlg->CancelButton()->text(), u"Cancel"_s);
    // FindDirectChildrenOnly leaves out labels nested deeper than the range row. The row must hold
    // exactly one label, and its text must be ".".
    const auto rangeLabels =
        dlg->RangeFirstField()->parentWidget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(rangeLabels.size(), 1);
    EXPECT_EQ(rangeLabels.first()->text(), u"."_s);
    EXPECT_EQ(dlg->RangeEndEdit()->LimitText(), 64);
    // Extended selection lets a Ctrl-click add rows to the selection, which RemoveSelectedLines
    // depends on.
    EXPECT_EQ(dlg->AddressList()->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(dlg->SingleAddressField()->IsBlank());
    EXPECT_TRUE(dlg->RangeFirstField()->IsBlank());
}

TEST_F(CDlgAddMachinesTest, ListShowsTheWorkingSetSortedByAddress)
{
    Open({Ip(u"10.0.0.10"), Ip(u"9.0.0.1"), Ip(u"10.0.0.2"), Ip(u"192.168.0.1")});
    EXPECT_EQ(ListLines(*dlg->AddressList()),
              (QStringList{u"9.0.0.1"_s, u"10.0.0.2"_s, u"10.0.0.10"_s, u"192.168.0.1"_s}));
}

TEST_F(CDlgAddMachinesTest, AddressFieldTyping)
{
    Open({});
    CIpAddressEdit* field = dlg->SingleAddressField();
    // Each case types from the first part and gives the expected number of filled parts. For
    // "1234.5.6", part 0 is full after "123", so "4" goes to part 1 and the dots move on, giving
    // 123.4.5.6. For "10..0.7", the second dot lands in an empty part and stays there, so only
    // three parts fill.
    const struct
    {
        QString typed;
        int filled;
        const char16_t* address; // when filled
    } cases[] = {
        {u"10.0.0.5"_s, 4, u"10.0.0.5"},   {u"1234.5.6"_s, 4, u"123.4.5.6"}, // a third digit moves on
        {u"300.1.2.3"_s, 4, u"255.1.2.3"},                                   // a part above 255 is cut
        {u"10..0.7"_s, 3, nullptr}, // a dot in an empty part stays there
        {u"10.0.0"_s, 3, nullptr},
    };
    for (const auto& c : cases) {
        // Clears the field between cases so no part carries over from the previous case.
        field->Clear();
        Type(*dlg, field->Part(0), c.typed);
        EXPECT_EQ(field->FilledParts(), c.filled) << c.typed.toStdString();
        EXPECT_EQ(field->IsFilled(), c.filled == 4) << c.typed.toStdString();
        // A null address in the table means the field must report no address at all, which is the
        // case whenever fewer than four parts are filled.
        const std::optional<CIpAddress> expected =
            c.address ? std::optional<CIpAddress>(Ip(c.address)) : std::nullopt;
        EXPECT_EQ(field->Address(), expected) << c.typed.toStdString();
    }
    // A digit typed at the end of a full part goes to the next part.
    field->Clear();
    Type(*dlg, field->Part(0), u"192"_s);
    // After "192", focus has already moved to part 1. Putting focus back on part 0, with the
    // cursor at its end, tests that a digit typed into a full part still moves on.
    field->Part(0)->setFocus();
    // end(false) moves the cursor without selecting, so the next key is not treated as replacing
    // selected text.
    field->Part(0)->end(false);
    QTest::keyClick(dlg->focusWidget(), '7');
    EXPECT_EQ(std::make_pair(field->Part(0)->text(), field->Part(1)->text()),
              std::make_pair(u"192"_s, u"7"_s));

    // A whole address pasted into any part fills the field; other text is left to the part.
    QGuiApplication::clipboard()->setText(u" 192.168.1.20 "_s);
    // The text is pasted into part 2, yet the whole field is expected to read 192.168.1.20. The
    // spaces around the clipboard text do not stop it reading as an address.
    field->Clear();
    field->Part(2)->setFocus();
    QTest::keySequence(dlg->focusWidget(), QKeySequence::Paste);
    EXPECT_EQ(field->Address(), Ip(u"192.168.1.20"));
    // The last part is above 255, so this text is not taken as an address. Part 0 keeps only what
    // it accepts, which leaves exactly one part filled and no address.
    QGuiApplication::clipboard()->setText(u"192.168.1.256"_s);
    field->Clear();
    QTest::keySequence(field->Part(0), QKeySequence::Paste);
    EXPECT_EQ(field->FilledParts(), 1); // the part takes what fits it
    EXPECT_FALSE(field->Address());

    // Backspace in an empty part goes back to the previous one.
    field->Clear();
    // After "12.", focus sits in the empty part 1. The first Backspace goes back to part 0, and
    // the second deletes its last digit, leaving "1".
    Type(*dlg, field->Part(0), u"12."_s);
    QTest::keyClick(dlg->focusWidget(), Qt::Key_Backspace);
    QTest::keyClick(dlg->focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(field->Part(0)->text(), u"1"_s);
}

TEST_F(CDlgAddMachinesTest, SingleAddressIsAddedOnceAndOnlyWhenFilled)
{
    Open({Ip(u"10.0.0.9")});
    Type(*dlg, dlg->SingleAddressField()->Part(0), u"10.0.0.5"_s);
    Click(dlg->AddSingleButton());
    Click(dlg->AddSingleButton());
    EXPECT_EQ(ListLines(*dlg->AddressList()), (QStringList{u"10.0.0.5"_s, u"10.0.0.9"_s}));

    dlg->SingleAddressField()->Clear();
    Type(*dlg, dlg->SingleAddressField()->Part(0), u"10.0.0"_s);
    // "10.0.0" fills only three parts, so the button adds nothing.
    Click(dlg->AddSingleButton());
    EXPECT_EQ(dlg->Addresses(), (CListIpAddresses{Ip(u"10.0.0.9"), Ip(u"10.0.0.5")}));
}

TEST_F(CDlgAddMachinesTest, Ranges)
{
    const struct
    {
        QString first;
        QString end;
        QStringList lines;
    } cases[] = {
        {u"10.0.0.5"_s, u"7"_s, {u"10.0.0.5"_s, u"10.0.0.6"_s, u"10.0.0.7"_s}},
        {u"10.0.0.5"_s, u"5"_s, {}},
        {u"10.0.0.5"_s, u"x"_s, {}},
        {u"10.0.0.5"_s, u""_s, {}},
        {u"10.0.0"_s, u"7"_s, {}}, // the first address is not filled
    };
    for (const auto& c : cases) {
        // Opened inside the loop so each case starts from an empty list.
        Open({});
        Type(*dlg, dlg->RangeFirstField()->Part(0), c.first);
        // Focus goes to the edit's inner line edit so the typed keys reach the text.
        Type(*dlg, dlg->RangeEndEdit()->LineEdit(), c.end);
        Click(dlg->AddRangeButton());
        EXPECT_EQ(ListLines(*dlg->AddressList()), c.lines)
            << c.first.toStdString() << " " << c.end.toStdString();
    }
}

// An address or range typed and not yet moved to the list with "->" is what the operator means to add:
// Enter in the field or OK adds it; a half-typed address adds nothing.
TEST_F(CDlgAddMachinesTest, EnterOrOkAddsWhatIsTyped)
{
    // Each case gives a trace label, the texts to type, and whether to press Return or click OK.
    // The lines list the rows expected afterwards, always including the starting 10.0.0.9.
    const struct
    {
        const char* how;
        QString single;
        QString rangeFirst;
        QString rangeEnd;
        bool enter;
        QStringList lines;
    } cases[] = {
        {"Enter in the address", u"10.0.0.5"_s, {}, {}, true, {u"10.0.0.5"_s, u"10.0.0.9"_s}},
        {"OK", u"10.0.0.5"_s, {}, {}, false, {u"10.0.0.5"_s, u"10.0.0.9"_s}},
        {"a range and OK", {}, u"10.0.0.5"_s, u"6"_s, false, {u"10.0.0.5"_s, u"10.0.0.6"_s, u"10.0.0.9"_s}},
        {"half an address", u"10.0.0"_s, {}, {}, false, {u"10.0.0.9"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Open({Ip(u"10.0.0.9")});
        if (!c.single.isEmpty())
            Type(*dlg, dlg->SingleAddressField()->Part(0), c.single);
        if (!c.rangeFirst.isEmpty()) {
            Type(*dlg, dlg->RangeFirstField()->Part(0), c.rangeFirst);
            Type(*dlg, dlg->RangeEndEdit()->LineEdit(), c.rangeEnd);
        }
        if (c.enter)
            QTest::keyClick(dlg->focusWidget(), Qt::Key_Return);
        else
            Click(dlg->OkButton());
        // The dialog is accepted even when the typed text was only half an address and nothing was
        // added.
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(ListLines(*dlg->AddressList()), c.lines);
        QStringList kept;
        for (const CIpAddress& address : dlg->Addresses())
            kept << address.ToText();
        // Sorting the texts makes the comparison ignore the order of Addresses(). The expected
        // lines all begin with 10.0.0., so text order matches the list's order here.
        kept.sort();
        EXPECT_EQ(kept, c.lines);
    }
}

TEST_F(CDlgAddMachinesTest, RemoveSelectedLines)
{
    Open({Ip(u"10.0.0.1"), Ip(u"10.0.0.2"), Ip(u"10.0.0.3")});
    QListWidget* list = dlg->AddressList();
    // Clicks the centre of a row's rectangle inside the viewport, which is the widget that
    // receives the mouse events for list items.
    const auto clickRow = [list](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualItemRect(list->item(row)).center());
    };
    clickRow(0, Qt::NoModifier);
    // Ctrl adds row 2 to the selection instead of replacing row 0.
    clickRow(2, Qt::ControlModifier);
    ASSERT_EQ(list->selectedItems().size(), 2);
    Click(dlg->RemoveSelectedButton());
    EXPECT_EQ(ListLines(*list), QStringList{u"10.0.0.2"_s});
    EXPECT_EQ(dlg->Addresses(), CListIpAddresses{Ip(u"10.0.0.2")});
}

// Two machines are created in the map, and KeptAddresses(users) supplies the starting set.
TEST_F(CDlgAddMachinesTest, OkWithAnEmptySetEmptiesTheListAndItsFile)
{
    CMachineMap users;
    users.Create(Ip(u"10.0.0.1"), true);
    users.Create(Ip(u"10.0.0.2"), true);

    Open(CAddMachinesSet::KeptAddresses(users));
    // Cancel rejects the dialog, and nothing passes its set on to the map.
    Click(dlg->CancelButton());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);

    Open(CAddMachinesSet::KeptAddresses(users));
    // Selecting every row and removing them leaves the dialog with an empty set, which OK still
    // accepts.
    dlg->AddressList()->selectAll();
    Click(dlg->RemoveSelectedButton());
    Click(dlg->OkButton());
    ASSERT_EQ(dlg->result(), QDialog::Accepted);

    // What the user list does with the result.
    users.SyncKept(dlg->Addresses());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"machines.xml"_s);
    ASSERT_TRUE(CMachineListFile::Save(path, users));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "<MACHINES></MACHINES>");
    EXPECT_TRUE(users.IsEmpty());
}

} // namespace
