/*
 * Tests CMachinesListCtrl through the MachineLists fixture, which provides a local list for
 * machines found by replies, a user list for kept machines, a scripted prompt, and the broadcasts
 * that were recorded. Answer feeds a reply into the local list and returns its record. Keep
 * creates a kept record that the user list shows after RebuildRows or ShowRecord. The tests cover
 * cell texts and colours, which static functions work out from a record, and conflict marks
 * between the two lists. They also cover the ageing tick, F5, filters, selection, sorting,
 * removal, Create, double-click, dragging rows and dropping files. Saves are batched and run from
 * the event loop, so tests that reread a file call processEvents first.
 */
#include "MachineListFixture.h"

#include "machines/CMachineList.h"
#include "machines/CMachineListFile.h"
#include "platform/CTextLogSink.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

using Lists = MachineLists;

// A drag entering the list's rows and dropping there, as the window system reports it. True when the
// list took the drop.
bool Drop(CMachinesListCtrl& list, const QMimeData& mime)
{
    // Both events use the same point in the viewport. The drop is sent only if the enter event was
    // accepted, as it would be during a real drag.
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &drop);
    return drop.isAccepted();
}

// ---- Cell texts ----

struct CellCase
{
    const char* name;
    std::function<void(CMachine&)> set;
    int column;
    QString expected;
};

TEST(MachinesListCellText, Table)
{
    const std::vector<CellCase> cases = {
        {"address", [](CMachine&) {}, CMachinesListCtrl::ColAddress, "10.0.0.5"},
        {"zlk ending dropped", [](CMachine& r) { r.config = "Pump.zlk"; }, 2, "Pump"},
        {"five characters", [](CMachine& r) { r.config = "a.zlk"; }, 2, "a"},
        {"upper-case ending kept", [](CMachine& r) { r.config = "Pump.ZLK"; }, 2, "Pump.ZLK"},
        {"only the ending", [](CMachine& r) { r.config = ".zlk"; }, 2, ".zlk"},
        {"ending not at the end", [](CMachine& r) { r.config = "Pump.zlk.bak"; }, 2, "Pump.zlk.bak"},
        {"port 0 hides the data set", [](CMachine& r) { r.setup = "Line"; }, 4, ""},
        {"port 0 shows no port", [](CMachine& r) { r.setup = "Line"; }, 8, ""},
        {"port 2 data set", [](CMachine& r) { r.port = 2; }, 4, "Base"},
        {"port 2", [](CMachine& r) { r.port = 2; }, 8, "2"},
        {"unknown firmware", [](CMachine& r) { r.fwMajor = -1; }, 5, ""},
        {"firmware 0v0r0",
         [](CMachine& r) {
             r.fwMajor = r.fwMinor = r.fwRelease = 0;
             r.fwSuffix = "x";
         },
         5, "Missing"},
        {"firmware",
         [](CMachine& r) {
             r.fwMajor = 5;
             r.fwMinor = 0;
             r.fwRelease = 7;
             r.fwSuffix = "B";
         },
         5, "5v0r7-B"},
        {"ampersand as it is", [](CMachine& r) { r.comment = "Tom & Jerry"; }, 9, "Tom & Jerry"},
        {"system ID", [](CMachine& r) { r.systemId = "00:1A"; }, 7, "00:1A"},
        {"other column", [](CMachine& r) { r.comment = "c"; }, 10, ""},
    };
    for (const CellCase& c : cases) {
        CMachine record(CIpAddress::FromOctets(10, 0, 0, 5), true);
        c.set(record);
        // CellText is static, so no widget or row is needed.
        EXPECT_EQ(CMachinesListCtrl::CellText(record, c.column), c.expected) << c.name;
    }
}

// A single ampersand would underline the next character and vanish; the row keeps it doubled, and the
// row drawing's mnemonic rule then draws it once.
TEST_F(Lists, AmpersandShowsOnce)
{
    CMachine* record = Keep("10.0.0.1", "10.0.0.1");
    record->comment = "Tom & Jerry";
    user.ShowRecord(record);
    const QString stored = user.ItemText(0, CMachinesListCtrl::ColComment);
    // The comment is stored with its ampersand doubled.
    EXPECT_EQ(stored, "Tom && Jerry");

    // Draws text left-aligned on a white image so two renderings can be compared pixel for pixel.
    const auto draw = [](const QString& text, int flags) {
        QImage image(200, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter | flags, text);
        return image;
    };
    // Drawn with the mnemonic rule, the doubled ampersand must produce the same pixels as the
    // plain text drawn without it.
    EXPECT_EQ(draw(stored, Qt::TextShowMnemonic), draw("Tom & Jerry", 0));
}

// A bidirectional override in a device name would make "press-\u202E10-sserp" read "press-press-01": the row
// is drawn exactly as the name's visible form, with the override shown as a mark.
TEST_F(Lists, ADeviceNameShowsItsHiddenCharacters)
{
    CMachine* record = Keep("10.0.0.1", "10.0.0.1");
    // Wide enough that the whole name fits in the grabbed image.
    user.resize(700, 120);
    const auto drawn = [&](const QString& name) {
        record->hostName = name;
        user.ShowRecord(record);
        return user.grab().toImage();
    };
    // The visible form spells out the override code between brackets in place of the control
    // character.
    const QImage visible = drawn(u"press-\u27E8U+202E\u27E910-sserp"_qs);
    const QImage hostile = drawn(u"press-\u202E10-sserp"_qs);
    EXPECT_EQ(user.ItemText(0, CMachinesListCtrl::ColDeviceId), u"press-\u202E10-sserp"_qs)
        << "filters and copies keep what the device sent";
    // The name with the real override must draw exactly like its spelled-out form.
    EXPECT_EQ(hostile, visible);
    // And it must not draw like the reordered reading the override would produce.
    EXPECT_NE(drawn(u"press-press-01"_qs), visible);
}

// ---- Colours ----

TEST(MachinesListColours, Precedence)
{
    struct Case
    {
        bool conflict;
        int answerState;
        int countdown;
        QRgb normal;
        QRgb tickOn;
    };
    // A conflict is orange whatever the answer state. Without a conflict, answer state 2 is black
    // and states 0 and 1 are grey. A running ident countdown turns the tick-on colour red over
    // either; with the tick off, the colour falls back to normal.
    const Case cases[] = {
        {false, 0, 0, CMachinesListCtrl::kGrey, CMachinesListCtrl::kGrey},
        {false, 1, 0, CMachinesListCtrl::kGrey, CMachinesListCtrl::kGrey},
        {false, 2, 0, CMachinesListCtrl::kBlack, CMachinesListCtrl::kBlack},
        {true, 2, 0, CMachinesListCtrl::kOrange, CMachinesListCtrl::kOrange},
        {true, 0, 0, CMachinesListCtrl::kOrange, CMachinesListCtrl::kOrange},
        {true, 2, 5, CMachinesListCtrl::kOrange, CMachinesListCtrl::kRed},
        {false, 1, 5, CMachinesListCtrl::kGrey, CMachinesListCtrl::kRed},
    };
    for (const Case& c : cases) {
        CMachine record(CIpAddress(1), false);
        record.conflict = c.conflict;
        record.answerState = c.answerState;
        record.identCountdown = c.countdown;
        EXPECT_EQ(CMachinesListCtrl::NormalColour(record), c.normal);
        EXPECT_EQ(CMachinesListCtrl::TickColour(record, true), c.tickOn);
        EXPECT_EQ(CMachinesListCtrl::TickColour(record, false), c.normal);
    }
}

TEST_F(Lists, NewRowsAtTheTopAndColouredPastTheFirst256)
{
    for (int i = 0; i < 300; ++i) {
        // Splitting i by 256 keeps the 300 addresses distinct: i = 299 gives 10.0.1.43.
        CMachine* record = Keep(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256), {});
        record->answerState = i % 3 == 0 ? 2 : 0;
        record->conflict = i % 7 == 0;
        user.ShowRecord(record);
        // Each new row must appear at the top.
        ASSERT_EQ(user.RecordAt<CMachine>(0), record);
    }
    ASSERT_EQ(user.RowCount(), 300);
    for (int row = 0; row < 300; ++row)
        EXPECT_EQ(user.RowColour(row), CMachinesListCtrl::NormalColour(*user.RecordAt<CMachine>(row))) << row;
}

// ---- Conflicts ----

TEST_F(Lists, TwoMachinesAtOneAddressAreOrangeAgainAfterARefresh)
{
    // Two rounds check that the marks come back after Refresh has cleared everything.
    for (int round = 0; round < 2; ++round) {
        CMachine* a = Answer("10.0.0.9", "AA");
        EXPECT_FALSE(a->conflict);
        CMachine* b = Answer("10.0.0.9", "BB");
        Answer("10.0.0.10", "CC");
        ASSERT_EQ(local.RowCount(), 3);
        EXPECT_TRUE(a->conflict && b->conflict);
        EXPECT_EQ(ColourOf(local, a), CMachinesListCtrl::kOrange);
        EXPECT_EQ(ColourOf(local, b), CMachinesListCtrl::kOrange);
        EXPECT_EQ(
            local.RowColour(local.FindItem(local.Machines().Find(CIpAddress::FromOctets(10, 0, 0, 10)))),
            CMachinesListCtrl::kBlack);

        local.Refresh(nullptr);
        EXPECT_EQ(local.RowCount(), 0);
        // Refresh also removes displaced records, not only those at their own address.
        EXPECT_EQ(local.Machines().Count() + local.Machines().DisplacedCount(), 0);
    }
}

TEST_F(Lists, AgainstTheUserListOnlyAnotherSystemIdConflicts)
{
    CMachine* same = Keep("10.0.0.7", "10.0.0.7", "AA");
    CMachine* other = Keep("10.0.0.8", "10.0.0.8", "XX");
    user.RebuildRows();

    CMachine* a = Answer("10.0.0.7", "AA", 2); // port 2: the kept record (port 0) is not refreshed
    CMachine* b = Answer("10.0.0.8", "BB");
    EXPECT_FALSE(a->conflict);
    EXPECT_FALSE(same->conflict);
    EXPECT_TRUE(b->conflict);
    EXPECT_TRUE(other->conflict);
    EXPECT_EQ(ColourOf(user, other), CMachinesListCtrl::kOrange);
    EXPECT_EQ(ColourOf(local, b), CMachinesListCtrl::kOrange);

    // F5: the local rows go, the user rows lose their marks at once.
    local.Refresh(nullptr);
    EXPECT_FALSE(other->conflict);
    // With the local rows gone, the kept row goes back to the grey of an unanswered record.
    EXPECT_EQ(ColourOf(user, other), CMachinesListCtrl::kGrey);
    // The machine moves away: no conflict any more.
    Answer("10.0.0.99", "BB");
    EXPECT_FALSE(other->conflict);
    // Back at the kept address.
    Answer("10.0.0.8", "BB");
    EXPECT_TRUE(other->conflict);
}

// ---- Ageing tick ----

TEST_F(Lists, IdentBlinksFor59TicksThenNormalAndNeverInTheUserList)
{
    Keep("10.0.0.3", "10.0.0.3", "ID");
    user.RebuildRows();
    CMachine* kept = user.Machines().Find(CIpAddress::FromOctets(10, 0, 0, 3));
    // Reindex follows the change of port so the map's lookups see the new port.
    kept->port = 1; // so the reply refreshes it
    user.Machines().Reindex(*kept);

    // An IDENTBUTTON reply starts a countdown of 59 on both the local record and the refreshed
    // kept record.
    CMachine* record = Answer("10.0.0.3", "ID", 1, "<IDENTBUTTON/>");
    ASSERT_EQ(record->identCountdown, 59);
    ASSERT_EQ(kept->identCountdown, 59);
    int red = 0;
    int lastRed = 0;
    // 70 ticks run past the end of the countdown, so the row has time to return to black.
    for (int tick = 1; tick <= 70; ++tick) {
        local.AgeTick();
        const QRgb colour = ColourOf(local, record);
        if (colour == CMachinesListCtrl::kRed) {
            ++red;
            lastRed = tick;
        } else {
            EXPECT_EQ(colour, CMachinesListCtrl::kBlack) << tick;
        }
        EXPECT_NE(ColourOf(user, kept), CMachinesListCtrl::kRed);
    }
    // Red shows on the odd ticks 1, 3, …, 57, which is 29 ticks, and the countdown ends at 0.
    EXPECT_EQ(red, 29); // every other tick while the countdown runs
    EXPECT_EQ(lastRed, 57);
    EXPECT_EQ(record->identCountdown, 0);
}

// ---- F5 and refresh ----

TEST_F(Lists, F5GoesToTheOwnerWhenThereIsOne)
{
    Answer("10.0.0.1", "AA");
    QSignalSpy requests(&local, &CMachinesListCtrl::refreshRequested);
    // With an owner set, F5 only emits refreshRequested: the rows stay and nothing is broadcast.
    local.SetRefreshOwner(true);
    QTest::keyClick(&local, Qt::Key_F5);
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(local.RowCount(), 1);
    EXPECT_TRUE(broadcasts.isEmpty());

    local.SetRefreshOwner(false);
    // Without an owner, F5 refreshes the list itself. It clears the rows and sends one broadcast
    // with no log sink.
    QTest::keyClick(&local, Qt::Key_F5);
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(local.RowCount(), 0);
    EXPECT_EQ(broadcasts, QStringList{"Tovi:KnockKnock"});
    EXPECT_EQ(broadcastLogs, QList<CLogSink*>{nullptr});
}

TEST_F(Lists, RefreshTurnsRowsGreyWhenNextWritten)
{
    CMachine* a = Keep("10.0.0.1", "10.0.0.1");
    CMachine* b = Keep("10.0.0.2", "10.0.0.2");
    a->answerState = b->answerState = 2;
    user.RebuildRows();
    CTextLogSink log;
    // Refresh passes its log sink to the broadcast and keeps the user rows, lowering answer state
    // 2 to 1.
    user.Refresh(&log); // as after Add Machines
    EXPECT_EQ(broadcastLogs, QList<CLogSink*>{&log});
    EXPECT_EQ(user.RowCount(), 2);
    EXPECT_EQ(a->answerState, 1);
    EXPECT_EQ(ColourOf(user, a), CMachinesListCtrl::kBlack); // not rewritten yet
    user.ShowRecord(a);
    // The colour follows the new state only once the row is written again.
    EXPECT_EQ(ColourOf(user, a), CMachinesListCtrl::kGrey);
}

// ---- Filters ----

TEST_F(Lists, FiltersMustAllMatchWithoutRegardToCase)
{
    const auto add = [this](const char* key, const char* config) {
        CMachine* record = Keep(key, key);
        record->config = config;
        return record;
    };
    CMachine* both = add("10.0.0.1", "Pump.zlk");
    add("10.0.0.2", "Mixer.zlk");
    add("192.168.0.3", "Pump.zlk");
    user.RebuildRows();
    ASSERT_EQ(user.RowCount(), 3);

    // ShowFilterBar toggles the bar: this call turns it on, and the call further down turns it
    // off.
    user.ShowFilterBar();
    user.Header()->SetFilterText(CMachinesListCtrl::ColAddress, "10.0");
    user.Header()->SetFilterText(CMachinesListCtrl::ColApplicationName, "Pump");
    ASSERT_EQ(user.RowCount(), 1);
    EXPECT_EQ(user.RecordAt<CMachine>(0), both);

    user.Header()->SetFilterText(CMachinesListCtrl::ColApplicationName, "pump");
    EXPECT_EQ(user.RowCount(), 1);
    user.Header()->SetFilterText(CMachinesListCtrl::ColApplicationName, "pumps");
    EXPECT_EQ(user.RowCount(), 0);

    user.ShowFilterBar(); // off: everything shows
    EXPECT_EQ(user.RowCount(), 3);
    EXPECT_FALSE(user.IsFilteredOut(*both));
}

// ---- Selection, sorting, removal ----

TEST_F(Lists, SelectedMachinesInRowOrderAndRemove)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("machines.xml");
    CMachinesListCtrl list;
    // A separate list with its own file, so the save can be read back.
    list.Create(file, {}, {}, {}, true);
    list.SetPrompt(&prompt);
    for (int i = 1; i <= 4; ++i)
        list.Machines().Create(CIpAddress::FromOctets(10, 0, 0, uint8_t(i)), true);
    list.RebuildRows();
    list.SelectRow(3);
    // With true, rows 0 and 2 are added to row 3. GetSelectedMachines returns them in row order 0,
    // 2, 3, not in the order they were clicked.
    list.SelectRow(0, true);
    list.SelectRow(2, true);
    CMachineList selected;
    list.GetSelectedMachines(selected);
    ASSERT_EQ(selected.size(), 3);
    EXPECT_EQ(selected[0], list.RecordAt<CMachine>(0));
    EXPECT_EQ(selected[1], list.RecordAt<CMachine>(2));
    EXPECT_EQ(selected[2], list.RecordAt<CMachine>(3));

    CMachine* survivor = list.RecordAt<CMachine>(1);
    // Removal deletes the records from the map as well as the rows, and queues a save.
    list.RemoveSelected();
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.RecordAt<CMachine>(0), survivor);
    EXPECT_EQ(list.Machines().Count(), 1);
    QCoreApplication::processEvents(); // the coalesced save
    CMachineMap reread;
    ASSERT_EQ(CMachineListFile::Load(file, reread), XmlOk);
    EXPECT_EQ(reread.Count(), 1);
    EXPECT_TRUE(reread.Contains(survivor->address));
}

TEST_F(Lists, SortsByMachineCompareAscendingDescendingAscending)
{
    // These addresses sort differently as text than as numbers.
    for (const char* key : {"9.0.0.1", "200.0.0.1", "10.0.0.1"})
        Keep(key, key);
    user.RebuildRows();
    const QStringList ascending{"9.0.0.1", "10.0.0.1", "200.0.0.1"};
    const QStringList descending{"200.0.0.1", "10.0.0.1", "9.0.0.1"};
    // Each click on the same column reverses the direction, starting with ascending.
    user.SortByColumn(CMachinesListCtrl::ColAddress);
    EXPECT_EQ(Column(user, 0), ascending);
    user.SortByColumn(CMachinesListCtrl::ColAddress);
    EXPECT_EQ(Column(user, 0), descending);
    user.SortByColumn(CMachinesListCtrl::ColAddress);
    EXPECT_EQ(Column(user, 0), ascending);
}

// A machine added by its address says so until it answers.
TEST_F(Lists, AMachineAddedByAddressIsNotSeenYetUntilItAnswers)
{
    CMachine* added = Keep("10.0.0.9", "10.0.0.9");
    user.RebuildRows();
    const int row = user.FindItem(added);
    // A kept record that has never answered shows "not seen yet" in place of a device name.
    EXPECT_EQ(user.ItemText(row, CMachinesListCtrl::ColDeviceId), u"not seen yet"_qs);
    added->hostName = u"press-9"_qs;
    added->answerState = CMachine::AnswerAnswered;
    user.ShowRecord(added);
    EXPECT_EQ(user.ItemText(user.FindItem(added), CMachinesListCtrl::ColDeviceId), u"press-9"_qs);
}

// Rows that arrive after a sort (answers after F5) take their places: the arrow never lies.
TEST_F(Lists, RowsShownAfterASortKeepTheSort)
{
    for (const char* key : {"9.0.0.1", "200.0.0.1"})
        Keep(key, key);
    user.RebuildRows();
    user.SortByColumn(CMachinesListCtrl::ColAddress);
    // The second click leaves the column sorted descending.
    user.SortByColumn(CMachinesListCtrl::ColAddress); // descending
    user.ShowRecord(Keep("10.0.0.1", "10.0.0.1"));
    // Pending events are processed before the check, so a re-sort that was queued is included.
    QCoreApplication::processEvents();
    EXPECT_EQ(Column(user, 0), (QStringList{"200.0.0.1", "10.0.0.1", "9.0.0.1"}));
}

TEST_F(Lists, NoRowOutlivesItsRecord)
{
    Keep("10.0.0.1", "10.0.0.1");
    Keep("10.0.0.2", "10.0.0.2");
    user.RebuildRows();
    // Deleting a record from the map removes its row at once.
    user.Machines().RemoveAndDelete(CIpAddress::FromOctets(10, 0, 0, 1));
    ASSERT_EQ(user.RowCount(), 1);
    EXPECT_EQ(user.RecordAt<CMachine>(0)->address, CIpAddress::FromOctets(10, 0, 0, 2));
    // A machine at a displaced address keeps its row; the same machine answering again replaces its
    // record, and its row goes with the old record.
    Answer("10.0.0.5", "AA");
    // BB at the same address keeps AA's row, so two rows remain.
    Answer("10.0.0.5", "BB");
    EXPECT_EQ(local.RowCount(), 2);
    Answer("10.0.0.6", "AA");
    for (int row = 0; row < local.RowCount(); ++row)
        EXPECT_TRUE(local.Machines().Owns(*local.RecordAt<CMachine>(row)));
}

TEST(MachinesListPartner, MayGoFirst)
{
    auto user = std::make_unique<CMachinesListCtrl>();
    CMachinesListCtrl local;
    // The broadcast is replaced by a stub, so Refresh sends nothing.
    local.SetBroadcast([](QStringView, CLogSink*) { return 0; });
    local.SetPartner(user.get());
    CMachine& kept = user->Machines().Create(CIpAddress::FromOctets(10, 0, 0, 1), true);
    kept.ip[0] = "10.0.0.1";
    user->RebuildRows();
    CMachine& found = local.Machines().Create(CIpAddress::FromOctets(10, 0, 0, 1), false);
    found.ip[0] = "10.0.0.1";
    found.systemId = "other";
    local.ShowRecord(&found);
    // The partner's kept record at the same address has no system ID, which differs from "other".
    EXPECT_TRUE(found.conflict);
    user.reset();
    // Destroying the partner first must clear the local list's pointer to it.
    EXPECT_EQ(local.Partner(), nullptr);
    found.conflict = false;
    // Shown again without a partner, the record gets no mark.
    local.ShowRecord(&found);
    EXPECT_FALSE(found.conflict);
    local.Refresh(nullptr);
    EXPECT_EQ(local.RowCount(), 0);
}

// ---- Create ----

TEST(MachinesListCreate, WidthsFolderAndFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("machines.xml");
    CMachineMap source;
    source.Create(CIpAddress::FromOctets(10, 1, 1, 1), true).hostName = "press";
    ASSERT_TRUE(CMachineListFile::Save(file, source));

    CMachinesListCtrl list;
    // Entries of 0 and -1 leave the column's default width, which reads back as 120 and 180.
    list.Create(file, "apps", "fw", "io", true, {200, 0, -1, 90, 50, 50, 50, 50, 50, 50, 300});
    // The ten columns, and Compliance, hidden until a baseline is set.
    EXPECT_EQ(list.ColumnCount(), 11);
    EXPECT_TRUE(list.isColumnHidden(CMachinesListCtrl::ColCompliance));
    EXPECT_EQ(list.ColumnWidth(0), 200);
    EXPECT_EQ(list.ColumnWidth(1), 120);
    EXPECT_EQ(list.ColumnWidth(2), 180);
    EXPECT_EQ(list.ColumnWidth(3), 90);
    EXPECT_EQ(list.Model()->ColumnTitle(8), "ETH Port");
    EXPECT_EQ(list.Model()->ColumnAlignment(8), Qt::AlignHCenter);
    EXPECT_EQ(list.AppFolder(), "apps");
    EXPECT_EQ(list.FirmwareFolder(), "fw");
    EXPECT_EQ(list.IoFolder(), "io");
    EXPECT_TRUE(list.AcceptsFiles());
    EXPECT_EQ(list.Machines().Count(), 1);
    EXPECT_EQ(list.RowCount(), 0); // rows come with the first rebuild
    list.RebuildRows();
    EXPECT_EQ(list.ItemText(0, CMachinesListCtrl::ColDeviceId), "press");
}

TEST(MachinesListCreate, ABadFileStartsEmptySilently)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("machines.xml");
    {
        QFile bad(file);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        // Elements that are never closed make the file unreadable.
        bad.write("<MACHINES><MACHINE>");
    }
    CScriptedPrompt prompt;
    CMachinesListCtrl list;
    list.SetPrompt(&prompt);
    list.Create(file, {}, {}, {}, true);
    EXPECT_EQ(list.Machines().Count(), 0);
    // An unreadable file shows no message, and a missing file also starts with no machines.
    EXPECT_TRUE(prompt.messages.isEmpty());
    CMachinesListCtrl fresh;
    fresh.Create(dir.filePath("missing.xml"), {}, {}, {}, true);
    EXPECT_EQ(fresh.Machines().Count(), 0);
}

// ---- Double-click ----

TEST_F(Lists, DoubleClickAsksForAPoll)
{
    Answer("10.0.0.1", "AA");
    local.resize(600, 200);
    local.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&local));
    QSignalSpy polls(&local, &CMachinesListCtrl::pollRequested);
    // The centre of the first row's first cell.
    const QRect rect = local.visualRect(local.Model()->index(0, 0));
    // A double-click follows a click.
    QTest::mouseClick(local.viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(local.viewport(), Qt::LeftButton, {}, rect.center());
    // Exactly one poll request, which carries the list itself.
    ASSERT_EQ(polls.count(), 1);
    EXPECT_EQ(polls.at(0).at(0).value<CMachinesListCtrl*>(), &local);
}

// ---- Dragging rows, dropping files ----

TEST_F(Lists, DraggingTwiceAddsOnce)
{
    QTemporaryDir dir;
    CMachinesListCtrl target;
    target.Create(dir.filePath("machines.xml"), {}, {}, {}, true);
    CMachine* a = Answer("10.0.0.1", "AA");
    CMachine* b = Answer("10.0.0.2", "BB");
    local.SelectAllRows();

    // Builds the drag data from the selected local rows.
    const std::unique_ptr<QMimeData> mime(local.NewRowsMimeData());
    // The drop creates new kept records with the same system IDs, each shown in its own row,
    // rather than reusing the local records.
    EXPECT_TRUE(Drop(target, *mime));
    ASSERT_EQ(target.Machines().Count(), 2);
    for (const CMachine* source : {a, b}) {
        const CMachine* copy = target.Machines().Find(source->address);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, source);
        EXPECT_TRUE(copy->kept);
        EXPECT_EQ(copy->systemId, source->systemId);
        EXPECT_GE(target.FindItem(copy), 0);
    }
    // Again: the machines are there already.
    EXPECT_EQ(target.DropRowsFrom(local), 0);
    EXPECT_EQ(target.Machines().Count(), 2);
    EXPECT_EQ(target.RowCount(), 2);

    QCoreApplication::processEvents(); // the coalesced save
    CMachineMap saved;
    ASSERT_EQ(CMachineListFile::Load(target.MachinesFile(), saved), XmlOk);
    EXPECT_EQ(saved.Count(), 2);

    // Onto the local list itself: no change.
    EXPECT_TRUE(Drop(local, *mime));
    EXPECT_EQ(local.Machines().Count(), 2);
    EXPECT_EQ(local.RowCount(), 2);

    EXPECT_FALSE(CMachinesListCtrl::DragPixmap(false).isNull());
    // The two drag images differ in size.
    EXPECT_NE(CMachinesListCtrl::DragPixmap(true).size(), CMachinesListCtrl::DragPixmap(false).size());
}

TEST_F(Lists, MachineWithoutSystemIdIsDraggedInOnce)
{
    QTemporaryDir dir;
    CMachinesListCtrl target;
    target.Create(dir.filePath("machines.xml"), {}, {}, {}, true);
    target.Machines().Create(CIpAddress::FromOctets(10, 0, 0, 9), true); // never answered: no system ID
    CMachine* anonymous = Answer("10.0.0.1", "");
    local.SelectAllRows();
    // The anonymous machine is added even though the target already holds another machine with no
    // system ID, at a different address.
    EXPECT_EQ(target.DropRowsFrom(local), 1);
    const CMachine* copy = target.Machines().Find(anonymous->address);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->kept);
    // A second drop adds nothing, because the address is taken now.
    EXPECT_EQ(target.DropRowsFrom(local), 0);
    EXPECT_EQ(target.Machines().Count(), 2);
}

TEST_F(Lists, ThreeDroppedFilesOneBadShowItsErrorThenOneTotal)
{
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QList<const char*>& keys) {
        CMachineMap map;
        for (const char* key : keys) {
            CIpAddress address;
            address.FromText(QString::fromLatin1(key));
            map.Create(address, true);
        }
        const QString path = dir.filePath(name);
        EXPECT_TRUE(CMachineListFile::Save(path, map));
        return path;
    };
    const QString first = write("a.tvl", {"10.0.0.1", "10.0.0.2"});
    const QString bad = dir.filePath("b.tvl");
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The root element is not MACHINES, so the load fails with an error message.
        file.write("<OTHER><MACHINE><KEY>10.0.0.9</KEY></MACHINE></OTHER>");
    }
    const QString third = write("c.tvl", {"10.0.0.2", "10.0.0.3"});

    // What the main window does with the signal: it shows the summary.
    QObject::connect(&user, &CMachinesListCtrl::filesImported, [this](int imported, int skipped) {
        // Shows the import summary built from the counts in the signal.
        prompt.ShowMessage(CMachineListFile::ImportSummary(imported, skipped));
    });
    QSignalSpy imported(&user, &CMachinesListCtrl::filesImported);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(bad), QUrl::fromLocalFile(third)});
    EXPECT_TRUE(Drop(user, mime));

    ASSERT_EQ(imported.count(), 1);
    // The good files list four keys but only three distinct addresses. The single signal reports 3
    // imported and 1 skipped.
    EXPECT_EQ(imported.at(0).at(0).toInt(), 3);
    EXPECT_EQ(imported.at(0).at(1).toInt(), 1);
    // The bad file's error arrives as its own message, before the single total.
    ASSERT_EQ(prompt.messages.size(), 2); // the bad file's error, then one total
    EXPECT_TRUE(prompt.messages[0].contains("Expecting MACHINES got OTHER"))
        << prompt.messages[0].toStdString();
    EXPECT_EQ(prompt.messages[1], "Imported 3 machines. 1 skipped");
    EXPECT_EQ(user.Machines().Count(), 3);
    EXPECT_EQ(user.RowCount(), 3);

    // The local list takes no files.
    EXPECT_FALSE(local.AcceptsFiles());
    // The local list refuses the drop at the enter event, so no machines are added.
    EXPECT_FALSE(Drop(local, mime));
    EXPECT_EQ(local.Machines().Count(), 0);
}

} // namespace
