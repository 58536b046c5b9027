// A fleet of 5,000 simulated machines answering one discovery query on the loopback interface, with
// the ports as parameters: how many replies arrive, and the time from the query to the last reply
// processed, beside the same drain that only reads the datagrams.

#include "discovery/BroadcastText.h"
#include "discovery/CBroadcastSender.h"
#include "discovery/CDiscoveryListener.h"
#include "discovery/CDiscoveryMapList.h"
#include "platform/CNetworkInterfaces.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kMachines = 5000;
constexpr uint32_t kLoopback = 0x7F000001u;
constexpr int kQuietMs = 500; // the fleet is done when nothing arrived for this long

uint16_t FreePort()
{
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// One tovisim with 5,000 machines at 127.1.0.1 and up, and a listener on lo.
struct Fleet
{
    Fleet()
    {
        queryPort = FreePort();
        replyPort = FreePort();
        sim.start(QStringLiteral(TOVISIM_PATH),
                  {"--count", QString::number(kMachines), "--first-address", "127.1.0.1", "--bind",
                   "127.0.0.1", "--query-port", QString::number(queryPort), "--reply-port",
                   QString::number(replyPort), "--quit-after", "600", "--session-port", "0"});
        ready = sim.waitForReadyRead(10000);
        CAdapter lo;
        lo.index = int(if_nametoindex("lo"));
        listener = std::make_unique<CDiscoveryListener>(replyPort);
        ready = ready && listener->Open(&lo);
    }
    ~Fleet()
    {
        sim.kill();
        sim.waitForFinished();
    }

    void Query()
    {
        CBroadcastSender sender(queryPort);
        sender.SetDestination(kLoopback);
        sender.SetRowSource([](std::vector<CInterfaceRow>& rows, int*) {
            rows = {{QStringLiteral("bench0"), 1, kLoopback, 0xFF000000u, true, true, false}};
            return true;
        });
        BroadcastText(u"Tovi:KnockKnock", nullptr, &sender);
    }

    bool Wait(int ms)
    {
        pollfd pfd{listener->Socket()->Handle(), POLLIN, 0};
        return ::poll(&pfd, 1, ms) > 0;
    }

    uint16_t queryPort = 0;
    uint16_t replyPort = 0;
    QProcess sim;
    std::unique_ptr<CDiscoveryListener> listener;
    bool ready = false;
};

Fleet& TheFleet()
{
    static Fleet fleet;
    return fleet;
}

// Collects with a drain whenever data is waiting; `process` chooses the full drain (decode, parse,
// ApplyReply) or reading alone.
void Collect(benchmark::State& state, bool process)
{
    Fleet& fleet = TheFleet();
    if (!fleet.ready) {
        state.SkipWithError("tovisim or the listener did not start");
        return;
    }
    double arrived = 0;
    for (auto _ : state) {
        CDiscoveryMapList local;
        QElapsedTimer clock;
        clock.start();
        fleet.Query();
        int count = 0;
        qint64 lastNs = 0;
        while (count < kMachines && fleet.Wait(kQuietMs)) {
            int before = count;
            if (process) {
                count += fleet.listener->Drain(local, nullptr, nullptr);
            } else {
                char buffer[1024];
                uint32_t from = 0;
                while (fleet.listener->Socket()->ReceiveFrom(buffer, sizeof buffer, from) > 0)
                    ++count;
            }
            if (count > before)
                lastNs = clock.nsecsElapsed();
        }
        state.SetIterationTime(double(lastNs) / 1e9);
        arrived += count;
        fleet.listener->Socket()->Drain();
    }
    state.counters["arrived"] = benchmark::Counter(arrived, benchmark::Counter::kAvgIterations);
    state.counters["rcvbuf"] = fleet.listener->ReceiveBufferSize();
}

void BM_DiscoveryDrainAndApply(benchmark::State& state)
{
    Collect(state, true);
}

void BM_DiscoveryDrainOnly(benchmark::State& state)
{
    Collect(state, false);
}

// The main window drains every 300 ms: the whole burst must wait in the receive buffer. The argument
// is the receive buffer asked for; 212,992 bytes is the limit a stock Linux grants without privilege.
void BM_DiscoveryBurstThenOneDrain(benchmark::State& state)
{
    Fleet& fleet = TheFleet();
    if (!fleet.ready) {
        state.SkipWithError("tovisim or the listener did not start");
        return;
    }
    fleet.listener->Socket()->SetReceiveBuffer(int(state.range(0)));
    double arrived = 0;
    for (auto _ : state) {
        CDiscoveryMapList local;
        fleet.Query();
        QThread::msleep(300);
        QElapsedTimer clock;
        clock.start();
        arrived += fleet.listener->Drain(local, nullptr, nullptr);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        while (fleet.Wait(kQuietMs))
            fleet.listener->Socket()->Drain();
    }
    state.counters["arrived"] = benchmark::Counter(arrived, benchmark::Counter::kAvgIterations);
    state.counters["rcvbuf"] = fleet.listener->ReceiveBufferSize();
    fleet.listener->Socket()->SetReceiveBuffer(CDiscoveryListener::kReceiveBufferRequest);
}

} // namespace

BENCHMARK(BM_DiscoveryDrainAndApply)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscoveryDrainOnly)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscoveryBurstThenOneDrain)
    ->Arg(CDiscoveryListener::kReceiveBufferRequest)
    ->Arg(212992)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
