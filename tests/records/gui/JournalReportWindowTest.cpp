// The install report kept with a journal record, shown again from the Operations Journal window.

#include "records/gui/CDlgOperationsJournal.h"

#include "platform/CScriptedPrompt.h"
#include "records/COperationsJournal.h"
#include "records/CRecordStore.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "TestPrinters.h"
#include "apps/gui/Screenshot.h"

namespace {

// Starts a journal entry for the numbered machine and then completes it with the given outcome,
// status and report, returning the id that Start filled in. The machine number is used three ways:
// zero-padded for the device name (5 gives "press-05") and the system id's last pair, and added to
// 10 for the address's last part (5 gives 15).
qint64 Write(COperationsJournal& journal, const char* operation, int machine, qint64 atMs,
             CJournalEntry::Outcome outcome, const char* status, const QString& report)
{
    CJournalEntry entry;
    entry.started = QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC);
    entry.operatorName = u"mreyes"_qs;
    entry.workstation = u"line2-desk"_qs;
    entry.program = u"toviconf"_qs;
    entry.version = u"0.1.0"_qs;
    entry.operation = QString::fromLatin1(operation);
    entry.address = u"198.18.1.%1"_qs.arg(10 + machine);
    entry.systemId = u"00:1B:5C:00:00:%1"_qs.arg(machine, 2, 10, QChar(u'0'));
    entry.deviceName = u"press-%1"_qs.arg(machine, 2, 10, QChar(u'0'));
    QString error;
    // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void; a failure is recorded and the helper carries on.
    EXPECT_TRUE(journal.Start(entry, error)) << error.toStdString();
    COperationsJournal::Completion end;
    end.durationMs = 4200;
    end.outcome = outcome;
    end.statusText = QString::fromLatin1(status);
    end.report = report;
    // Complete is keyed by entry.id, which Start assigned, so the two calls must come in this
    // order.
    EXPECT_TRUE(journal.Complete(entry.id, end, error)) << error.toStdString();
    return entry.id;
}

} // namespace

TEST(JournalReportWindow, ShowsTheReportKeptWithAnInstall)
{
    QTemporaryDir dir;
    const CRecordsConfig config = CRecordsConfig::Sqlite(dir.filePath(u"records.sqlite"_qs));
    // The report's text is later compared character for character with what the report window
    // shows, so it must reach the store unchanged.
    const QString report =
        u"----- 2026-12-14 09:30:12  press-05 (198.18.1.15)  Press-2.0.zlk -----\n"
        u"Install Report\n\nDate: 14/12/2026 09:30\nApp: /srv/tovi/Press-2.0.zlk\n"
        u"Target: press-05\n\nPins Removed:\nMain.Line1.Valve.Open\nMain.Line1.Motor.Temps[2]\n"
        u"Main.Line1.Motor.Temps[3]\nPins Added:\nMain.Line1.Pump.Flow\n"
        u"Result: failed: Invalid application type (runcode mismatch)\n"_qs;
    {
        // The store and journal exist only inside this block, so they are closed before the window
        // opens the records again from the config alone.
        CRecordStore store(config);
        QString error;
        ASSERT_TRUE(store.Open(error)) << error.toStdString();
        COperationsJournal journal(store);
        // The three entries are a minute apart so that the window's newest-first order is fixed:
        // the poll at row 2, the failed install at row 1, the successful install at row 0.
        const qint64 day = QDateTime(QDate(2026, 12, 14), QTime(9, 30), Qt::UTC).toMSecsSinceEpoch();
        Write(journal, "poll", 5, day, CJournalEntry::Outcome::Ok, "Up", {});
        Write(journal, "install", 5, day + 60'000, CJournalEntry::Outcome::Failed,
              "Invalid application type (runcode mismatch)", report);
        Write(journal, "install", 6, day + 120'000, CJournalEntry::Outcome::Ok, "Ok. Running Press 2.0.", {});
    }
    CScriptedPrompt prompt;
    // The scripted prompt collects the messages the window would show, so the test can read them
    // without a modal dialog.
    CDlgOperationsJournal window(config, prompt);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The journal is read off the window's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Model().RowCount() == 3; }, 10000));
    // The report button starts disabled because no row is selected yet.
    EXPECT_FALSE(window.ReportButton()->isEnabled()) << "nothing selected";

    // Newest first: the install without a report, the failed one with it, the poll.
    const auto select = [&](int row) {
        window.Table()->selectionModel()->select(
            window.Model().index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    select(2);
    EXPECT_FALSE(window.ReportButton()->isEnabled()) << "a poll keeps no report";
    // The newest install is selected: the button is enabled for it even though it keeps no report,
    // and clicking it gives a prompt message instead of a window.
    select(0);
    ASSERT_TRUE(window.ReportButton()->isEnabled());
    window.ReportButton()->click();
    EXPECT_FALSE(window.ReportWindow());
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages[0].startsWith(u"No report is kept"_qs)) << prompt.messages[0].toStdString();

    // Row 1 is the failed install, the only entry stored with a report.
    select(1);
    window.ReportButton()->click();
    ASSERT_TRUE(window.ReportWindow());
    const auto* text = window.ReportWindow()->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), report);
    // The window title names the device and its address.
    EXPECT_TRUE(window.ReportWindow()->windowTitle().startsWith(u"Install Report: press-05 (198.18.1.15)"_qs))
        << window.ReportWindow()->windowTitle().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.ReportWindow()));
    EXPECT_TRUE(SaveScreenshot(*window.ReportWindow(), u"journal-install-report"_qs));
}
