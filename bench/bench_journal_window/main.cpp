// The Operations Journal window's table on a large journal: what opening the window (or Refresh) costs, the
// newest 5,000 records and the count of all, on a journal of 10,000 and of 1,000,000 records; and a column
// filter, which the store answers by reading every record. Targets: the page of a 1,000,000-record journal
// at most 3 times that of a 10,000-record one; a filter over 1,000,000 records under 2 s.

#include "bench/BenchRatios.h"
#include "records/CJournalTableModel.h"
#include "records/CRecordStore.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// A journal of `count` polls and firmware updates of 2,000 machines over a year, one file in ten records.
struct Journal
{
    explicit Journal(int count)
    {
        config = CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite")));
        CRecordStore store(config);
        QString error;
        if (!store.Open(error))
            qFatal("%s", qPrintable(error));
        QSqlDatabase db = store.Database();
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO journal (id, started_ms, duration_ms, operator, "
                                      "workstation, program, version, operation, "
                                      "system_id, address, device_name, parameters, outcome, status_text) "
                                      "VALUES (?, ?, ?, 'ops', 'desk-1', "
                                      "'toviconf', '0.1.0', ?, ?, ?, ?, '{\"port\":38254}', ?, ?)"));
        QSqlQuery file(db);
        file.prepare(
            QStringLiteral("INSERT INTO journal_file (journal_id, direction, name, sha256) VALUES (?, "
                           "'sent', 'CPU_5v3r1-R.tar', ?)"));
        const qint64 start = 1'750'000'000'000;
        for (int i = 1; i <= count; ++i) {
            const int machine = i % 2000;
            const bool firmware = i % 10 == 0;
            insert.addBindValue(i);
            insert.addBindValue(start + qint64(i) * 31'536'000'000 / count);
            insert.addBindValue(1200 + i % 3000);
            insert.addBindValue(firmware ? QStringLiteral("firmware") : QStringLiteral("poll"));
            insert.addBindValue(QStringLiteral("00:50:C2:00:%1").arg(machine, 5, 16, QLatin1Char('0')));
            insert.addBindValue(QStringLiteral("198.18.%1.%2").arg(machine / 250).arg(machine % 250 + 1));
            insert.addBindValue(QStringLiteral("tovi-%1").arg(machine, 4, 10, QLatin1Char('0')));
            insert.addBindValue(i % 97 == 0 ? QStringLiteral("failed") : QStringLiteral("ok"));
            insert.addBindValue(i % 97 == 0 ? QStringLiteral("Error 10060") : QStringLiteral("Up"));
            if (!insert.exec())
                qFatal("insert failed");
            if (firmware) {
                file.addBindValue(i);
                file.addBindValue(QString(64, u'a'));
                if (!file.exec())
                    qFatal("insert failed");
            }
        }
        db.commit();
    }

    QTemporaryDir dir;
    CRecordsConfig config;
};

Journal& JournalOf(int count)
{
    static std::map<int, std::unique_ptr<Journal>> journals;
    std::unique_ptr<Journal>& journal = journals[count];
    if (!journal)
        journal = std::make_unique<Journal>(count);
    return *journal;
}

void Reload(benchmark::State& state, const QString& deviceFilter)
{
    Journal& journal = JournalOf(int(state.range(0)));
    CJournalTableModel model;
    QString error;
    if (!model.Open(journal.config, error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    model.SetFilterText(CJournalTableModel::ColDevice, deviceFilter);
    for (auto _ : state) {
        if (!model.Reload(error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    state.counters["rows"] = model.RowCount();
    state.counters["matching"] = double(model.MatchingCount());
}

// Opening the window: the newest 5,000 records with their files, and how many there are.
void BM_NewestPage(benchmark::State& state)
{
    Reload(state, QString());
}

// A filter typed under Device ID: one machine's records, found by reading the whole journal.
void BM_DeviceFilter(benchmark::State& state)
{
    Reload(state, QStringLiteral("TOVI-0042"));
}

BENCHMARK(BM_NewestPage)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DeviceFilter)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return RatioMain(argc, argv,
                     {{"BM_NewestPage/1000000/min_time:1.000", "BM_NewestPage/10000/min_time:1.000",
                       "window page: 1,000,000 / 10,000 records"}});
}
