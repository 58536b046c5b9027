// The journal window's table without a display: the newest records under column filters, the summary
// that says when only the newest are shown, and the CSV export of every record that passes.

#include "base/CsvText.h"
#include "records/CJournalCsv.h"
#include "records/CJournalTableModel.h"
#include "records/COperationsJournal.h"
#include "records/CRecordStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "TestPrinters.h"

namespace {

using Outcome = CJournalEntry::Outcome;

// Each test gets a new SQLite file in its own temporary folder holding twelve finished records.
// Only the folder and `config` outlive SetUp, and the tests open the same file again through
// `config`.
class JournalTableModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        config = CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite")));
        // The store and journal here are local to SetUp. Only the rows they write to the file
        // reach the tests.
        CRecordStore store(config);
        QString error;
        ASSERT_TRUE(store.Open(error)) << error.toStdString();
        COperationsJournal journal(store);
        // Twelve polls of three machines, the first nine at one time (paging goes by time, then order).
        for (int n = 0; n < 12; ++n) {
            CJournalEntry entry;
            entry.started = QDateTime::fromMSecsSinceEpoch(n < 9 ? 5'000'000 : 5'000'000 + n * 1000, Qt::UTC);
            entry.operatorName = QStringLiteral("ops");
            entry.workstation = QStringLiteral("desk-1");
            entry.program = QStringLiteral("toviconf");
            entry.version = QStringLiteral("0.1.0");
            // Only n = 11 is "firmware", so a filter on "poll" matches the other eleven.
            entry.operation = n == 11 ? QStringLiteral("firmware") : QStringLiteral("poll");
            // With n % 3, each of the three addresses and system ids is used by four of the twelve
            // records.
            entry.address = QStringLiteral("198.18.1.%1").arg(1 + n % 3);
            entry.systemId = QStringLiteral("S%1").arg(1 + n % 3);
            entry.deviceName = QStringLiteral("press,\"%1\"").arg(n);
            ASSERT_TRUE(journal.Start(entry, error)) << error.toStdString();
            COperationsJournal::Completion end;
            // 1260 ms is shown as "1.3 s", rounded to one decimal.
            end.durationMs = 1260;
            end.outcome = n == 11 ? Outcome::Failed : Outcome::Ok;
            // Only the last record fails, and its status starts with '=' so the export has a field
            // to defuse.
            end.statusText = n == 11 ? QStringLiteral("=Bad password") : QStringLiteral("Up");
            ASSERT_TRUE(journal.Complete(entry.id, end, error)) << error.toStdString();
        }
    }

    QTemporaryDir dir;
    CRecordsConfig config;
};

} // namespace

TEST_F(JournalTableModelTest, NewestRowsUnderColumnFiltersWithASummary)
{
    CJournalTableModel model;
    QString error;
    ASSERT_TRUE(model.Open(config, error)) << error.toStdString();
    // A limit of 5 under 12 matches makes the model limited, and the summary says so.
    model.SetRowLimit(5);
    ASSERT_TRUE(model.Reload(error)) << error.toStdString();
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.MatchingCount(), 12);
    EXPECT_TRUE(model.IsLimited());
    EXPECT_EQ(model.SummaryText(),
              QStringLiteral("The newest 5 of 12 records; narrow the filters to see older "
                             "ones. Export writes all 12."));
    const auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
    // Row 0 is the newest record, n = 11, which also holds the only failure.
    EXPECT_EQ(cell(0, CJournalTableModel::ColOperation), QStringLiteral("firmware"));
    EXPECT_EQ(cell(0, CJournalTableModel::ColOutcome), QStringLiteral("failed"));
    EXPECT_EQ(cell(0, CJournalTableModel::ColStarted), QStringLiteral("1970-01-01 01:23:31"));
    EXPECT_EQ(cell(0, CJournalTableModel::ColDuration), QStringLiteral("1.3 s"));
    EXPECT_EQ(cell(0, CJournalTableModel::ColProgram), QStringLiteral("toviconf 0.1.0"));
    // OutcomeRole carries the enum value as an int, read here from column 0.
    EXPECT_EQ(model.index(0, 0).data(CJournalTableModel::OutcomeRole).toInt(), int(Outcome::Failed));
    EXPECT_EQ(model.headerData(CJournalTableModel::ColStarted, Qt::Horizontal).toString(),
              QStringLiteral("Started (UTC)"));

    struct Case
    {
        int column;
        const char* text;
        qint64 matching;
        const char* summary;
    };
    const Case cases[] = {
        {CJournalTableModel::ColAddress, "198.18.1.2", 4, "4 records match the filters"},
        {CJournalTableModel::ColSystemId, "s2", 4, "4 records match the filters"},
        {CJournalTableModel::ColOutcome, "FAIL", 1, "1 record matches the filters"},
        {CJournalTableModel::ColDevice, "nobody", 0, "No record matches the filters"},
        {CJournalTableModel::ColDuration, "1.3", 12,
         "The newest 5 of 12 records; narrow the filters to see "
         "older ones. Export writes all 12."},
    };
    for (const Case& c : cases) {
        model.SetFilterText(c.column, QString::fromLatin1(c.text));
        ASSERT_TRUE(model.Reload(error)) << error.toStdString();
        EXPECT_EQ(model.MatchingCount(), c.matching) << c.text;
        // Rows shown are the matches capped at the limit of 5.
        EXPECT_EQ(model.rowCount(), std::min<qint64>(c.matching, 5)) << c.text;
        EXPECT_EQ(model.SummaryText(), QString::fromLatin1(c.summary)) << c.text;
        // The filter is cleared so that each case is judged alone.
        model.SetFilterText(c.column, QString());
    }
}

TEST_F(JournalTableModelTest, ExportWritesEveryMatchingRecordAsTovictlDoes)
{
    CJournalTableModel model;
    QString error;
    ASSERT_TRUE(model.Open(config, error)) << error.toStdString();
    // The limit of 2 and the filter on "poll" show that export ignores the row limit but keeps the
    // filters.
    model.SetRowLimit(2);
    model.SetFilterText(CJournalTableModel::ColOperation, QStringLiteral("poll"));
    ASSERT_TRUE(model.Reload(error));
    ASSERT_EQ(model.rowCount(), 2);

    // The expected text: every poll, newest first, in the journal's CSV.
    CRecordStore store(config);
    ASSERT_TRUE(store.Open(error));
    COperationsJournal::Filter polls;
    polls.operation = QStringLiteral("poll");
    QList<CJournalEntry> entries;
    ASSERT_TRUE(COperationsJournal(store).Find(polls, entries, error));
    // Eleven polls: every record but n = 11.
    ASSERT_EQ(entries.size(), 11);
    QString expected = CJournalCsv::Header();
    for (const CJournalEntry& entry : entries)
        expected += CJournalCsv::Row(entry);

    // Pages of 4 cut through the records of one time.
    const QString path = dir.filePath(QStringLiteral("journal.csv"));
    qint64 written = 0;
    // Newest first, the first page of 4 holds n = 10, n = 9 and two of the eight polls at
    // 5,000,000 ms. The next page resumes inside that same-time group, so it must neither skip nor
    // repeat a record there.
    ASSERT_TRUE(model.ExportCsv(path, written, error, 4)) << error.toStdString();
    // `written` counts every matching record, not the 2 rows shown.
    EXPECT_EQ(written, 11);
    EXPECT_EQ(QString::fromUtf8(ReadAll(path)), expected);
    // Machine texts are quoted, and one a spreadsheet would read as a formula is defused.
    EXPECT_TRUE(expected.contains(QStringLiteral(",\"press,\"\"3\"\"\",")));
    // A leading '=' gets an apostrophe before it, so it is not read as a formula.
    EXPECT_EQ(CsvText::Field(QStringLiteral("=Bad password")), QStringLiteral("'=Bad password"));

    // The folder "missing" does not exist, so the file cannot be made, and the error must name the
    // path.
    const QString nowhere = dir.filePath(QStringLiteral("missing/journal.csv"));
    EXPECT_FALSE(model.ExportCsv(nowhere, written, error));
    EXPECT_TRUE(error.contains(nowhere)) << error.toStdString();
}

TEST(JournalTableModel, AStoreThatCannotBeOpenedIsNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.sqlite"));
    // The file exists but is plain text, so opening it as SQLite fails.
    WriteAll(path, "a letter, not a database");
    CJournalTableModel model;
    QString error;
    EXPECT_FALSE(model.Open(CRecordsConfig::Sqlite(path), error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    // After a failed Open the model stays closed: Reload fails and no rows appear.
    EXPECT_FALSE(model.IsOpen());
    EXPECT_FALSE(model.Reload(error));
    EXPECT_EQ(model.rowCount(), 0);
}
