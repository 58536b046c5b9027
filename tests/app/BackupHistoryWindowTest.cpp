// The Backup History window: the stored versions of one machine, Save As and Restore.

#include "records/gui/CDlgBackupHistory.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <gtest/gtest.h>

#include "TestPrinters.h"
#include "session/gui/Screenshot.h"

namespace {

// Builds a record of the same machine each time, taken at 02:00 UTC on the given day; only the id,
// the day, the version and the change vary, so tests override any other field afterwards.
CBackupRecord Backup(qint64 id, int day, const char* version, CBackupRecord::Change change)
{
    CBackupRecord record;
    record.id = id;
    record.taken = QDateTime(QDate(2026, 12, day), QTime(2, 0), Qt::UTC);
    record.systemId = u"00:50:C2:00:00:04"_qs;
    record.address = u"198.18.1.4"_qs;
    record.origin = u"backup"_qs;
    record.application = u"Press"_qs;
    record.version = QString::fromLatin1(version);
    record.dataset = u"Night"_qs;
    // 734003 / 1024 = 716.796, which shows as "716.8 KiB" in the Size column.
    record.size = 734003;
    record.sha256 = QString(64, u'a');
    record.change = change;
    return record;
}

// Matches the exact visible text, ellipsis included. The first match wins, and nullptr is returned
// when no button has that text.
QPushButton* Button(QWidget& window, const QString& text)
{
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

TEST(BackupHistoryWindow, ListsVersionsSavesTheChosenOneAndHandsOverARestore)
{
    // The newest came from another device answering with the machine's system ID.
    CBackupRecord claimed = Backup(11, 15, "1.0", CBackupRecord::Change::Changed);
    claimed.address = u"198.18.1.9"_qs;
    claimed.application = u"Mixer"_qs;
    claimed.identityChanged = true;
    claimed.wasAddress = u"198.18.1.4"_qs;
    claimed.wasApplication = u"Press"_qs;
    QList<std::pair<qint64, QString>> exported;
    // Rows keep the order given here, newest first: id 11, 9, 7 and 3. The exporter notes each
    // call and always fills in an error, but returns false only for id 3. So the error text may
    // reach the status only when the export fails.
    CDlgBackupHistory window(u"TOVI-0004 (198.18.1.4)"_qs,
                             {claimed, Backup(9, 14, "2.1", CBackupRecord::Change::Unchanged),
                              Backup(7, 13, "2.1", CBackupRecord::Change::Changed),
                              Backup(3, 6, "2.0", CBackupRecord::Change::First)},
                             [&exported](const CBackupRecord& record, const QString& path, QString& error) {
                                 exported.append({record.id, path});
                                 error = u"disk full"_qs;
                                 return record.id != 3;
                             });
    window.resize(window.width() + 40, 300); // as wide as it opens, with room for the identity change
    window.show();
    const QAbstractItemModel* rows = window.List()->model();
    ASSERT_EQ(rows->rowCount(), 4);
    // The identity change text comes from wasAddress and wasApplication, the values the machine
    // had before.
    EXPECT_EQ(rows->index(0, CBackupHistoryTable::ChangeColumn).data().toString(),
              u"identity changed: was 198.18.1.4 running Press"_qs);
    // The Change column must be wide enough to show this longest text without eliding it.
    EXPECT_GE(
        window.List()->columnWidth(CBackupHistoryTable::ChangeColumn),
        window.List()->fontMetrics().horizontalAdvance(u"identity changed: was 198.18.1.4 running Press"_qs))
        << "read whole";
    EXPECT_EQ(rows->index(2, CBackupHistoryTable::ChangeColumn).data().toString(), u"changed"_qs);
    EXPECT_EQ(rows->index(3, CBackupHistoryTable::VersionColumn).data().toString(), u"2.0"_qs);
    EXPECT_EQ(rows->index(1, CBackupHistoryTable::SizeColumn).data().toString(), u"716.8 KiB"_qs);
    EXPECT_TRUE(Button(window, u"Restore..."_qs)->isEnabled()) << "the newest is selected at first";
    window.SetComparer([](const QList<CBackupRecord>&) {}); // as the main window gives it
    EXPECT_TRUE(SaveScreenshot(window, u"backup-history.png"_qs));

    // The chooser receives the suggested name and returns a path in a fixed folder instead of
    // asking anyone.
    QStringList offered;
    window.SetSaveChooser([&offered](const QString& name) {
        offered << name;
        return u"/chosen/"_qs + name;
    });
    window.SelectRow(2);
    window.SaveSelected();
    ASSERT_EQ(exported.size(), 1);
    EXPECT_EQ(exported[0].first, 7);
    // The name joins the system ID with its colons turned into underscores, the local time it was
    // taken as yyyyMMddHHmmss, and the application, then adds .zlk.
    EXPECT_EQ(offered, QStringList{u"00_50_C2_00_00_04_"_qs +
                                   QDateTime(QDate(2026, 12, 13), QTime(2, 0), Qt::UTC)
                                       .toLocalTime()
                                       .toString(u"yyyyMMddHHmmss"_qs) +
                                   u"_Press.zlk"_qs});
    // With no system ID, the name starts with the address. Slashes and spaces become underscores,
    // so "../../etc/x y" ends as "_.._.._etc_x_y.zlk", where the first underscore is the
    // separator.
    CBackupRecord hostile = Backup(1, 1, "1", CBackupRecord::Change::First);
    hostile.systemId.clear();
    hostile.application = u"../../etc/x y"_qs;
    EXPECT_TRUE(CDlgBackupHistory::SuggestedName(hostile).startsWith(u"198.18.1.4_"_qs));
    EXPECT_TRUE(CDlgBackupHistory::SuggestedName(hostile).endsWith(u"_.._.._etc_x_y.zlk"_qs))
        << "a name that stays in the chosen folder";
    EXPECT_TRUE(window.StatusText().startsWith(u"Saved to /chosen/"_qs));
    window.SelectRow(3);
    window.SaveSelected();
    // Row 3 is id 3, the one the exporter refuses, so its error text is shown.
    EXPECT_EQ(window.StatusText(), u"Not saved: disk full"_qs);

    // Compare: two selected, oldest first; one, against the machine now. Save and Restore take one.
    QList<QList<qint64>> compared;
    window.SetComparer([&compared](const QList<CBackupRecord>& records) {
        QList<qint64> ids;
        for (const CBackupRecord& record : records)
            ids << record.id;
        compared << ids;
    });
    // The second argument adds row 3 to the selection instead of replacing it; with two rows
    // picked, Save As and Restore turn off.
    window.SelectRow(1);
    window.SelectRow(3, true);
    EXPECT_FALSE(Button(window, u"Restore..."_qs)->isEnabled());
    EXPECT_FALSE(Button(window, u"Save As..."_qs)->isEnabled());
    window.CompareSelected();
    window.SelectRow(2);
    window.CompareSelected();
    // The pair arrives oldest first, id 3 before id 9, even though row 1 is above row 3. A single
    // selected row is handed over alone.
    EXPECT_EQ(compared, (QList<QList<qint64>>{{3, 9}, {7}}));

    // The dialog performs no restore itself: it closes with RestoreRequested and leaves the record
    // in Chosen for the caller.
    window.SelectRow(3);
    window.RestoreSelected();
    EXPECT_EQ(window.result(), CDlgBackupHistory::RestoreRequested);
    EXPECT_EQ(window.Chosen().id, 3);
}

TEST(BackupHistoryWindow, SaysWhenNothingIsStoredAndOffersNothingToDo)
{
    // With no records, anything that works on a selection must be disabled or hidden.
    CDlgBackupHistory window(u"198.18.1.9"_qs, {},
                             [](const CBackupRecord&, const QString&, QString&) { return true; });
    EXPECT_FALSE(Button(window, u"Save As..."_qs)->isEnabled());
    EXPECT_FALSE(Button(window, u"Restore..."_qs)->isEnabled());
    EXPECT_TRUE(Button(window, u"Compare..."_qs)->isHidden()) << "nothing to compare with";
    bool said = false;
    for (const QLabel* label : window.findChildren<QLabel*>())
        said = said || label->text() == u"No backup of 198.18.1.9 is stored yet: Get a Backup stores one."_qs;
    EXPECT_TRUE(said);
}
