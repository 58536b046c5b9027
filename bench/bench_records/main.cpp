// The fleet records' costs on the embedded SQLite store:
// - one machine's journal record, written as it starts and completed as it ends (what a fleet run pays per
//   machine);
// - one machine's journal records found among many (tovictl journal --machine);
// - a 5 MiB backup stored in the history (read, digest, application read, contents and row written) beside
//   the SHA-256 of the same bytes and the file written with fsync: the ratio is the target (at most 1.5);
// - a 250 MB backup stored and exported on SQLite and on a throwaway PostgreSQL cluster (skipped without
//   initdb): the peak resident size above the size before (under 64 MiB);
// - one machine's backup history, and its journal, among 100,000 stored backups and 1,000,000 journal
//   records (under 10 ms each);
// - the peak memory of writing out 1,000,000 journal records as CSV and as JSON (under 100 MB);
// - a Poll of 1,000 simulated machines, 32 at once, through tovictl's runner with its journal and with no
//   journal at all: the ratio is the journal's cost (target at most 1.05). The runs interleave at random
//   so that both meet the same load. This one moves the benchmark into a network namespace of its own
//   holding nothing but loopback, where tovisim serves 127.2.0.0/16; without root it is left out.

#include "apps/CGAppContainer.h"
#include "cli/CParallelRunner.h"
#include "records/CBackupHistory.h"
#include "records/CJournalExport.h"
#include "records/COperationsJournal.h"
#include "records/CRecordStore.h"
#include "session/CPollCommand.h"
#include "session/CSilentSessionRunner.h"
#include "session/CSocketTovi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "../../tests/records/PostgresCluster.h"
#include "../BenchFleet.h"
#include "../BenchPrivateNetwork.h"
#include "../BenchRatios.h"

namespace {

CJournalEntry Entry(int machine, qint64 atMs)
{
    CJournalEntry entry;
    entry.started = QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC);
    entry.operatorName = QStringLiteral("ops");
    entry.workstation = QStringLiteral("desk-1");
    entry.program = QStringLiteral("tovictl");
    entry.version = QStringLiteral("0.1.0");
    entry.operation = QStringLiteral("poll");
    entry.systemId = QStringLiteral("00:50:C2:00:%1").arg(machine, 5, 16, QLatin1Char('0'));
    entry.address = QStringLiteral("198.18.%1.%2").arg(machine / 250).arg(machine % 250 + 1);
    entry.deviceName = QStringLiteral("TOVI-%1").arg(machine, 4, 10, QLatin1Char('0'));
    return entry;
}

// A new SQLite store in the benchmark's own folder.
CRecordsConfig NewStoreConfig(const QTemporaryDir& dir)
{
    return CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite")));
}

// Opens the store, or skips the benchmark with the reason.
bool Opened(benchmark::State& state, CRecordStore& store, QString& error)
{
    if (store.Open(error))
        return true;
    state.SkipWithError(qPrintable(error));
    return false;
}

void StartAndComplete(benchmark::State& state)
{
    QTemporaryDir dir;
    CRecordStore store(NewStoreConfig(dir));
    QString error;
    if (!Opened(state, store, error))
        return;
    COperationsJournal journal(store);
    COperationsJournal::Completion completion;
    completion.statusText = QStringLiteral("Up");
    int n = 0;
    for (auto _ : state) {
        CJournalEntry entry = Entry(n % 1000, n);
        ++n;
        if (!journal.Start(entry, error) || !journal.Complete(entry.id, completion, error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StartAndComplete)->Unit(benchmark::kMicrosecond);

// What the journal's writer thread pays per record: the 1,000 machines of a run, each record started and
// completed, in one transaction (as a batch of a fleet run goes in), from `firstMs` on.
void WriteBatchesOf1000(benchmark::State& state, CRecordStore& store, qint64 firstMs)
{
    COperationsJournal journal(store);
    COperationsJournal::Completion completion;
    completion.durationMs = 12;
    completion.statusText = QStringLiteral("Up");
    qint64 at = firstMs;
    QString error;
    for (auto _ : state) {
        state.PauseTiming();
        QList<COperationsJournal::Write> writes;
        writes.reserve(1000);
        for (int n = 0; n < 1000; ++n)
            writes.append({Entry(n, ++at), completion, 0});
        state.ResumeTiming();
        if (!journal.WriteAll(writes, error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_WriteBatchOf1000(benchmark::State& state)
{
    QTemporaryDir dir;
    CRecordStore store(NewStoreConfig(dir));
    QString error;
    if (!Opened(state, store, error))
        return;
    WriteBatchesOf1000(state, store, 0);
}
BENCHMARK(BM_WriteBatchOf1000)->Unit(benchmark::kMillisecond);

void OneMachineAmongMany(benchmark::State& state)
{
    QTemporaryDir dir;
    CRecordStore store(NewStoreConfig(dir));
    QString error;
    if (!Opened(state, store, error))
        return;
    COperationsJournal journal(store);
    const int records = int(state.range(0));
    COperationsJournal::Completion completion;
    for (int n = 0; n < records; ++n) {
        CJournalEntry entry = Entry(n % 1000, n);
        if (!journal.Start(entry, error) || !journal.Complete(entry.id, completion, error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    COperationsJournal::Filter filter;
    filter.machine = Entry(7, 0).systemId;
    QList<CJournalEntry> found;
    for (auto _ : state) {
        if (!journal.Find(filter, found, error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found.size());
}
BENCHMARK(OneMachineAmongMany)->Arg(20000)->Unit(benchmark::kMillisecond);

constexpr qint64 kBackupBytes = 5 << 20;

// A 5 MiB application file: its identifier, INFO, one setup, and the app's bulk; `variant` changes its
// bytes so that each stored backup is new contents.
QByteArray ApplicationFile(const QString& folder, int variant)
{
    const QString path = folder + QStringLiteral("/app.zlk");
    CGAppContainer container;
    QByteArray bulk(kBackupBytes - 4096, '\0');
    for (qsizetype i = 0; i < bulk.size(); ++i)
        bulk[i] = char((i * 2654435761u) >> 13);
    bulk.replace(0, 16, QByteArray::number(variant).rightJustified(16, '0'));
    container.Create(path);
    container.WritePlainSection(u"id", "5e1f0000-0000-4000-8000-000000000001");
    container.WritePlainSection(u"info", "<INFO><NAME>Line1</NAME><APPVERSION>1v2r3</APPVERSION></INFO>");
    container.WritePlainSection(u"setup", "<SETUPS><SETUP><NAME>Base</NAME><INPUTS/></SETUP></SETUPS>");
    container.WritePlainSection(u"bulk", bulk);
    container.Close();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// What the history does with a backup the session received: the file is in the page cache, as a download
// just written is.
void BM_StoreBackup5MiB(benchmark::State& state)
{
    QTemporaryDir dir;
    CRecordStore store(NewStoreConfig(dir));
    QString error;
    if (!Opened(state, store, error))
        return;
    CBackupHistory history(store);
    const QString received = dir.filePath(QStringLiteral("received.zlk"));
    int variant = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WriteFile(received, ApplicationFile(dir.path(), ++variant));
        state.ResumeTiming();
        CBackupRecord record;
        record.systemId = QStringLiteral("00:50:C2:00:00:01");
        record.address = QStringLiteral("198.18.1.1");
        if (!history.StoreFile(received, record, error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBackupBytes);
}
BENCHMARK(BM_StoreBackup5MiB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// The same with the log's copy into the database (and its fsyncs) done at once on this thread: what the
// backup costs the machine in all, its checkpoint included.
void BM_StoreBackup5MiBAndCheckpoint(benchmark::State& state)
{
    QTemporaryDir dir;
    CRecordStore store(NewStoreConfig(dir));
    QString error;
    if (!Opened(state, store, error))
        return;
    CBackupHistory history(store);
    const QString received = dir.filePath(QStringLiteral("received.zlk"));
    int variant = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WriteFile(received, ApplicationFile(dir.path(), ++variant));
        store.Close(); // waits for the thread's checkpoint, and checkpoints what is left
        if (!store.Open(error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.ResumeTiming();
        CBackupRecord record;
        record.systemId = QStringLiteral("00:50:C2:00:00:01");
        record.address = QStringLiteral("198.18.1.1");
        if (!history.StoreFile(received, record, error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        QSqlQuery(store.Database()).exec(QStringLiteral("PRAGMA wal_checkpoint(FULL)"));
    }
    state.SetBytesProcessed(state.iterations() * kBackupBytes);
}
BENCHMARK(BM_StoreBackup5MiBAndCheckpoint)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// What storing a backup must do at least: the SHA-256 of the bytes, and the bytes written to a file of their
// own and synced.
void BM_Sha256AndWriteFileFsync5MiB(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.zlk"));
    int variant = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray bytes = ApplicationFile(dir.path(), ++variant);
        QFile::remove(path);
        state.ResumeTiming();
        benchmark::DoNotOptimize(CBackupHistory::Digest(bytes));
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
            ::fsync(fd) != 0) {
            state.SkipWithError("cannot write the file");
            return;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * kBackupBytes);
}
BENCHMARK(BM_Sha256AndWriteFileFsync5MiB)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The process's resident size now and at its peak, in KiB (/proc/self/status), and the peak set back to now.
qint64 StatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A 250 MB backup stored into the history and exported again, on each driver: the peak resident size of
// each above the size before it (target: under 64 MiB). The file is written a chunk at a time, so that it
// is not in memory itself.
void StoreAndExport250MB(benchmark::State& state, CRecordsConfig::Driver driver)
{
    constexpr qint64 kBytes = 250'000'000;
    QTemporaryDir dir;
    CRecordsConfig config = NewStoreConfig(dir);
    if (driver == CRecordsConfig::Driver::Postgres) {
        QString reason;
        bool missing = false;
        if (!PostgresCluster::Shared().Start(reason, missing) ||
            !PostgresCluster::Shared().NewDatabase(config, reason)) {
            state.SkipWithError(qPrintable(reason));
            return;
        }
    }
    const QString received = dir.filePath(QStringLiteral("received.zlk"));
    {
        QFile file(received);
        file.open(QIODevice::WriteOnly);
        QByteArray chunk(1 << 20, '\0');
        for (qint64 written = 0; written < kBytes; written += chunk.size()) {
            for (qsizetype i = 0; i < chunk.size(); ++i)
                chunk[i] = char(((written + i) * 2654435761u) >> 13);
            file.write(chunk.constData(), std::min<qint64>(chunk.size(), kBytes - written));
        }
    }
    CRecordStore store(config);
    QString error;
    if (!Opened(state, store, error))
        return;
    CBackupHistory history(store);
    qint64 storeKiB = 0;
    qint64 exportKiB = 0;
    for (auto _ : state) {
        CBackupRecord record;
        record.systemId = QStringLiteral("00:50:C2:00:00:01");
        record.address = QStringLiteral("198.18.1.1");
        const qint64 idle = StatusKiB("VmRSS:");
        if (!ResetPeak()) {
            state.SkipWithError("cannot reset the peak resident size");
            return;
        }
        if (!history.StoreFile(received, record, error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        storeKiB = StatusKiB("VmHWM:") - idle;
        const qint64 before = StatusKiB("VmRSS:");
        ResetPeak();
        if (!history.Export(record.id, dir.filePath(QStringLiteral("exported.zlk")), error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        exportKiB = StatusKiB("VmHWM:") - before;
    }
    state.counters["store_peak_MiB"] = double(storeKiB) / 1024;
    state.counters["export_peak_MiB"] = double(exportKiB) / 1024;
    std::fprintf(stderr,
                 "bench_records: 250 MB backup on %s: peak above idle %.1f MiB storing, %.1f MiB "
                 "exporting (target under 64 MiB)\n",
                 driver == CRecordsConfig::Driver::Postgres ? "PostgreSQL" : "SQLite",
                 double(storeKiB) / 1024, double(exportKiB) / 1024);
}

void BM_StoreAndExport250MBSqlite(benchmark::State& state)
{
    StoreAndExport250MB(state, CRecordsConfig::Driver::Sqlite);
}
BENCHMARK(BM_StoreAndExport250MBSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StoreAndExport250MBPostgres(benchmark::State& state)
{
    StoreAndExport250MB(state, CRecordsConfig::Driver::Postgres);
}
BENCHMARK(BM_StoreAndExport250MBPostgres)->Iterations(1)->Unit(benchmark::kMillisecond);

QString SystemId(int machine)
{
    return QStringLiteral("00:50:C2:00:%1").arg(machine, 5, 16, QLatin1Char('0'));
}

QString Address(int machine)
{
    return QStringLiteral("198.18.%1.%2").arg(machine / 250).arg(machine % 250 + 1);
}

// A store of 1,000 machines with 100 backups each (small contents of their own) and 1,000 journal records
// each, a run of the fleet every 8.8 hours for a year, built once in bulk: one transaction, prepared
// statements.
class LargeStore
{
public:
    static constexpr int kMachines = 1000;
    static constexpr int kBackupsPerMachine = 100;
    static constexpr int kJournalPerMachine = 1000;
    static constexpr qint64 kJournalEveryMs = 31536; // 1,000,000 records in 365 days

    static LargeStore& Get()
    {
        static LargeStore large;
        return large;
    }

    CRecordStore* Store() { return store.get(); }
    const QString& Error() const { return error; }

private:
    LargeStore()
    {
        QElapsedTimer clock;
        clock.start();
        store = std::make_unique<CRecordStore>(
            CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("large.sqlite"))));
        if (!store->Open(error) || !Fill()) {
            store.reset();
            return;
        }
        std::fprintf(stderr, "large store: %d backups and %d journal records built in %.1f s\n",
                     kMachines * kBackupsPerMachine, kMachines * kJournalPerMachine,
                     double(clock.elapsed()) / 1000);
    }

    bool Fill()
    {
        QSqlDatabase db = store->Database();
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("BEGIN")))
            return Failed(query);
        QSqlQuery content(db);
        content.prepare(QStringLiteral("INSERT INTO backup_content (sha256, size) VALUES (?, ?)"));
        QSqlQuery chunk(db);
        chunk.prepare(QStringLiteral("INSERT INTO backup_chunk (sha256, n, bytes) VALUES (?, 0, ?)"));
        QSqlQuery backup(db);
        backup.prepare(QStringLiteral(
            "INSERT INTO backup (taken_ms, machine_key, system_id, address, device_name, origin, "
            "application, "
            "app_version, dataset, sha256, change_state) VALUES (?, ?, ?, ?, ?, 'backup', 'Line1', '1v2r3', "
            "'Base', ?, 'changed')"));
        for (int n = 0; n < kMachines * kBackupsPerMachine; ++n) {
            const int machine = n % kMachines;
            const QByteArray bytes = QByteArray::number(n).rightJustified(64, '.');
            const QString sha256 = CBackupHistory::Digest(bytes);
            content.addBindValue(sha256);
            content.addBindValue(bytes.size());
            if (!content.exec())
                return Failed(content);
            chunk.addBindValue(sha256);
            chunk.addBindValue(bytes);
            if (!chunk.exec())
                return Failed(chunk);
            backup.addBindValue(qint64(n) * 1000);
            backup.addBindValue(SystemId(machine));
            backup.addBindValue(SystemId(machine));
            backup.addBindValue(Address(machine));
            backup.addBindValue(QStringLiteral("TOVI-%1").arg(machine));
            backup.addBindValue(sha256);
            if (!backup.exec())
                return Failed(backup);
        }
        QSqlQuery journal(db);
        journal.prepare(QStringLiteral("INSERT INTO journal (started_ms, duration_ms, operator, workstation, "
                                       "program, version, operation, "
                                       "system_id, address, device_name, parameters, outcome, status_text) "
                                       "VALUES (?, 100, 'ops', 'desk-1', "
                                       "'tovictl', '0.1.0', 'poll', ?, ?, ?, '{}', 'ok', 'Up')"));
        for (int n = 0; n < kMachines * kJournalPerMachine; ++n) {
            const int machine = n % kMachines;
            journal.addBindValue(qint64(n) * kJournalEveryMs);
            journal.addBindValue(SystemId(machine));
            journal.addBindValue(Address(machine));
            journal.addBindValue(QStringLiteral("TOVI-%1").arg(machine));
            if (!journal.exec())
                return Failed(journal);
        }
        if (!query.exec(QStringLiteral("COMMIT")))
            return Failed(query);
        return true;
    }

    bool Failed(const QSqlQuery& query)
    {
        error = store->ErrorText(query);
        return false;
    }

    QTemporaryDir dir;
    std::unique_ptr<CRecordStore> store;
    QString error;
};

void BM_HistoryOfOneMachineAmongMany(benchmark::State& state)
{
    CRecordStore* store = LargeStore::Get().Store();
    if (!store) {
        state.SkipWithError(qPrintable(LargeStore::Get().Error()));
        return;
    }
    CBackupHistory history(*store);
    CBackupHistory::Filter filter;
    filter.machine = SystemId(417);
    QList<CBackupRecord> found;
    QString error;
    for (auto _ : state) {
        if (!history.List(filter, found, error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found.size());
}
BENCHMARK(BM_HistoryOfOneMachineAmongMany)->Unit(benchmark::kMillisecond);

void BM_JournalOfOneMachineAmongMany(benchmark::State& state)
{
    CRecordStore* store = LargeStore::Get().Store();
    if (!store) {
        state.SkipWithError(qPrintable(LargeStore::Get().Error()));
        return;
    }
    COperationsJournal journal(*store);
    COperationsJournal::Filter filter;
    filter.machine = Address(417);
    QList<CJournalEntry> found;
    QString error;
    for (auto _ : state) {
        if (!journal.Find(filter, found, error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found.size());
}
BENCHMARK(BM_JournalOfOneMachineAmongMany)->Unit(benchmark::kMillisecond);

// Opening the large store, as every run of tovictl and of the window does before its first record.
void BM_OpenLargeStore(benchmark::State& state)
{
    CRecordStore* large = LargeStore::Get().Store();
    if (!large) {
        state.SkipWithError(qPrintable(LargeStore::Get().Error()));
        return;
    }
    for (auto _ : state) {
        CRecordStore store(large->Config());
        QString error;
        if (!store.Open(error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
}
BENCHMARK(BM_OpenLargeStore)->Unit(benchmark::kMillisecond);

// The same into the large store, whose machines already have 1,000 records each: every machine's new
// record lands in another page of each machine index, and each such page is written whole to the log (and
// copied into the database at the checkpoint).
void BM_WriteBatchOf1000IntoLargeStore(benchmark::State& state)
{
    CRecordStore* store = LargeStore::Get().Store();
    if (!store) {
        state.SkipWithError(qPrintable(LargeStore::Get().Error()));
        return;
    }
    WriteBatchesOf1000(state, *store,
                       qint64(LargeStore::kMachines) * LargeStore::kJournalPerMachine *
                           LargeStore::kJournalEveryMs);
}
BENCHMARK(BM_WriteBatchOf1000IntoLargeStore)->Unit(benchmark::kMillisecond);

// Peak memory of `tovictl journal --format csv|json` over 1,000,000 records (target under 100 MB): the
// journal written out page by page to /dev/null from the large store, the process's peak RSS measured
// from a reset high-water mark (Linux clear_refs).

void BM_ExportJournalPeakMemory(benchmark::State& state)
{
    CRecordStore* large = LargeStore::Get().Store();
    if (!large) {
        state.SkipWithError(qPrintable(LargeStore::Get().Error()));
        return;
    }
    const auto format = state.range(0) ? CJournalExport::Format::Json : CJournalExport::Format::Csv;
    // A connection of its own, as tovictl's.
    CRecordStore store(large->Config());
    QString error;
    if (!Opened(state, store, error))
        return;
    COperationsJournal journal(store);
    COperationsJournal::Filter filter;
    filter.limit = LargeStore::kMachines * LargeStore::kJournalPerMachine;
    qint64 peakKiB = 0;
    qint64 idleKiB = 0;
    qint64 written = 0;
    for (auto _ : state) {
        QFile out(QStringLiteral("/dev/null"));
        if (!out.open(QIODevice::WriteOnly) || !ResetPeak()) {
            state.SkipWithError("cannot open /dev/null or reset the peak RSS");
            return;
        }
        idleKiB = StatusKiB("VmRSS:");
        if (!CJournalExport::Write(journal, filter, format, out, written, error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        peakKiB = std::max(peakKiB, StatusKiB("VmHWM:"));
    }
    state.counters["records"] = double(written);
    state.counters["peak_rss_MB"] = double(peakKiB) / 1024;
    state.counters["above_start_MB"] = double(peakKiB - idleKiB) / 1024;
    std::fprintf(stderr,
                 "journal --format %s of %lld records: peak RSS %.1f MB (%.1f MB above its start; "
                 "target under 100 MB)\n",
                 format == CJournalExport::Format::Json ? "json" : "csv", static_cast<long long>(written),
                 double(peakKiB) / 1024, double(peakKiB - idleKiB) / 1024);
}
BENCHMARK(BM_ExportJournalPeakMemory)
    ->ArgName("json")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// What the recorder costs the runner's thread for a run of 1,000 machines: each record handed over as its
// machine starts and completed as it ends. The writer thread writes them between the measures, as it would
// while a run's machines wait for their replies, and never competes with the runner here.
void BM_RecorderPer1000Machines(benchmark::State& state)
{
    QTemporaryDir dir;
    CJournalRecorder recorder(NewStoreConfig(dir));
    CSilentSessionRunner runner;
    CSocketTovi session(runner);
    session.SetOperation(SessionOperation::Poll);
    std::deque<CMachine> machines;
    for (int n = 0; n < 1000; ++n)
        machines.emplace_back(CIpAddress::FromOctets(198, 18, uint8_t(n / 250), uint8_t(n % 250 + 1)), false);
    const CFleetObserver::End end{QStringLiteral("Up"), false, false, QString(), QString()};
    for (auto _ : state) {
        for (const CMachine& machine : machines) {
            recorder.MachineStarted(machine, session);
            recorder.MachineEnded(machine, end);
        }
        state.PauseTiming();
        recorder.Flush();
        state.ResumeTiming();
    }
    if (!recorder.FailureText().isEmpty())
        state.SkipWithError(qPrintable(recorder.FailureText()));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RecorderPer1000Machines)->Unit(benchmark::kMicrosecond);

// The store each run's journal goes to is the user's default, in the benchmark's own data folder.
void RunPoll(benchmark::State& state, BenchFleet* pollFleet, bool journal)
{
    if (!pollFleet->ready) {
        state.SkipWithError("tovisim did not start");
        return;
    }
    int served = 0;
    for (auto _ : state) {
        CParallelRunner runner;
        runner.SetJobs(32);
        runner.SetPort(pollFleet->port);
        if (!journal)
            runner.Fleet().SetObserver(nullptr);
        CPollCommand(runner).Run(pollFleet->machines);
        served = 0;
        for (const CMachine* machine : pollFleet->machines) {
            const CParallelRunner::Row* row = runner.LastRow(machine);
            served += row && !row->failed && row->status == u"Up" ? 1 : 0;
        }
        if (!runner.Records().FailureText().isEmpty()) {
            state.SkipWithError(qPrintable(runner.Records().FailureText()));
            return;
        }
    }
    if (served != pollFleet->machines.size())
        state.SkipWithError("a machine was not polled");
}

} // namespace

int main(int argc, char** argv)
{
    // Nothing of the benchmark's lands in the user's own records or settings.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    std::string reason;
    const bool isolated = EnterPrivateNetwork(reason);
    if (!isolated)
        std::fprintf(stderr, "bench_records: %s; the Poll of 1,000 machines is left out\n", reason.c_str());
    QCoreApplication app(argc, argv);
    std::vector<BenchRatio> ratios{
        {"BM_StoreBackup5MiB/repeats:5", "BM_Sha256AndWriteFileFsync5MiB/repeats:5",
         "5 MiB backup stored / SHA-256 and written with fsync (target <= 1.5)"},
        {"BM_StoreBackup5MiBAndCheckpoint/repeats:5", "BM_Sha256AndWriteFileFsync5MiB/repeats:5",
         "... with its log copied into the database / SHA-256 and fsync"}};
    // Two fleets: machines that answer at once (the simulator and the runner then share this machine's
    // cores, and every cycle the journal takes is a cycle of the run's), and machines that take 10 ms per
    // reply, as on a plant's network.
    std::vector<std::unique_ptr<BenchFleet>> fleets;
    if (isolated) {
        struct Kind
        {
            const char* name;
            const char* label;
            quint16 port;
            QStringList options;
        };
        const Kind kinds[] = {{"Poll", "Poll of 1,000 machines, 32 at once", 27274, {}},
                              {"PollLatency", "... each reply 10 ms late", 27284, {"--latency", "10"}}};
        uint8_t subnet = 2;
        for (const Kind& kind : kinds) {
            BenchFleet* fleet =
                fleets
                    .emplace_back(std::make_unique<BenchFleet>(
                        1000, CIpAddress::FromOctets(127, subnet++, 0, 1), kind.port, kind.options))
                    .get();
            for (bool journal : {true, false}) {
                const std::string name =
                    std::string("BM_") + kind.name + (journal ? "WithJournal" : "WithoutJournal");
                benchmark::RegisterBenchmark(
                    name.c_str(),
                    [fleet, journal](benchmark::State& state) { RunPoll(state, fleet, journal); })
                    ->Iterations(1)
                    ->Repetitions(15)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
            const std::string suffix = "/iterations:1/repeats:15/real_time";
            ratios.push_back({std::string("BM_") + kind.name + "WithJournal" + suffix,
                              std::string("BM_") + kind.name + "WithoutJournal" + suffix,
                              std::string(kind.label) + ": with the journal / without (target <= 1.05)"});
        }
    }
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    return RatioMain(int(args.size()), args.data(), ratios);
}
