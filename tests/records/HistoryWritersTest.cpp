// Writers of the backup history that are killed in the middle of storing, or that write one store at
// once: a separate process (history_writer) stores backups, and the store is checked afterwards.

#include "records/CBackupHistory.h"
#include "records/CRecordStore.h"

#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>
#include <random>

#include <csignal>

#include "DriverTest.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kKillRounds = 60; // each round starts a process: under the sanitizer that costs ten times more
#else
constexpr int kKillRounds = 200;
#endif

struct Stored
{
    qint64 id;
    QString sha256;
};

class HistoryWritersTest : public DriverTest
{
protected:
    QStringList Writer(const QString& machine, int count, int size, int variants) const
    {
        QStringList arguments;
        if (GetParam() == CRecordsConfig::Driver::Sqlite)
            arguments << QStringLiteral("--sqlite") << config.sqlitePath;
        else
            arguments << QStringLiteral("--postgres") << config.server << config.database << config.user;
        return arguments + QStringList{QStringLiteral("--machine"),  machine,
                                       QStringLiteral("--count"),    QString::number(count),
                                       QStringLiteral("--size"),     QString::number(size),
                                       QStringLiteral("--variants"), QString::number(variants)};
    }

    // The backups a writer reported as committed.
    static QList<Stored> Reported(const QByteArray& output)
    {
        QList<Stored> stored;
        for (const QByteArray& line : output.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words[0] == "stored")
                stored.append({words[1].toLongLong(), QString::fromLatin1(words[2])});
        }
        return stored;
    }

    // Every backup row has its contents, whole; every backup a writer reported is there with its contents.
    static void ExpectWhole(CRecordStore& store, const QList<Stored>& reported)
    {
        QSqlQuery query(store.Database());
        if (!store.IsPostgres()) {
            ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next());
            EXPECT_EQ(query.value(0).toString(), QStringLiteral("ok"));
            query.finish();
        }
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*) FROM backup b WHERE NOT EXISTS (SELECT 1 FROM "
                                              "backup_content c WHERE c.sha256 = b.sha256)")) &&
                    query.next());
        EXPECT_EQ(query.value(0).toInt(), 0) << "no backup points at missing contents";
        query.finish();
        CBackupHistory history(store);
        QList<CBackupRecord> all;
        QString error;
        ASSERT_TRUE(history.List({}, all, error)) << error.toStdString();
        QByteArray bytes;
        for (const CBackupRecord& record : all) {
            ASSERT_TRUE(history.Read(record.id, bytes, error)) << error.toStdString();
            EXPECT_EQ(bytes.size(), record.size);
        }
        for (const Stored& stored : reported) {
            CBackupRecord record;
            ASSERT_TRUE(history.Find(stored.id, record, error)) << error.toStdString();
            EXPECT_EQ(record.sha256, stored.sha256);
        }
    }
};

} // namespace

// kill -9 at any moment of a writer's life (opening, migrating a new store, storing contents, committing):
// the store opens, and what was committed is there whole.
TEST_P(HistoryWritersTest, KilledWriterLeavesEveryCompletedBackupWhole)
{
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> delayMs(0, 120);
    std::uniform_int_distribution<int> storingDelayMs(0, 15); // ten stores take a few tens of milliseconds
    QList<Stored> reported;
    int killedWhileStoring = 0;
    for (int round = 0; round < kKillRounds; ++round) {
        QProcess writer;
        // New contents every time: each store writes its bytes.
        writer.start(QStringLiteral(HISTORY_WRITER_PATH),
                     Writer(QStringLiteral("K%1").arg(round), 10, 64 * 1024, 0));
        ASSERT_TRUE(writer.waitForStarted());
        // Every other round waits until the writer is storing, so a loaded machine's slow start-ups do not
        // turn every kill into one during opening; the others are killed at any moment from the start.
        QByteArray output;
        if (round % 2 == 0) {
            while (!output.contains("ready") && writer.waitForReadyRead(30000))
                output += writer.readAllStandardOutput();
        }
        QThread::msleep(round % 2 == 0 ? storingDelayMs(random) : delayMs(random));
        ::kill(pid_t(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(30000));
        output += writer.readAllStandardOutput();
        const QList<Stored> stored = Reported(output);
        if (writer.exitStatus() == QProcess::CrashExit && output.startsWith("ready") && stored.size() < 10)
            ++killedWhileStoring;
        reported += stored;
    }
    EXPECT_GT(killedWhileStoring, kKillRounds / 4) << "most kills came while backups were being stored";
    // One writer more, left to finish: the store takes backups after all the kills, and there is always a
    // committed backup to check even where a slow machine let no killed writer commit one.
    QProcess last;
    last.start(QStringLiteral(HISTORY_WRITER_PATH), Writer(QStringLiteral("after"), 3, 64 * 1024, 0));
    ASSERT_TRUE(last.waitForFinished(60000));
    EXPECT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();
    const QList<Stored> lastStored = Reported(last.readAllStandardOutput());
    EXPECT_EQ(lastStored.size(), 3);
    reported += lastStored;
    auto store = Open();
    ASSERT_TRUE(store->IsOpen());
    ExpectWhole(*store, reported);
}

// Two processes storing at once, into one machine's history and each into its own: every backup is there,
// and each one's change state agrees with the backup stored before it.
TEST_P(HistoryWritersTest, TwoWritersAtOnceLoseNothing)
{
    Open(); // the schema exists before both start
    constexpr int kEach = 40;
    QProcess shared[2];
    QProcess own[2];
    for (int n = 0; n < 2; ++n) {
        shared[n].start(QStringLiteral(HISTORY_WRITER_PATH), Writer(QStringLiteral("S1"), kEach, 8192, 3));
        own[n].start(QStringLiteral(HISTORY_WRITER_PATH),
                     Writer(QStringLiteral("OWN%1").arg(n), kEach, 8192, 0));
    }
    QList<Stored> reported;
    for (QProcess* process : {&shared[0], &shared[1], &own[0], &own[1]}) {
        ASSERT_TRUE(process->waitForFinished(120000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
        const QList<Stored> stored = Reported(process->readAllStandardOutput());
        EXPECT_EQ(stored.size(), kEach);
        reported += stored;
    }
    auto store = Open();
    ExpectWhole(*store, reported);
    CBackupHistory history(*store);
    QList<CBackupRecord> records;
    QString error;
    ASSERT_TRUE(history.List({}, records, error));
    EXPECT_EQ(records.size(), 4 * kEach);
    ASSERT_TRUE(history.List({QStringLiteral("S1"), 0}, records, error));
    ASSERT_EQ(records.size(), 2 * kEach);
    std::sort(records.begin(), records.end(),
              [](const CBackupRecord& a, const CBackupRecord& b) { return a.id < b.id; });
    EXPECT_EQ(records[0].change, CBackupRecord::Change::First);
    for (int i = 1; i < records.size(); ++i)
        EXPECT_EQ(records[i].change, records[i].sha256 == records[i - 1].sha256
                                         ? CBackupRecord::Change::Unchanged
                                         : CBackupRecord::Change::Changed)
            << "backup " << records[i].id;
}

INSTANTIATE_FOR_DRIVERS(HistoryWritersTest);
