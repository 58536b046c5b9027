// The main window under a flood of discovery datagrams, on a private network the benchmark makes: the
// window runs in a desk namespace with its own adapters and sender, a tovisim fleet of 5,000 machines in a
// plant namespace, and a flooding thread in the plant sends valid replies as fast as it can for a bounded
// time and count. An event-loop probe (a 5 ms timer) records the longest gap between its ticks: the
// longest time the window could not react. Reported: the stall while the fleet's start-up burst arrives
// and how many of its machines are shown, the stall under the flood and the flood's rate, and the stall
// and the machines shown when the operator presses F5 during a flood.
// Needs root (namespaces); skips with the reason otherwise.

#include "PrivateNetwork.h"
#include "app/CtoviconfDlg.h"
#include "machines/gui/CMachinesListCtrl.h"
#include "platform/CScriptedPrompt.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kFleet = 5000;
constexpr int kFloodMs = 3000;          // the flood stops after this long
constexpr int kFloodMax = 2000000;      // or after this many datagrams
constexpr int kFloodMachines = 200;     // distinct machines the flood claims to be
constexpr int kQuietMs = 1000;          // a burst is over when no row came for this long
constexpr uint32_t kDesk = 0xC6120001u; // 198.18.0.1
constexpr uint16_t kReplyPort = 38256;

// Moves the calling thread into a named network namespace; false when it cannot.
bool EnterNamespace(const QString& name)
{
    const int fd = ::open(QByteArray("/var/run/netns/" + name.toUtf8()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

// Runs the event loop while `probe` measures the longest gap between its ticks.
struct StallProbe
{
    StallProbe()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { longest = std::max(longest, clock.restart()); });
    }
    void Start()
    {
        longest = 0;
        clock.start();
        timer.start();
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
};

int FleetRowsShown(CMachinesListCtrl& list)
{
    int shown = 0;
    for (int row = 0; row < list.RowCount(); ++row) {
        const uint32_t address = list.RecordAt<CMachine>(row)->address.Value();
        if ((address & 0xFFFFE000u) == 0xC6122000u) // 198.18.32.0/19
            ++shown;
    }
    return shown;
}

// Processes events until no new fleet row came for kQuietMs (or 30 s passed). The rows are counted every
// 100 ms only: counting is work on the window's thread and would show up as a stall of its own.
int WaitForFleet(CMachinesListCtrl& list)
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer sinceCount;
    sinceCount.start();
    int shown = FleetRowsShown(list);
    while (quiet.elapsed() < kQuietMs && total.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (sinceCount.elapsed() < 100)
            continue;
        sinceCount.restart();
        const int now = FleetRowsShown(list);
        if (now != shown)
            quiet.restart();
        shown = now;
    }
    return shown;
}

void Flood(const QString& plant, std::atomic<bool>& stop, std::atomic<int>& sent)
{
    if (!EnterNamespace(plant))
        return;
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kReplyPort);
    to.sin_addr.s_addr = htonl(kDesk);
    std::vector<QByteArray> datagrams;
    for (int i = 0; i < kFloodMachines; ++i) {
        const QByteArray n = QByteArray::number(i);
        datagrams.push_back("<TOVI><HOSTNAME>flood-" + n +
                            "</HOSTNAME><CONFIG>Flood.zlk</CONFIG><IF1><IP>198.18.200." +
                            QByteArray::number(i % 250 + 1) + "</IP></IF1><IF>1</IF><MAC>FL:00:00:00:" + n +
                            "</MAC><VERSION>5v0r7-B</VERSION></TOVI>");
    }
    QElapsedTimer clock;
    clock.start();
    int count = 0;
    while (!stop && count < kFloodMax && clock.elapsed() < kFloodMs) {
        const QByteArray& d = datagrams[size_t(count % kFloodMachines)];
        if (::sendto(s, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
            ++count;
    }
    sent = count;
    ::close(s);
}

void BM_MainWindowUnderFlood(benchmark::State& state)
{
    PrivateNetwork network;
    QString reason;
    if (!network.Create(reason)) {
        state.SkipWithError(reason.toUtf8().constData());
        return;
    }
    // The fleet's 5,000 addresses are local to the plant.
    if (Execute(network.ip, {"-n", network.plant, "route", "add", "local", "198.18.32.0/19", "dev", "lo"})
            .exitCode != 0) {
        state.SkipWithError("cannot route the fleet's addresses");
        return;
    }
    QProcess sim;
    sim.start(network.ip, network.In(network.plant, QStringLiteral(TOVISIM_PATH),
                                     {"--count", QString::number(kFleet), "--first-address", "198.18.32.1",
                                      "--quit-after", "120"}));
    if (!sim.waitForReadyRead(10000)) {
        state.SkipWithError("tovisim did not start");
        return;
    }
    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (!EnterNamespace(network.desk)) {
        state.SkipWithError("cannot enter the desk namespace");
        return;
    }

    QTemporaryDir work;
    QFile ini(work.filePath(QStringLiteral("toviconf.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[misc]\r\nname=Toviconf\r\nadapter=0\r\n");
    ini.close();
    CScriptedPrompt prompt;
    CtoviconfDlg::Environment env;
    env.settingsFolder = work.filePath(QStringLiteral("settings"));
    env.iniPath = ini.fileName();
    env.prompt = &prompt;

    for (auto _ : state) {
        CtoviconfDlg window(env);
        if (!window.Create()) {
            state.SkipWithError("the main window did not start");
            break;
        }
        StallProbe probe;
        window.Initialise(); // the start-up query: the fleet answers in one burst
        window.resize(1280, 700);
        window.show();
        probe.Start();
        const int burstShown = WaitForFleet(*window.LocalList());
        const qint64 burstStall = probe.longest;

        // The flood alone, then the flood with the operator pressing F5 at its start: the fleet answers
        // into the flood. The second stall includes the refresh itself (it empties the local list).
        qint64 floodStall = 0;
        qint64 refreshStall = 0;
        int sent = 0;
        for (const bool refresh : {false, true}) {
            std::atomic<bool> stop{false};
            std::atomic<int> floodSent{0};
            probe.Start();
            std::thread flooder(Flood, network.plant, std::ref(stop), std::ref(floodSent));
            QElapsedTimer clock;
            clock.start();
            bool refreshed = !refresh;
            while (clock.elapsed() < kFloodMs + 200) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                if (!refreshed && clock.elapsed() > 200) {
                    window.RefreshLocal();
                    refreshed = true;
                }
            }
            stop = true;
            flooder.join();
            (refresh ? refreshStall : floodStall) = probe.longest;
            sent = std::max(sent, int(floodSent));
        }
        const int floodShown = WaitForFleet(*window.LocalList());
        state.SetIterationTime(double(floodStall) / 1000.0);

        state.counters["burst_shown"] = burstShown;
        state.counters["burst_stall_ms"] = double(burstStall);
        state.counters["flood_stall_ms"] = double(floodStall);
        state.counters["flood_per_s"] = double(sent) * 1000.0 / double(kFloodMs);
        state.counters["f5_in_flood_stall_ms"] = double(refreshStall);
        state.counters["f5_in_flood_shown"] = floodShown;
        window.close();
    }
    if (home >= 0) {
        ::setns(home, CLONE_NEWNET);
        ::close(home);
    }
    sim.kill();
    sim.waitForFinished();
}

} // namespace

BENCHMARK(BM_MainWindowUnderFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korvane Ltd"));
    QApplication::setApplicationName(QStringLiteral("bench_flood"));
    QStandardPaths::setTestModeEnabled(true); // the window's default folders stay out of the home folder
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
