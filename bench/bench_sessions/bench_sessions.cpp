// Poll for Details over 1,000 tovisim machines, one after the other: the session (CSocketTovi run by the
// loop runner, as tovictl runs it) against a minimal client that only connects, sends the info request
// and reads the reply with blocking calls.
//
// The benchmark moves itself into a network namespace of its own, which holds nothing but loopback, so
// one tovisim listener can serve 1,000 addresses of 127.2.0.0/16 without any traffic leaving it. That
// needs root; without it the benchmark says so and measures nothing.

#include "../BenchPrivateNetwork.h"
#include "../BenchRatios.h"
#include "machines/CMachine.h"
#include "session/CPollCommand.h"
#include "session/CSessionLoopRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMachines = 1000;
constexpr uint16_t kSessionPort = 38254;
constexpr CIpAddress kFirst = CIpAddress::FromOctets(127, 2, 0, 1);

struct Fleet
{
    QProcess sim;
    std::vector<std::unique_ptr<CMachine>> records;
    CMachineList machines;
    bool ready = false;

    Fleet()
    {
        sim.start(QStringLiteral(TOVISIM_PATH),
                  {"--count", QString::number(kMachines), "--first-address", kFirst.ToText(), "--bind",
                   "0.0.0.0", "--session-port", QString::number(kSessionPort), "--quit-after", "900",
                   "--quiet"});
        ready = sim.waitForReadyRead(10000) && sim.readLine().startsWith("tovisim: ");
        // The simulator logs every request; its output is read away so that it never blocks on a full pipe.
        QObject::connect(&sim, &QProcess::readyReadStandardOutput, &sim,
                         [this] { sim.readAllStandardOutput(); });
        for (int n = 0; n < kMachines; ++n) {
            records.push_back(std::make_unique<CMachine>(CIpAddress(kFirst.Value() + uint32_t(n)), false));
            machines.append(records.back().get());
        }
    }
    ~Fleet()
    {
        sim.kill();
        sim.waitForFinished();
    }
};

Fleet* fleet = nullptr;

bool ReadExactly(int s, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(s, data, size, 0);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Connect, send the info request, read the whole reply, close.
bool MinimalInfo(CIpAddress address, uint16_t sequence)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kSessionPort);
    to.sin_addr.s_addr = htonl(address.Value());
    const unsigned char request[8] = {uint8_t(sequence >> 8), uint8_t(sequence), 0, 29, 0, 8, 0, 0};
    char reply[4096];
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
              ::send(s, request, sizeof request, MSG_NOSIGNAL) == ssize_t(sizeof request) &&
              ReadExactly(s, reply, 8);
    if (ok) {
        const int length = (uint8_t(reply[4]) << 8) | uint8_t(reply[5]);
        ok = length >= 8 && length <= int(sizeof reply) && ReadExactly(s, reply + 8, size_t(length - 8));
    }
    ::close(s);
    return ok;
}

void BM_MinimalClient(benchmark::State& state)
{
    if (!fleet->ready) {
        state.SkipWithError("tovisim did not start");
        return;
    }
    int answered = 0;
    uint16_t sequence = 0;
    for (auto _ : state) {
        answered = 0;
        for (const CMachine* machine : fleet->machines)
            answered += MinimalInfo(machine->address, ++sequence) ? 1 : 0;
    }
    state.counters["answered"] = answered;
}

void BM_SessionPoll(benchmark::State& state)
{
    if (!fleet->ready) {
        state.SkipWithError("tovisim did not start");
        return;
    }
    CSessionLoopRunner runner;
    runner.SetPort(kSessionPort);
    // Where the time goes: from "Connecting" to "Up" (connect, request, reply, parse), and from "Up" to
    // the next machine's "Connecting" (closing and moving on).
    QElapsedTimer clock;
    clock.start();
    qint64 mark = 0;
    qint64 exchangeNs = 0;
    qint64 betweenNs = 0;
    runner.SetStatusObserver([&](const CSessionLoopRunner::Row& row) {
        const qint64 now = clock.nsecsElapsed();
        (row.status == u"Up" ? exchangeNs : betweenNs) += now - mark;
        mark = now;
    });
    CPollCommand poll(runner);
    int up = 0;
    for (auto _ : state) {
        runner.ClearRows();
        mark = clock.nsecsElapsed();
        poll.Run(fleet->machines);
        up = 0;
        for (const CSessionLoopRunner::Row& row : runner.Rows())
            up += row.status == u"Up" ? 1 : 0;
    }
    state.counters["up"] = up;
    const double sessions = double(state.iterations()) * kMachines;
    state.counters["exchange_us"] = double(exchangeNs) / sessions / 1000;
    state.counters["between_us"] = double(betweenNs) / sessions / 1000;
}

} // namespace

// Repetitions interleaved at random, so that both cases meet the same load; the ratio is of medians.
BENCHMARK(BM_MinimalClient)->Iterations(3)->Repetitions(9)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionPoll)->Iterations(3)->Repetitions(9)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    std::string reason;
    if (!EnterPrivateNetwork(reason)) {
        std::fprintf(stderr, "bench_sessions: %s; nothing measured\n", reason.c_str());
        return 0;
    }
    QCoreApplication app(argc, argv);
    Fleet running;
    fleet = &running;
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    return RatioMain(int(args.size()), args.data(),
                     {{"BM_SessionPoll/iterations:3/repeats:9/real_time",
                       "BM_MinimalClient/iterations:3/repeats:9/real_time",
                       "session poll / minimal client, medians (target <= 1.25)"}});
}
