// The operations journal's costs on the embedded SQLite store:
// - one machine's record, written as it starts and completed as it ends (what a fleet run pays per machine);
// - one machine's records found among many (tovictl journal --machine).

#include "records/COperationsJournal.h"
#include "records/CRecordStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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

void StartAndComplete(benchmark::State& state)
{
    QTemporaryDir dir;
    CRecordStore store(CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite"))));
    QString error;
    if (!store.Open(error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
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

void OneMachineAmongMany(benchmark::State& state)
{
    QTemporaryDir dir;
    CRecordStore store(CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite"))));
    QString error;
    if (!store.Open(error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
