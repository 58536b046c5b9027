// Poll of 1,000 machines over the session protocol on loopback, one after the other: the session
// (CSocketTovi in a local event loop, with the reply parsed into the machine record) against a
// minimal blocking client that only connects, sends the info request and reads the reply. Both talk
// to the same minimal server thread, which answers every info request with a generated machine's
// document, so that the figure is the client side's alone (bench_sessions measures against tovisim).
// Needs no root and no namespace.

#include <benchmark/benchmark.h>

#include "../BenchBlockingIo.h"

#include "machines/CMachine.h"
#include "machines/CMachineList.h"
#include "session/CSessionRunner.h"
#include "session/CSocketTovi.h"
#include "sim/CSimMachine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kMachines = 1000;

void PutWord(char* data, int index, quint16 value)
{
    data[2 * index] = char(value >> 8);
    data[2 * index + 1] = char(value & 0xFF);
}

// Answers info requests on 127.0.0.1, one connection at a time, until stopped.
class InfoServer
{
public:
    InfoServer()
    {
        document = CSimMachine::Generated(0, CIpAddress::FromOctets(198, 18, 1, 1)).ReplyText(false).toUtf8();
        document.append('\0');
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 128);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread = std::thread([this] { Serve(); });
    }

    ~InfoServer()
    {
        stopping = true;
        ::shutdown(listener, SHUT_RDWR);
        thread.join();
        ::close(listener);
    }

    quint16 port = 0;

private:
    void Serve()
    {
        while (!stopping) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            const int on = 1;
            ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            char header[8];
            while (ReadFull(connection, header, sizeof header)) {
                const int payload = int(Word(header, 2)) - 8;
                std::string skip(size_t(std::max(payload, 0)), '\0');
                if (payload > 0 && !ReadFull(connection, skip.data(), skip.size()))
                    break;
                std::string reply(8, '\0');
                PutWord(reply.data(), 0, Word(header, 0));
                PutWord(reply.data(), 1, 1);
                PutWord(reply.data(), 2, quint16(8 + document.size()));
                reply.append(document.constData(), size_t(document.size()));
                if (!WriteFull(connection, reply.data(), reply.size()))
                    break;
            }
            ::close(connection);
        }
    }

    QByteArray document;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

InfoServer* server = nullptr;

// Runs the session as the loop runner does (a local event loop, the check timer), but over a queue that keeps
// every record: the loop runner serves each address once, and all the machines here share 127.0.0.1.
class BenchRunner : public CSessionRunner
{
public:
    // Polls the machines; the number of rows that ended "Up".
    int Poll(const CMachineList& machines)
    {
        up = 0;
        CSocketTovi session(*this);
        session.SetPort(server->port);
        session.SetOperation(SessionOperation::Poll);
        session.Enqueue(machines);
        QEventLoop loop;
        QTimer timer;
        timer.setInterval(SessionTimeouts().checkPeriod);
        QObject::connect(&timer, &QTimer::timeout, &session, [&session] { session.CheckTimeout(); });
        QObject::connect(&session, &CSocketTovi::finished, &loop, &QEventLoop::quit);
        session.ConnectNext(0);
        if (!session.IsFinished()) {
            timer.start();
            loop.exec();
        }
        return up;
    }

    void SetStatus(const CMachine*, const QString& text) override
    {
        if (text == QLatin1String("Up"))
            ++up;
    }
    void SetFailureStatus(const CMachine*, const QString&) override {}
    void AddProgress(int) override {}
    void CompleteProgress() override {}

private:
    int up = 0;
};

void BM_SessionPoll(benchmark::State& state)
{
    std::deque<CMachine> records;
    CMachineList machines;
    for (int i = 0; i < kMachines; ++i) {
        records.emplace_back(CIpAddress::FromOctets(127, 0, 0, 1), false);
        machines.append(&records.back());
    }
    BenchRunner runner;
    for (auto _ : state) {
        if (runner.Poll(machines) != kMachines) {
            state.SkipWithError("a machine was not polled");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMachines);
}

void BM_MinimalClient(benchmark::State& state)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server->port);
    quint16 sequence = 0;
    char buffer[16384];
    for (auto _ : state) {
        for (int i = 0; i < kMachines; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                state.SkipWithError("connect failed");
                ::close(fd);
                return;
            }
            char request[8];
            PutWord(request, 0, ++sequence);
            PutWord(request, 1, 29);
            PutWord(request, 2, 8);
            PutWord(request, 3, 0);
            bool ok = WriteFull(fd, request, sizeof request) && ReadFull(fd, buffer, 8);
            const int length = ok ? Word(buffer, 2) : 0;
            ok = ok && length >= 8 && length <= int(sizeof buffer) &&
                 ReadFull(fd, buffer + 8, size_t(length - 8));
            ::close(fd);
            if (!ok) {
                state.SkipWithError("reply not read");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kMachines);
}

// Repetitions interleaved at random, so that both cases meet the same load; the ratio is of medians.
BENCHMARK(BM_SessionPoll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(15);
BENCHMARK(BM_MinimalClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(15);

class MedianReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
                cpuMedians[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
    std::map<std::string, double> cpuMedians; // the client thread's CPU time (the server's not counted)
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InfoServer infoServer;
    server = &infoServer;
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double session = reporter.medians["BM_SessionPoll"];
    const double client = reporter.medians["BM_MinimalClient"];
    if (session > 0 && client > 0)
        std::printf("\nRatio (same run, medians): session / minimal client (1,000 polls)  %.2f\n",
                    session / client);
    const double sessionCpu = reporter.cpuMedians["BM_SessionPoll"];
    const double clientCpu = reporter.cpuMedians["BM_MinimalClient"];
    if (sessionCpu > 0 && clientCpu > 0)
        std::printf("CPU time of the client thread (medians): %.1f ms / %.1f ms = %.2f\n", sessionCpu,
                    clientCpu, sessionCpu / clientCpu);
    benchmark::Shutdown();
    return 0;
}
