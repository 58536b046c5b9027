// The journal's writer thread: records handed over while it writes all go in, in their order, whether
// their completion comes before or after their start is written; a failed write stops it and says why.

#include "machines/CMachine.h"
#include "records/CJournalRecorder.h"
#include "records/CJournalWriter.h"
#include "session/CSessionRunner.h"
#include "session/CSocketTovi.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <deque>
#include <gtest/gtest.h>

#include "DriverTest.h"
#include "TestHelpers.h"

namespace {

using Outcome = CJournalEntry::Outcome;

CJournalEntry Entry(int n)
{
    CJournalEntry entry;
    entry.started = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + n, Qt::UTC);
    entry.operatorName = QStringLiteral("ops");
    entry.operation = QStringLiteral("backup");
    entry.address = QStringLiteral("198.18.%1.%2").arg(n / 200).arg(n % 200 + 1);
    entry.files.append({QStringLiteral("sent"), QStringLiteral("app-%1.zlk").arg(n), QStringLiteral("aa")});
    return entry;
}

COperationsJournal::Completion Ended(Outcome outcome, int n)
{
    COperationsJournal::Completion completion;
    completion.outcome = outcome;
    completion.durationMs = n;
    completion.statusText = QStringLiteral("status %1").arg(n);
    completion.systemId = QStringLiteral("S%1").arg(n);
    completion.received.append(
        {QStringLiteral("received"), QStringLiteral("backup-%1.zlk").arg(n), QStringLiteral("bb")});
    return completion;
}

class JournalWriter : public DriverTest
{
};

class SilentRunner : public CSessionRunner
{
public:
    void SetStatus(const CMachine*, const QString&) override {}
    void SetFailureStatus(const CMachine*, const QString&) override {}
    void AddProgress(int) override {}
    void CompleteProgress() override {}
};

} // namespace

// A third of the records end at once (most of them before the thread has written their start), a third
// after every start is handed over, and a third never: those read as interrupted.
TEST_P(JournalWriter, EveryRecordGoesInWhateverTheThreadIsDoing)
{
    constexpr int kRecords = 600;
    {
        CJournalWriter writer(config);
        writer.Open();
        QList<CJournalWriter::Token> tokens;
        for (int n = 0; n < kRecords; ++n) {
            tokens.append(writer.Start(Entry(n)));
            if (n % 3 == 0)
                writer.Complete(tokens.last(), Ended(Outcome::Ok, n));
            if (n == kRecords / 2)
                writer.Flush();
        }
        for (int n = 1; n < kRecords; n += 3)
            writer.Complete(tokens[n], Ended(Outcome::Failed, n));
        EXPECT_EQ(writer.FailureText(), QString());
    } // the rest is written as the writer goes

    auto store = Open();
    QList<CJournalEntry> entries;
    QString error;
    ASSERT_TRUE(COperationsJournal(*store).Find({}, entries, error)) << error.toStdString();
    ASSERT_EQ(entries.size(), kRecords);
    for (const CJournalEntry& entry : entries) {
        const int n = int(entry.started.toMSecsSinceEpoch() - 1'700'000'000'000);
        SCOPED_TRACE(n);
        const Outcome expected = n % 3 == 0   ? Outcome::Ok
                                 : n % 3 == 1 ? Outcome::Failed
                                              : Outcome::Interrupted;
        EXPECT_EQ(entry.outcome, expected);
        EXPECT_EQ(entry.address, Entry(n).address);
        if (expected == Outcome::Interrupted) {
            EXPECT_EQ(entry.durationMs, std::nullopt);
            EXPECT_EQ(entry.files.size(), 1);
            continue;
        }
        EXPECT_EQ(entry.durationMs, n);
        EXPECT_EQ(entry.statusText, QStringLiteral("status %1").arg(n));
        EXPECT_EQ(entry.systemId, QStringLiteral("S%1").arg(n));
        ASSERT_EQ(entry.files.size(), 2);
        EXPECT_EQ(entry.files[1].name, QStringLiteral("backup-%1.zlk").arg(n));
    }
}

INSTANTIATE_FOR_DRIVERS(JournalWriter);

// The store stops taking records in the middle of a run: the run goes on, and the owner is told once,
// at the latest when the run's records are flushed.
TEST(JournalRecorder, AStoreThatFailsMidRunWarnsOnce)
{
    QTemporaryDir dir;
    const CRecordsConfig config = CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite")));
    CJournalRecorder recorder(config);
    QStringList warnings;
    recorder.SetWarning([&warnings](const QString& text) { warnings << text; });
    SilentRunner runner;
    CSocketTovi session(runner);
    std::deque<CMachine> machines;
    for (int n = 1; n <= 20; ++n) {
        CMachine& machine = machines.emplace_back(CIpAddress::FromOctets(198, 18, 1, uint8_t(n)), false);
        recorder.MachineStarted(machine, session);
        if (n == 5) {
            recorder.Flush();
            CRecordStore other(config);
            QString error;
            ASSERT_TRUE(other.Open(error)) << error.toStdString();
            ASSERT_TRUE(QSqlQuery(other.Database()).exec(QStringLiteral("DROP TABLE journal_file")));
            ASSERT_TRUE(QSqlQuery(other.Database()).exec(QStringLiteral("DROP TABLE journal")));
        }
        recorder.MachineEnded(machine, {QStringLiteral("Up"), false, false, QString()});
    }
    recorder.Flush();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("journal"))) << warnings[0].toStdString();
    EXPECT_EQ(recorder.FailureText(), warnings[0]);
}
