// Fleet operations against tovisim through tovictl's parallel runner and through the runner window, N
// sessions at once against one after another:
// - Update Firmware (CFirmwareCommand with the runner as its launcher) to 100 machines whose every reply
//   comes 10 ms late: 8 sessions at once / 1; the window also waits after each restart until the machine
//   answers with the new release (polled every 100 ms here);
// - a Poll of 1,000 machines: 32 sessions at once / 1; through tovictl's runner also with 10 ms per reply.
// While a runner works, a 1 ms timer on the same thread measures the longest gap between its ticks:
// the longest the event loop was kept from other work (`stall_ms`, the largest of the repetition).
// The window runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
// The benchmark moves itself into a network namespace of its own that holds nothing but loopback; the
// simulators serve 127.2.0.0/16 (poll), 127.3.0.0/16 (poll, 10 ms) and 127.4.0.0/16 (firmware, 10 ms)
// there. That needs root; without it the benchmark says so and measures nothing.

#include "../BenchFleet.h"
#include "../BenchPrivateNetwork.h"
#include "../BenchRatios.h"

#include "cli/CParallelRunner.h"
#include "machines/CMachine.h"
#include "machines/CMachineList.h"
#include "session/CFirmwareCommand.h"
#include "session/CPollCommand.h"
#include "session/CScriptedSessionPrompt.h"
#include "session/gui/CDlgRunSummary.h"
#include "session/gui/CDlgSocketTovi.h"
#include "session/gui/CRunnerWindowLauncher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <time.h>

namespace {

constexpr int kFirmwareMachines = 100;
constexpr int kPollMachines = 1000;
constexpr int kLatencyMs = 10;

using Fleet = BenchFleet;

struct Setup
{
    QTemporaryDir dir;
    QString firmware; // the file the firmware runs send
    Fleet* firmwareFleet = nullptr;
    Fleet* pollFleet = nullptr;
    Fleet* slowPollFleet = nullptr;
    // By benchmark, over all its repetitions: the longest stall, and the most CPU time between two ticks.
    std::map<std::string, double> worstStallMs;
    std::map<std::string, double> worstBusyMs;
};
Setup* setup = nullptr;

// The longest gap between the ticks of a 1 ms timer on this thread while it runs, and the most CPU time
// this thread spent between two ticks: the first is what an operator would feel, scheduling delays of a
// loaded machine included; the second is the runner's own work that kept the event loop from other work.
class StallMeter
{
public:
    StallMeter()
    {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, &tick, [this] { Mark(); });
    }
    void Start()
    {
        clock.start();
        last = 0;
        lastCpu = ThreadCpuNs();
        tick.start();
    }
    void Stop()
    {
        Mark();
        tick.stop();
    }
    double LongestMs() const { return double(longest) / 1e6; }
    double LongestCpuMs() const { return double(longestCpu) / 1e6; }

private:
    static qint64 ThreadCpuNs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    void Mark()
    {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = ThreadCpuNs();
        longest = std::max(longest, now - last);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    }

    QTimer tick;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 lastCpu = 0;
    qint64 longest = 0;
    qint64 longestCpu = 0;
};

// How many of the machines' last rows end well.
int Served(const CParallelRunner& runner, const CMachineList& machines, QStringView success)
{
    int served = 0;
    for (const CMachine* machine : machines) {
        const CParallelRunner::Row* row = runner.LastRow(machine);
        served += row && !row->failed && row->status == success ? 1 : 0;
    }
    return served;
}

void Report(benchmark::State& state, const char* what, const StallMeter& meter, int served)
{
    state.counters["served"] = served;
    state.counters["stall_ms"] = meter.LongestMs();
    state.counters["busy_ms"] = meter.LongestCpuMs();
    const std::string name = std::string(what) + ", " + std::to_string(state.range(0)) + " at once";
    setup->worstStallMs[name] = std::max(setup->worstStallMs[name], meter.LongestMs());
    setup->worstBusyMs[name] = std::max(setup->worstBusyMs[name], meter.LongestCpuMs());
}

// Update Firmware as the operator starts it: the file, then the Remote System details.
CommandOutcome UpdateFirmware(CSessionLauncher& runner, const CMachineList& machines)
{
    CScriptedSessionPrompt prompt;
    prompt.QueueOpenFile(setup->firmware);
    prompt.QueueRemoteSystem(CRemoteSystemAnswer{QStringLiteral("<multiple>"), QString()});
    QString folder;
    return CFirmwareCommand(prompt, runner).Run(machines, folder);
}

void BM_FirmwareFleet(benchmark::State& state)
{
    Fleet& fleet = *setup->firmwareFleet;
    if (!fleet.ready) {
        state.SkipWithError("tovisim did not start");
        return;
    }
    CParallelRunner runner;
    runner.SetJobs(int(state.range(0)));
    runner.SetPort(fleet.port);
    StallMeter meter;
    int served = 0;
    for (auto _ : state) {
        meter.Start();
        UpdateFirmware(runner, fleet.machines);
        meter.Stop();
        served = Served(runner, fleet.machines, u"Ok. Restarted.");
    }
    if (served != kFirmwareMachines)
        state.SkipWithError("a machine was not updated");
    Report(state, "firmware, 100 machines, 10 ms", meter, served);
}

void RunPoll(benchmark::State& state, Fleet& fleet, const char* what)
{
    if (!fleet.ready) {
        state.SkipWithError("tovisim did not start");
        return;
    }
    CParallelRunner runner;
    runner.SetJobs(int(state.range(0)));
    runner.SetPort(fleet.port);
    StallMeter meter;
    int served = 0;
    for (auto _ : state) {
        meter.Start();
        CPollCommand(runner).Run(fleet.machines);
        meter.Stop();
        served = Served(runner, fleet.machines, u"Up");
    }
    if (served != kPollMachines)
        state.SkipWithError("a machine was not polled");
    Report(state, what, meter, served);
}

void BM_Poll(benchmark::State& state)
{
    RunPoll(state, *setup->pollFleet, "poll, 1,000 machines");
}

void BM_PollLatency(benchmark::State& state)
{
    RunPoll(state, *setup->slowPollFleet, "poll, 1,000 machines, 10 ms");
}

// The runner window with N sessions at once, closed as soon as its run has ended (as the operator's "OK").
class WindowRun
{
public:
    WindowRun(int jobs, const Fleet& fleet)
    {
        launcher.SetParallelSessions(jobs);
        launcher.SetPort(fleet.port);
        CRestartProof::Timing proof;
        proof.waitMs = 30000;
        proof.firstPollMs = 100;
        proof.pollIntervalMs = 100;
        launcher.SetRestartProof(proof);
        // The run summary starts at once with the sessions measured; its choices are not kept.
        launcher.SetSettingsFile(settings.filePath(QStringLiteral("choices.ini")));
        launcher.SetSummaryPrompt([jobs](CDlgRunSummary& summary) {
            summary.SessionsBox()->setValue(jobs);
            return true;
        });
        launcher.SetWindowObserver([this](CDlgSocketTovi& window) {
            QObject::connect(&window.Fleet(), &CFleetRunner::finished, &window, &CDlgSocketTovi::accept,
                             Qt::QueuedConnection);
            QObject::connect(&window.Fleet(), &CFleetRunner::machineDone, &window,
                             [this](int done, int) { served = done; });
        });
    }

    QTemporaryDir settings;
    CRunnerWindowLauncher launcher;
    int served = 0;
};

void BM_WindowFirmware(benchmark::State& state)
{
    Fleet& fleet = *setup->firmwareFleet;
    if (!fleet.ready) {
        state.SkipWithError("tovisim did not start");
        return;
    }
    WindowRun run(int(state.range(0)), fleet);
    StallMeter meter;
    bool succeeded = true;
    for (auto _ : state) {
        meter.Start();
        succeeded = UpdateFirmware(run.launcher, fleet.machines) == CommandOutcome::Succeeded;
        meter.Stop();
    }
    if (!succeeded)
        state.SkipWithError("a machine was not updated or not back with the new release");
    Report(state, "window: firmware, 100 machines, 10 ms", meter, succeeded ? run.served : 0);
}

void BM_WindowPoll(benchmark::State& state)
{
    Fleet& fleet = *setup->pollFleet;
    if (!fleet.ready) {
        state.SkipWithError("tovisim did not start");
        return;
    }
    WindowRun run(int(state.range(0)), fleet);
    StallMeter meter;
    bool succeeded = true;
    for (auto _ : state) {
        meter.Start();
        succeeded = CPollCommand(run.launcher).Run(fleet.machines) == CommandOutcome::Succeeded;
        meter.Stop();
    }
    if (!succeeded)
        state.SkipWithError("a machine was not polled");
    Report(state, "window: poll, 1,000 machines", meter, succeeded ? run.served : 0);
}

// Repetitions interleaved at random (main adds the flag), so that both sides of a ratio meet the same
// load on this shared machine; the ratios are of medians.
BENCHMARK(BM_FirmwareFleet)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Poll)->ArgName("jobs")->Arg(1)->Arg(32)->Iterations(1)->Repetitions(9)->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_WindowFirmware)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowPoll)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(32)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollLatency)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(32)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A one-member tar archive whose member is named like the release.
QByteArray Tar(const QByteArray& name, const QByteArray& data)
{
    QByteArray header(512, '\0');
    header.replace(0, name.size(), name);
    header.replace(124, 11, QByteArray::number(data.size(), 8).rightJustified(11, '0'));
    header.replace(257, 6, QByteArray("ustar\0", 6));
    return header + data + QByteArray((512 - data.size() % 512) % 512 + 1024, '\0');
}

} // namespace

int main(int argc, char** argv)
{
    std::string reason;
    if (!EnterPrivateNetwork(reason)) {
        std::fprintf(stderr, "bench_fleet_ops: %s; nothing measured\n", reason.c_str());
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korvane Ltd"));
    QApplication::setApplicationName(QStringLiteral("bench_fleet_ops"));
    QStandardPaths::setTestModeEnabled(true); // nothing the window keeps lands in the home folder
    Setup state;
    setup = &state;
    state.firmware = QDir(state.dir.path()).filePath(QStringLiteral("CPU_5v3r1-R.tar"));
    QFile file(state.firmware);
    const QByteArray archive = Tar("CPU_5v3r1-R/rootfs.img", QByteArray(16 * 1024, 'f'));
    if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size()) {
        std::fprintf(stderr, "bench_fleet_ops: cannot write the firmware file\n");
        return 1;
    }
    file.close();
    const QString latency = QString::number(kLatencyMs);
    // Restarted machines answer again at once: the next repetition finds them all up.
    Fleet firmwareFleet(kFirmwareMachines, CIpAddress::FromOctets(127, 4, 0, 1), 27264,
                        {"--latency", latency, "--restart-seconds", "0", "--store",
                         QDir(state.dir.path()).filePath(QStringLiteral("store"))});
    Fleet pollFleet(kPollMachines, CIpAddress::FromOctets(127, 2, 0, 1), 27274, {});
    Fleet slowPollFleet(kPollMachines, CIpAddress::FromOctets(127, 3, 0, 1), 27284, {"--latency", latency});
    state.firmwareFleet = &firmwareFleet;
    state.pollFleet = &pollFleet;
    state.slowPollFleet = &slowPollFleet;
    // What runs once per process (first connections, first file reads) is done before the measures.
    {
        CParallelRunner warmUp;
        warmUp.SetPort(firmwareFleet.port);
        UpdateFirmware(warmUp, CMachineList{firmwareFleet.machines.first()});
        for (Fleet* fleet : {&pollFleet, &slowPollFleet}) {
            warmUp.SetPort(fleet->port);
            CPollCommand(warmUp).Run(CMachineList{fleet->machines.first()});
        }
        WindowRun window(1, pollFleet);
        CPollCommand(window.launcher).Run(CMachineList{pollFleet.machines.first()});
    }

    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    const int result = RatioMain(
        int(args.size()), args.data(),
        {{"BM_FirmwareFleet/jobs:1/iterations:1/repeats:5/real_time",
          "BM_FirmwareFleet/jobs:8/iterations:1/repeats:5/real_time",
          "firmware, 100 machines, 10 ms: 1 / 8 at once (target >= 6)"},
         {"BM_Poll/jobs:1/iterations:1/repeats:9/real_time",
          "BM_Poll/jobs:32/iterations:1/repeats:9/real_time", "poll, 1,000 machines: 1 / 32 at once"},
         {"BM_PollLatency/jobs:1/iterations:1/repeats:3/real_time",
          "BM_PollLatency/jobs:32/iterations:1/repeats:3/real_time",
          "poll, 1,000 machines, 10 ms: 1 / 32 at once"},
         {"BM_WindowFirmware/jobs:1/iterations:1/repeats:3/real_time",
          "BM_WindowFirmware/jobs:8/iterations:1/repeats:3/real_time",
          "window: firmware and proof, 100 machines, 10 ms: 1 / 8 (target >= 6)"},
         {"BM_WindowPoll/jobs:1/iterations:1/repeats:5/real_time",
          "BM_WindowPoll/jobs:32/iterations:1/repeats:5/real_time",
          "window: poll, 1,000 machines: 1 / 32 at once"}});
    std::printf("\nLongest event-loop stall over all repetitions, and the most CPU time between two ticks\n"
                "(target under 100 ms with 32 at once):\n");
    for (const auto& [name, stall] : state.worstStallMs)
        std::printf("  %-52s %6.1f ms  %6.1f ms\n", name.c_str(), stall, state.worstBusyMs[name]);
    return result;
}
