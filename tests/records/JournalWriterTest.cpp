// The journal's writer thread: records handed over while it writes all go in, whether their completion
// comes before or after their start is written.

#include "records/CJournalWriter.h"

#include <gtest/gtest.h>

#include "DriverTest.h"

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
