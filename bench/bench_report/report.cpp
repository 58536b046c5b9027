// The fleet report of a large site: 5,000 machines, 1,000,000 journal records and 100,000 stored backups on
// the embedded SQLite store. Measured: gathering the journal's figures and writing the page (target under 2
// s), and the page's size (target under 5 MB), both reported as a share of their target.

#include "machines/CMachine.h"
#include "records/CRecordStore.h"
#include "report/CFleetReportCollector.h"
#include "report/CFleetReportHtml.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

// The fleet size is shared by the journal and the backups, which pick their machine as n %
// kMachines, so every record belongs to a machine the collector is given.
constexpr int kMachines = 5000;
constexpr int kJournalRecords = 1'000'000;
constexpr int kBackups = 100'000;
// The counters divide by these two targets, so a value of 1.0 means exactly on target and anything
// below it is within.
constexpr double kTargetSeconds = 2.0;
constexpr double kTargetBytes = 5.0 * 1024 * 1024;
// A fixed instant, not the clock, so that the journal's timestamps and the report's 30-day window
// always line up the same way.
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// Formats the index as three upper-case hex bytes; for example, machine 300 (0x12C) gives
// 00:50:C2:00:01:2C. The journal and backups call it too, so their rows name the same machines.
QString SystemId(int machine)
{
    return QStringLiteral("00:50:C2:%1:%2:%3")
        .arg(machine >> 16 & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(machine >> 8 & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(machine & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Addresses are 198.18.(n/250).(n%250+1); for example, n = 251 gives 198.18.1.2. The host byte
// stays in 1..250, and 5,000 machines need only 20 third bytes.
std::vector<std::unique_ptr<CMachine>> Fleet()
{
    std::vector<std::unique_ptr<CMachine>> fleet;
    for (int n = 0; n < kMachines; ++n) {
        auto machine = std::make_unique<CMachine>(
            CIpAddress::FromOctets(198, 18, uint8_t(n / 250), uint8_t(n % 250 + 1)), false);
        machine->hostName = QStringLiteral("TOVI-%1").arg(n, 4, 10, QLatin1Char('0'));
        machine->systemId = SystemId(n);
        machine->config = QStringLiteral("Line%1.zlk").arg(n % 7);
        machine->appVersion = QStringLiteral("1v%1r%2").arg(n % 3).arg(n % 11);
        machine->fwMajor = 5;
        machine->fwMinor = 2 + n % 2;
        machine->fwRelease = n % 15;
        machine->fwSuffix = QStringLiteral("R");
        machine->ioFirmware = QStringLiteral("HW 1.2 SW 3.%1").arg(n % 4);
        fleet.push_back(std::move(machine));
    }
    return fleet;
}

// A year of operations over the fleet, one in twenty failed, written in one transaction.
bool FillJournal(CRecordStore& store, QString& error)
{
    QSqlDatabase db = store.Database();
    // Without a single transaction, each of the 1,300,000 inserts would be committed on its own.
    db.transaction();
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "INSERT INTO journal (started_ms, duration_ms, operator, workstation, program, version, operation, "
        "system_id, address, device_name, parameters, outcome, status_text) VALUES (?, 1200, 'ops', "
        "'desk-1', "
        "'tovictl', '0.1.0', ?, ?, ?, ?, '{}', ?, 'Up')"));
    const qint64 end = kNow.toMSecsSinceEpoch();
    // A year in milliseconds split evenly: 31,536,000,000 / 1,000,000 = 31,536 ms. Record n is
    // (kJournalRecords - n) steps before kNow, so the first is a year old and the last is one step
    // old.
    const qint64 step = qint64(365) * 24 * 3600 * 1000 / kJournalRecords;
    const QString operations[] = {QStringLiteral("poll"), QStringLiteral("backup"),
                                  QStringLiteral("firmware")};
    for (int n = 0; n < kJournalRecords; ++n) {
        // Cycling over the fleet gives each machine 200 records, spread evenly over the year.
        const int machine = n % kMachines;
        query.bindValue(0, end - qint64(kJournalRecords - n) * step);
        query.bindValue(1, operations[n % 3]);
        query.bindValue(2, SystemId(machine));
        query.bindValue(3, QStringLiteral("198.18.%1.%2").arg(machine / 250).arg(machine % 250 + 1));
        query.bindValue(4, QStringLiteral("TOVI-%1").arg(machine, 4, 10, QLatin1Char('0')));
        query.bindValue(5, n % 20 == 0 ? QStringLiteral("failed") : QStringLiteral("ok"));
        if (!query.exec()) {
            error = store.ErrorText(query);
            return false;
        }
    }
    // A nightly backup of every machine for 20 nights; the contents are small, their number is what counts.
    QSqlQuery content(db);
    content.prepare(QStringLiteral("INSERT INTO backup_content (sha256, size) VALUES (?, 4)"));
    QSqlQuery chunk(db);
    chunk.prepare(QStringLiteral("INSERT INTO backup_chunk (sha256, n, bytes) VALUES (?, 0, ?)"));
    QSqlQuery backup(db);
    backup.prepare(QStringLiteral(
        "INSERT INTO backup (taken_ms, machine_key, system_id, address, device_name, origin, application, "
        "app_version, dataset, sha256, change_state) VALUES (?, ?, ?, '', '', 'backup', 'Line', '1v0', "
        "'Base', "
        "?, 'changed')"));
    for (int n = 0; n < kBackups; ++n) {
        // The index padded with zeros to 64 digits gives each backup a distinct 64-character key
        // for the content, chunk and backup rows.
        const QString digest = QStringLiteral("%1").arg(n, 64, 10, QLatin1Char('0'));
        content.bindValue(0, digest);
        chunk.bindValue(0, digest);
        chunk.bindValue(1, QByteArray::number(n));
        const QString id = SystemId(n % kMachines);
        // n / kMachines is the night, 0 to 19, so each block of 5,000 backups is one day further
        // back from kNow.
        backup.bindValue(0, end - qint64(n / kMachines) * 24 * 3600 * 1000);
        backup.bindValue(1, id);
        backup.bindValue(2, id);
        backup.bindValue(3, digest);
        if (!content.exec() || !chunk.exec() || !backup.exec()) {
            // Reports the first of the three queries that holds an error, in the order they ran.
            error = store.ErrorText(content.lastError().isValid() ? content
                                    : chunk.lastError().isValid() ? chunk
                                                                  : backup);
            return false;
        }
    }
    return db.commit();
}

void FleetReport(benchmark::State& state)
{
    // The store and its million rows are built before the timed loop, so only the report itself is
    // measured.
    QTemporaryDir dir;
    CRecordStore store(CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite"))));
    QString error;
    if (!store.Open(error) || !FillJournal(store, error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const auto fleet = Fleet();

    qsizetype bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The report covers the 30 days before kNow, while the journal spans a year, so most
        // records fall outside the window.
        CFleetReportCollector collector(kNow, kNow.addDays(-30));
        for (const auto& machine : fleet)
            collector.AddMachine(*machine, true);
        collector.ReadRecords(store);
        const CFleetReport report = collector.Take();
        // A note from the collector means the records were not read as expected, so a time
        // measured past it would not be a real report's.
        if (!report.recordsNote.isEmpty()) {
            state.SkipWithError(qPrintable(report.recordsNote));
            return;
        }
        const QByteArray page = CFleetReportHtml::Write(report);
        // Only the last iteration's size is kept; every iteration writes the same page.
        bytes = page.size();
        seconds += double(clock.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["page_MB"] = double(bytes) / (1024 * 1024);
    state.counters["page_of_target"] = double(bytes) / kTargetBytes;
    // Mean seconds per iteration against the target; seconds also includes building the collector
    // and writing the page.
    state.counters["time_of_target"] = seconds / double(state.iterations()) / kTargetSeconds;
}
// Three iterations are fixed because each one reads a million records.
BENCHMARK(FleetReport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
