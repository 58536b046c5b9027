// The Compliance column over 10,000 rows: a baseline of eight rules (board, application, address ranges and
// system IDs; the first that matches applies) against a fleet where 57 % or 86 % of the machines differ. A
// refresh rewrites the column of every row and repaints the list, as loading or switching a baseline does;
// it is compared with the bare checks of the same machines, and the status bar's count is timed too.
// Target: a refresh under 50 ms.

#include "bench/BenchRatios.h"
#include "machines/CBaseline.h"
#include "machines/CMachine.h"
#include "machines/gui/CMachinesListCtrl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSet>

#include <memory>

namespace {

constexpr int kRows = 10000;

QString BaselineText(const char* pressVersion)
{
    return QStringLiteral(
               "<BASELINE>\n"
               " <RULE NAME=\"Benches\"><MATCH SYSTEMIDS=\"00:1B:5C:00:00:07 00:1B:5C:00:00:08\"/>"
               "<WANTS APPLICATION=\"Bench\"/></RULE>\n"
               " <RULE NAME=\"Spares\"><MATCH ADDRESSES=\"10.9.0.0/16 10.8.1.10-10.8.1.99\"/></RULE>\n"
               " <RULE NAME=\"K101\"><MATCH BOARD=\"K101\"/><WANTS FIRMWARE=\"4v2r0\"/></RULE>\n"
               " <RULE NAME=\"Mixers\"><MATCH APPLICATION=\"Mixer\"/><WANTS FIRMWARE=\"5v3r1-R\" "
               "APPVERSION=\"1.4\"/></RULE>\n"
               " <RULE NAME=\"Packers\"><MATCH APPLICATION=\"Packer\"/><WANTS FIRMWARE=\"5v3r1-R\" "
               "APPVERSION=\"3.1\" DATASET=\"Line2\"/></RULE>\n"
               " <RULE NAME=\"Presses\"><MATCH BOARD=\"K202 K303 CONTROLLER\" APPLICATION=\"Press\"/>"
               "<WANTS FIRMWARE=\"5v3r1-R\" IOFIRMWARE=\"HW 1.2 SW 3.4\" APPLICATION=\"Press\" "
               "APPVERSION=\"%1\" DATASET=\"Line2\"/></RULE>\n"
               " <RULE NAME=\"RPI\"><MATCH BOARD=\"RPI\"/><WANTS FIRMWARE=\"2v0r1\"/></RULE>\n"
               " <RULE NAME=\"Others\"><WANTS FIRMWARE=\"5v3r1-R\"/></RULE>\n"
               "</BASELINE>\n")
        .arg(QLatin1String(pressVersion));
}

void Fill(CMachine& machine, int i)
{
    static const char* const apps[] = {"Press", "Press", "Press", "Mixer", "Packer", "Press"};
    machine.hostName = QString::asprintf("press-%05d", i);
    machine.systemId =
        QString::asprintf("00:1A:2B:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
    machine.config = QLatin1String(apps[i % 6]) + QStringLiteral(".zlk");
    machine.appVersion = i % 3 == 0 ? QStringLiteral("1.9") : QStringLiteral("2.0");
    machine.setup = QStringLiteral("Line2");
    machine.port = 1;
    machine.fwMajor = 5;
    machine.fwMinor = i % 7 == 0 ? 2 : 3;
    machine.fwRelease = 1;
    machine.fwSuffix = QStringLiteral("R");
    machine.ioFirmware = QStringLiteral("HW 1.2 SW 3.4");
    machine.boardModel = i % 10 == 0 ? CMachine::BoardK202 : CMachine::BoardNone;
    machine.answerState = CMachine::AnswerAnswered;
}

struct Fleet
{
    Fleet()
    {
        QString error;
        if (!first.Parse(QStringLiteral("first.xml"), BaselineText("2.0"), error) ||
            !second.Parse(QStringLiteral("second.xml"), BaselineText("1.9"), error))
            qFatal("%s", qPrintable(error));
        list.Create(QString(), {}, {}, {}, false);
        for (int i = 0; i < kRows; ++i) {
            CMachine& machine = list.Machines().Create(
                CIpAddress::FromOctets(10, 1 + i / 65536, (i >> 8) & 0xFF, i & 0xFF), false);
            Fill(machine, i);
            list.Machines().Reindex(machine);
            list.ShowRecord(&machine);
        }
        list.resize(1800, 700);
        list.show();
        QApplication::processEvents();
    }

    CBaseline first;
    CBaseline second;
    CMachinesListCtrl list;
};

// Made once the application exists, and gone before it ends.
std::unique_ptr<Fleet> fleetOfTheRun;

Fleet& TheFleet()
{
    if (!fleetOfTheRun)
        fleetOfTheRun = std::make_unique<Fleet>();
    return *fleetOfTheRun;
}

// Loading a baseline: the column of every row rewritten (every text changes between the two baselines'
// verdicts on a third of the machines) and the list repainted.
void BM_ComplianceColumnRefresh(benchmark::State& state)
{
    Fleet& fleet = TheFleet();
    bool flip = false;
    for (auto _ : state) {
        fleet.list.SetBaseline(flip ? &fleet.second : &fleet.first);
        fleet.list.repaint();
        flip = !flip;
    }
    state.counters["non-compliant rows"] = double(fleet.list.NonCompliantRows().size());
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The same checks without a list: the baseline's own share of a refresh.
void BM_ComplianceChecks(benchmark::State& state)
{
    Fleet& fleet = TheFleet();
    bool flip = false;
    for (auto _ : state) {
        const CBaseline& baseline = flip ? fleet.second : fleet.first;
        qsizetype length = 0;
        for (const CMachineMap::Item& item : fleet.list.Machines())
            length += baseline.Check(*item.record).Text().size();
        benchmark::DoNotOptimize(length);
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The status bar's count of the machines that differ, done once a second.
void BM_ComplianceCount(benchmark::State& state)
{
    Fleet& fleet = TheFleet();
    for (auto _ : state) {
        QSet<QString> differ;
        for (const CMachineMap::Item& item : fleet.list.Machines()) {
            if (fleet.first.Check(*item.record).Differs())
                differ.insert(item.record->systemId);
        }
        benchmark::DoNotOptimize(differ.size());
    }
}

BENCHMARK(BM_ComplianceColumnRefresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_ComplianceChecks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_ComplianceCount)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Targets: BM_ComplianceColumnRefresh under 50 ms; the list's share shown by the ratio.
    const int status = RatioMain(argc, argv,
                                 {{"BM_ComplianceColumnRefresh/repeats:5", "BM_ComplianceChecks/repeats:5",
                                   "column refresh, 10,000 rows / the bare checks"}});
    fleetOfTheRun.reset();
    return status;
}
