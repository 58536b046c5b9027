// The Operations Journal window offscreen, on a journal of a small simulated fleet.

#include "records/gui/CDlgOperationsJournal.h"

#include "machines/gui/CGBCGPHeaderCtrl.h"
#include "platform/CScriptedPrompt.h"
#include "records/COperationsJournal.h"
#include "records/CRecordStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "TestPrinters.h"

namespace {

// Runs the event loop in 10 ms slices until the condition holds or ms milliseconds pass. Queued
// results from the window's worker reach the model only while events are processed.
template <typename Condition> bool WaitFor(Condition condition, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Tested once more after the loop, so a result that lands at the deadline still counts.
    return condition();
}

// A week of a plant's work: polls, backups, a firmware rollout with a failure and an interrupted install.
void FillJournal(const CRecordsConfig& config)
{
    // Opened for writing, which creates the store. A failed ASSERT here leaves only this helper,
    // so the caller fails later at its first row-count wait.
    CRecordStore store(config);
    QString error;
    ASSERT_TRUE(store.Open(error)) << error.toStdString();
    COperationsJournal journal(store);
    struct Row
    {
        const char* operation;
        // Turns into the address 198.18.1.(10 + machine), the system id ending in the two-digit
        // machine number, and the device name press-NN.
        int machine;
        CJournalEntry::Outcome outcome;
        const char* status;
        const char* file;
    };
    using O = CJournalEntry::Outcome;
    // 11 rows make the 11 records the window expects. Machine 2 has four of them (poll, backup,
    // firmware, restart), so a press-02 filter leaves 4. Only one row is Failed.
    const Row rows[] = {
        {"poll", 1, O::Ok, "Up", nullptr},
        {"poll", 2, O::Ok, "Up", nullptr},
        {"poll", 3, O::Ok, "Up", nullptr},
        {"backup", 1, O::Ok, "Backup saved", "press-01_2026-12-07.zlk"},
        {"backup", 2, O::Ok, "Backup saved", "press-02_2026-12-07.zlk"},
        {"firmware", 1, O::Ok, "Runs 5v3r1-R", "CPU_5v3r1-R.zip"},
        {"firmware", 2, O::Failed, "Error 10060: the machine did not answer", "CPU_5v3r1-R.zip"},
        {"firmware", 3, O::Skipped, "Already runs 5v3r1-R: skipped", nullptr},
        {"restart", 2, O::Ok, "Ok.", nullptr},
        {"install", 3, O::Interrupted, "", "Press-2.0.zlk"},
        {"poll", 4, O::Ok, "Up", nullptr},
    };
    // Start times go up row by row, so the last row (poll on machine 4) is the newest.
    qint64 at = QDateTime(QDate(2026, 12, 7), QTime(7, 30), Qt::UTC).toMSecsSinceEpoch();
    for (const Row& row : rows) {
        CJournalEntry entry;
        entry.started = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC);
        // 3 h 17 min, or 11,820,000 ms, between starts; the 11 rows span 10 steps, 32 h 50 min in
        // all.
        at += 3 * 3600 * 1000 + 17 * 60 * 1000;
        entry.operatorName = QStringLiteral("mreyes");
        entry.workstation = QStringLiteral("line2-desk");
        entry.program = QStringLiteral("toviconf");
        entry.version = QStringLiteral("0.1.0");
        entry.operation = QString::fromLatin1(row.operation);
        entry.address = QStringLiteral("198.18.1.%1").arg(10 + row.machine);
        // Field width 2, padded with '0': machine 2 gives "00:1B:5C:00:00:02".
        entry.systemId = QStringLiteral("00:1B:5C:00:00:%1").arg(row.machine, 2, 10, QChar(u'0'));
        entry.deviceName = QStringLiteral("press-%1").arg(row.machine, 2, 10, QChar(u'0'));
        entry.parameters.insert(QStringLiteral("port"), 38254);
        if (row.file) {
            // A backup row records a folder parameter and gets its received file at completion.
            // Any other row with a file records the file's path and lists it as sent at start.
            const bool received = entry.operation == u"backup";
            entry.parameters.insert(received ? QStringLiteral("folder") : QStringLiteral("file"),
                                    received ? QStringLiteral("/home/mreyes/Backups")
                                             : QStringLiteral("/srv/tovi/") + QString::fromLatin1(row.file));
            if (!received)
                entry.files.append(
                    {QStringLiteral("sent"), QString::fromLatin1(row.file), QString(64, u'c')});
        }
        // Complete below is keyed by entry.id as it stands after this call.
        ASSERT_TRUE(journal.Start(entry, error)) << error.toStdString();
        // Left started and never completed, which is how the interrupted install stays in the
        // journal.
        if (row.outcome == O::Interrupted)
            continue;
        COperationsJournal::Completion end;
        // Skipped rows take 0 ms; the others take 1800 + 700 × machine, so machine 2 gives 3200
        // ms.
        end.durationMs = row.outcome == O::Skipped ? 0 : 1800 + 700 * row.machine;
        end.outcome = row.outcome;
        end.statusText = QString::fromLatin1(row.status);
        if (row.file && entry.operation == u"backup")
            end.received.append(
                {QStringLiteral("received"), QString::fromLatin1(row.file), QString(64, u'd')});
        ASSERT_TRUE(journal.Complete(entry.id, end, error)) << error.toStdString();
    }
}

// Saves a picture only when TOVICONF_SCREENSHOT_DIR is set. It returns the saved path, or an empty
// string when the variable is unset or the save fails; the callers here ignore the result.
QString SavedScreenshot(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("TOVICONF_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return QString();
    const QString path = QDir(folder).filePath(name);
    return widget.grab().save(path) ? path : QString();
}

} // namespace

TEST(OperationsJournalWindow, NewestFirstFilteredPerColumnAndExported)
{
    QTemporaryDir dir;
    const CRecordsConfig config = CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite")));
    FillJournal(config);
    CScriptedPrompt prompt;
    CDlgOperationsJournal window(config, prompt);
    window.resize(1366, 420);
    window.show();
    // Waits until the window is on screen before any row check or grab.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Operations Journal"));
    // Rows arrive from a read off the window's thread, so the test waits for them instead of
    // checking at once.
    ASSERT_TRUE(WaitFor([&] { return window.Model().rowCount() == 11; }));
    EXPECT_EQ(window.Summary()->text(), QStringLiteral("11 records"));
    // Row 0 is the newest entry, machine 4's last poll.
    EXPECT_EQ(window.Model().index(0, CJournalTableModel::ColDevice).data().toString(),
              QStringLiteral("press-04"));
    EXPECT_TRUE(window.Header()->IsFilterBarShown());
    // The duration column's filter field is shown but cannot be typed in.
    EXPECT_FALSE(window.Header()->FilterField(CJournalTableModel::ColDuration)->isEnabled());
    SavedScreenshot(window, QStringLiteral("operations-journal.png"));

    // Typing in a filter field reads the store again once the typing stops.
    QTest::keyClicks(window.Header()->FilterField(CJournalTableModel::ColDevice), QStringLiteral("PRESS-02"));
    // Checked straight after the keystrokes: the rows have not changed yet because the store is
    // read only once typing stops.
    EXPECT_EQ(window.Model().rowCount(), 11) << "not a query per key";
    // "PRESS-02" matches press-02, so device filtering ignores case here.
    ASSERT_TRUE(WaitFor([&] { return window.Model().rowCount() == 4; }));
    EXPECT_EQ(window.Summary()->text(), QStringLiteral("4 records match the filters"));
    // Combined with the device filter, this leaves only the one failed firmware row.
    window.Header()->SetFilterText(CJournalTableModel::ColOutcome, QStringLiteral("failed"));
    ASSERT_TRUE(WaitFor([&] { return window.Model().rowCount() == 1; }));
    EXPECT_EQ(window.Model().index(0, CJournalTableModel::ColStatus).data().toString(),
              QStringLiteral("Error 10060: the machine did not answer"));

    QString suggested;
    const QString path = dir.filePath(QStringLiteral("failed.csv"));
    // Replaces the save dialog: records the name the window offers and answers with a path inside
    // the temporary folder.
    window.SetSaveFileChooser([&](const QString& offered) {
        suggested = offered;
        return path;
    });
    window.ExportButton()->click();
    EXPECT_TRUE(suggested.endsWith(QStringLiteral(".csv"))) << suggested.toStdString();
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    // The file ends with '\n', so the split yields an empty last element.
    ASSERT_EQ(lines.size(), 3); // header, the record, the empty end
    EXPECT_TRUE(lines[0].startsWith("id,started_utc,duration_ms,outcome,operation,"));
    EXPECT_TRUE(lines[1].contains(",failed,firmware,00:1B:5C:00:00:02,198.18.1.12,press-02,"))
        << lines[1].constData();
    EXPECT_TRUE(window.Summary()->text().endsWith(QStringLiteral("Exported 1 record to %1.").arg(path)));
    // The export is reported in the summary line only, with no prompt shown.
    EXPECT_TRUE(prompt.messages.isEmpty());

    window.Header()->SetFilterText(CJournalTableModel::ColDevice, QStringLiteral("nobody"));
    ASSERT_TRUE(WaitFor([&] { return window.Model().rowCount() == 0; }));
    EXPECT_EQ(window.Summary()->text(), QStringLiteral("No record matches the filters"));
    // With no rows, there is nothing to export.
    EXPECT_FALSE(window.ExportButton()->isEnabled());
}

// A filter over a large journal took the window's thread for seconds: the store is read on a worker, the
// window keeps its rows and says it is reading until the result is in, and closing it never waits.
TEST(OperationsJournalWindow, FiltersAreReadOffTheWindowsThread)
{
    QTemporaryDir dir;
    const CRecordsConfig config = CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite")));
    FillJournal(config);
    CScriptedPrompt prompt;
    // Held by a pointer so the window can be destroyed while a read is under way.
    auto window = std::make_unique<CDlgOperationsJournal>(config, prompt);
    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->Model().rowCount() == 11; }));

    // Set on the model directly and followed by Refresh, so the read starts now instead of after a
    // typing pause.
    window->Model().SetFilterText(CJournalTableModel::ColDevice, QStringLiteral("press-02"));
    window->Refresh();
    // Still reloading after Refresh returns, which shows the read runs on a worker.
    EXPECT_TRUE(window->Model().IsReloading()) << "the read returned to the window only when done";
    EXPECT_EQ(window->Model().rowCount(), 11) << "the rows stay until the read is done";
    EXPECT_EQ(window->Summary()->text(), QStringLiteral("Reading the journal..."));
    ASSERT_TRUE(WaitFor([&] { return window->Model().rowCount() == 4; }));
    EXPECT_EQ(window->Summary()->text(), QStringLiteral("4 records match the filters"));
    EXPECT_TRUE(window->ExportButton()->isEnabled());

    // A newer read replaces an older one; the window goes while a read is under way.
    window->Model().SetFilterText(CJournalTableModel::ColDevice, QStringLiteral("press-0"));
    // Two reads are started back to back; only the last one's result, the nobody filter, may reach
    // the model.
    window->Refresh();
    window->Model().SetFilterText(CJournalTableModel::ColDevice, QStringLiteral("nobody"));
    window->Refresh();
    ASSERT_TRUE(WaitFor([&] { return !window->Model().IsReloading(); }));
    // Zero rows show that the earlier press-0 read, which would match all 11, did not overwrite
    // the newer result.
    EXPECT_EQ(window->Model().rowCount(), 0);
    window->Refresh();
    // Destroyed while the read started just above may still be running.
    window.reset();
    // Delivers any queued result after the window is gone; the test passes if nothing crashes.
    QCoreApplication::processEvents(); // a late result finds no window
}

TEST(OperationsJournalWindow, AStoreThatCannotBeReadIsSaidInTheWindow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.sqlite"));
    // Plain text at the store's path, so opening it as SQLite fails.
    WriteAll(path, "someone's notes");
    CScriptedPrompt prompt;
    CDlgOperationsJournal window(CRecordsConfig::Sqlite(path), prompt);
    window.show();
    // Checked without waiting: the failure is already in the summary once show() returns, and the
    // message names the path.
    EXPECT_TRUE(window.Summary()->text().startsWith(QStringLiteral("The journal cannot be read: ")));
    EXPECT_TRUE(window.Summary()->text().contains(path));
    EXPECT_FALSE(window.ExportButton()->isEnabled());
    EXPECT_EQ(window.Model().rowCount(), 0);
    // The window changes not a byte of a file it cannot read.
    EXPECT_EQ(ReadAll(path), QByteArray("someone's notes"));
}
