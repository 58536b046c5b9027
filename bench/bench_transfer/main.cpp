// Moving files over the session protocol on loopback, against tovisim:
// - an 8 MiB upload and an 8 MiB download through CSocketTovi (connect, info, login, then the
//   transfer, with every chunk's reply awaited), beside a minimal blocking stop-and-wait client that
//   does the same exchange with the same 4,000-byte chunks; the session's download is also set beside
//   the minimal client's written as the session writes it (temporary file, sync, rename);
// - tovictl firmware over 100 simulated machines with --jobs 1 and --jobs 8.
// Every ratio is of the same run; the transfer ratios are of throughput (the minimal client's time over
// the session's), so 1 means the session is as fast.

#include "../BenchBlockingIo.h"
#include "../BenchRatios.h"

#include "machines/CMachine.h"
#include "machines/CMachineList.h"
#include "session/CSessionJob.h"
#include "session/CSessionLoopRunner.h"
#include "session/CSocketTovi.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The size of both 8 MiB files, and the byte count each iteration is credited with: 8 × 1024 ×
// 1024 = 8,388,608.
constexpr qint64 kFileSize = 8 * 1024 * 1024;
// The minimal client's upload chunk. 8,388,608 bytes make 2,097 full chunks, one chunk of 608
// bytes and a closing empty one, and each awaits its reply.
constexpr int kChunk = 4000;
constexpr int kFleet = 100;
// Below the kernel's ephemeral range (32768 and up), where another program's outgoing connection can
// hold the port and make the simulator's listen fail.
constexpr quint16 kSessionPort = 27254;
// Query and reply ports of the single-machine simulator. The fleet simulator takes these plus 20
// (27275 and 27276), so the two processes never ask for the same port.
constexpr quint16 kQueryPort = 27255;
constexpr quint16 kReplyPort = 27256;
// The fleet simulator's session port, passed both to it and to tovictl.
constexpr quint16 kFleetSessionPort = 27264;

// Loopback: main binds the single-machine simulator here, and both clients connect here.
const CIpAddress kMachine = CIpAddress::FromOctets(127, 0, 0, 1);

// Everything the benchmarks read, built once by main before RatioMain runs them. The temporary
// directory and both simulator processes live as long as it does.
struct Setup
{
    QTemporaryDir dir;
    QString upload;      // the 8 MiB file sent
    QString download;    // where downloads are written
    QString application; // the machine's running application, which downloads fetch
    QString firmware;    // the firmware file of the fleet runs
    QString password;
    QProcess sim;
    QProcess fleetSim;
};
// Gives the benchmark functions, which take no extra arguments, access to main's Setup. It is
// valid only while main is running.
Setup* setup = nullptr;

// Lays the four words out big-endian, high byte first: Header(1, 29, 8, 0) gives 00 01 00 1D 00 08
// 00 00.
QByteArray Header(quint16 sequence, quint16 code, quint16 length, quint16 parameter)
{
    QByteArray bytes(8, '\0');
    const quint16 words[] = {sequence, code, length, parameter};
    for (int i = 0; i < 4; ++i) {
        bytes[2 * i] = char(words[i] >> 8);
        bytes[2 * i + 1] = char(words[i] & 0xFF);
    }
    return bytes;
}

// The minimal client: connect, info request, login, then the caller's exchange; -1 when it fails.
class MinimalClient
{
public:
    // Runs the connect, the info exchange and the login in that order, reading each reply before
    // the next request. Returns false at the first step that fails.
    bool Open()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kMachine.Value());
        address.sin_port = htons(kSessionPort);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        // Disables Nagle's algorithm, so each small request leaves at once instead of waiting for
        // the previous segment to be acknowledged.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char reply[4096];
        // The info reply's third word, where Header puts the length, must be at least 8 (its own
        // header) and must fit in reply. Only then is the rest read and dropped.
        if (!Send(Header(++sequence, 29, 8, 0)) || !ReadFull(fd, reply, 8) || Word(reply, 2) < 8 ||
            Word(reply, 2) > sizeof reply || !ReadFull(fd, reply + 8, Word(reply, 2) - 8))
            return false;
        // The MD5 of the password as 32 hex characters, which is why the login header's length is
        // 40: these 32 plus its own 8 bytes.
        const QByteArray digest =
            QCryptographicHash::hash(setup->password.toUtf8(), QCryptographicHash::Md5).toHex();
        return Send(Header(++sequence, 16, 40, 0) + digest) && ReadFull(fd, reply, 8) &&
               Word(reply, 1) != 0 && (Word(reply, 2) < 7 || ReadFull(fd, reply + 8, 37));
    }
    // Closes the socket whatever Open returned, so a client that failed partway still releases it.
    ~MinimalClient() { ::close(fd); }

    // Sends the file in 4,000-byte chunks, each only after the previous reply. The read at end of
    // file yields an empty chunk, and success is a reply of 2 to that empty chunk.
    bool Upload(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        char reply[8];
        // The name is 11 letters plus its terminating zero, 12 bytes, hence the length 8 + 12 =
        // 20.
        if (!Send(Header(++sequence, 19, 8 + 12, 0) + QByteArray("APPLICATION\0", 12)) ||
            !ReadFull(fd, reply, 8) || Word(reply, 2) != 1)
            return false;
        for (;;) {
            const QByteArray data = file.read(kChunk);
            if (!Send(Header(++sequence, 20, quint16(data.size()), 0) + data) || !ReadFull(fd, reply, 8))
                return false;
            // A reply of 2 to a chunk that was not empty means the machine stopped early, which
            // counts as failure.
            if (Word(reply, 2) == 2)
                return data.isEmpty();
            if (Word(reply, 2) != 1)
                return false;
        }
    }

    // Durable: written as the session writes it, under a temporary name that is synced to disk and
    // then renamed onto the path; else the path is overwritten in place and left to the page cache.
    bool Download(const QString& path, bool durable)
    {
        // Held through QFileDevice so that both kinds share the open call, the read loop and the
        // writes below.
        std::unique_ptr<QFileDevice> file;
        if (durable)
            file = std::make_unique<QSaveFile>(path);
        else
            file = std::make_unique<QFile>(path);
        // Unbuffered sends each write straight to the file instead of through QFile's own buffer.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return false;
        char header[8];
        // The path is 15 characters plus a zero, 16 bytes, the same bytes TransferJob asks for.
        // The length is 8 + 16 = 24.
        if (!Send(Header(++sequence, 27, 8 + 16, 0) + QByteArray("target/zlrt.zlk\0", 16)) ||
            !ReadFull(fd, header, 8))
            return false;
        // The reply's third and fourth words form a 32-bit byte count. For 8 MiB, 0x0080 and
        // 0x0000 give 128 << 16 = 8,388,608.
        qint64 left = qint64(Word(header, 2)) << 16 | Word(header, 3);
        // Static, so its 64 KiB sit outside the stack and are reused by every download.
        static char buffer[65536];
        while (left > 0) {
            // Never asks for more than is left, so bytes past the file's end stay in the socket. A
            // read of 0 or less before the count is reached fails the download.
            const ssize_t got = ::read(fd, buffer, size_t(qMin<qint64>(left, sizeof buffer)));
            if (got <= 0 || file->write(buffer, got) != got)
                return false;
            left -= got;
        }
        // Only the durable file is committed, which is where QSaveFile renames its temporary file
        // onto the path. A plain QFile is closed by its destructor.
        return !durable || static_cast<QSaveFile&>(*file).commit();
    }

private:
    bool Send(const QByteArray& bytes) { return WriteFull(fd, bytes.constData(), size_t(bytes.size())); }

    // Stays -1 until Open creates the socket.
    int fd = -1;
    // Incremented before each request, so the first request of a client carries 1.
    quint16 sequence = 0;
};

// Compares the whole contents in memory, about 8 MiB per file here. Returns false when either file
// does not open.
bool SameBytes(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    return first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly) &&
           first.readAll() == second.readAll();
}

// The session's side: upload the file as an application, or fetch the running application.
class TransferJob : public CSessionJob
{
public:
    explicit TransferJob(bool upload) : upload(upload) {}
    // At the login reply, starts the transfer. Any later step ends the job: Done when it is the
    // reply to the transfer begun, otherwise Abandon.
    Answer OnStep(CSocketTovi& session, SessionStep step) override
    {
        if (step == SessionStep::LoginReply) {
            if (upload)
                return session.BeginUploadFile(setup->upload, UploadKind::Application) ? Wait : Abandon;
            // The 16 bytes include the path's terminating zero, matching the minimal client's
            // request.
            session.BeginDownload(SessionProtocol::GetFile, QByteArray("target/zlrt.zlk", 16),
                                  setup->download);
            return Wait;
        }
        // The same text RunSession requires of the last row's status.
        session.SetStatus(QStringLiteral("Done"));
        return step == (upload ? SessionStep::UploadReply : SessionStep::FileReply) ? Done : Abandon;
    }

private:
    bool upload;
};

void RunSession(benchmark::State& state, bool upload)
{
    // One simulated machine at the loopback address, which the runner reaches on kSessionPort once
    // per Run call.
    CMachine machine(kMachine, false);
    CSessionLoopRunner runner;
    runner.SetPort(kSessionPort);
    for (auto _ : state) {
        // Cleared every iteration so that Rows().last() is this run's row, not one left over from
        // an earlier iteration.
        runner.ClearRows();
        runner.Run(CMachineList{&machine}, setup->password, [upload](CSocketTovi& session) {
            session.SetOperation(upload ? SessionOperation::InstallApp : SessionOperation::Backup);
            session.SetJob(std::make_unique<TransferJob>(upload));
        });
        if (runner.Rows().isEmpty() || runner.Rows().last().status != QStringLiteral("Done")) {
            state.SkipWithError(
                qPrintable(QStringLiteral("the session ended with: ") +
                           (runner.Rows().isEmpty() ? QString() : runner.Rows().last().status)));
            return;
        }
        // A cheap size check per iteration catches a short download without reading 8 MiB twice
        // inside the timing.
        if (!upload && QFile(setup->download).size() != kFileSize) {
            state.SkipWithError("the download is incomplete");
            return;
        }
    }
    // Outside the timed loop: the bytes themselves, not only their number.
    if (!upload && !SameBytes(setup->download, setup->application)) {
        state.SkipWithError("the download differs from the machine's file");
        return;
    }
    // Crediting each iteration with 8 MiB makes the reported rate a throughput, which is what
    // main's ratios compare.
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void RunMinimal(benchmark::State& state, bool upload, bool durable = false)
{
    for (auto _ : state) {
        // A new client each iteration, so every timed run includes connect, info and login, just
        // as each session run does.
        MinimalClient client;
        if (!client.Open() ||
            !(upload ? client.Upload(setup->upload) : client.Download(setup->download, durable))) {
            state.SkipWithError("the minimal client failed");
            return;
        }
    }
    // Only the last iteration's download is compared, since each iteration overwrites the same
    // path.
    if (!upload && !SameBytes(setup->download, setup->application)) {
        state.SkipWithError("the download differs from the machine's file");
        return;
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_SessionUpload(benchmark::State& state)
{
    RunSession(state, true);
}
void BM_MinimalUpload(benchmark::State& state)
{
    RunMinimal(state, true);
}
void BM_SessionDownload(benchmark::State& state)
{
    RunSession(state, false);
}
void BM_MinimalDownload(benchmark::State& state)
{
    RunMinimal(state, false);
}
void BM_MinimalDownloadDurable(benchmark::State& state)
{
    RunMinimal(state, false, true);
}

void RunFleet(benchmark::State& state)
{
    // 1 or 8, from the Arg calls in the registration below.
    const QString jobs = QString::number(state.range(0));
    QStringList arguments{"firmware",        setup->firmware,
                          "--jobs",          jobs,
                          "--session-port",  QString::number(kFleetSessionPort),
                          "--password-file", QDir(setup->dir.path()).filePath(QStringLiteral("password"))};
    for (int n = 1; n <= kFleet; ++n)
        arguments << QStringLiteral("--target") << QStringLiteral("127.2.0.%1").arg(n);
    for (auto _ : state) {
        QProcess tovictl;
        tovictl.start(QStringLiteral(TOVICTL_PATH), arguments);
        // Allows ten minutes per run at most. A timeout or a nonzero exit skips the benchmark and
        // reports the last 400 bytes of tovictl's standard error.
        if (!tovictl.waitForFinished(600000) || tovictl.exitCode() != 0) {
            state.SkipWithError(qPrintable(QStringLiteral("tovictl failed: ") +
                                           QString::fromUtf8(tovictl.readAllStandardError().right(400))));
            return;
        }
    }
    // The items are machines, so the rate is machines per second.
    state.SetItemsProcessed(state.iterations() * kFleet);
}

// Repetitions interleaved at random (main adds the flag), so that the session and the minimal client
// meet the same load on this shared machine; the ratios are of medians.
BENCHMARK(BM_SessionUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(9);
// Google Benchmark derives the names that RatioMain pairs in main from these settings, as in
// BM_MinimalUpload/iterations:2/repeats:9/real_time. Changing Iterations or Repetitions here means
// changing those strings as well.
BENCHMARK(BM_MinimalUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(9);
BENCHMARK(BM_SessionDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(9);
BENCHMARK(BM_MinimalDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(9);
// The minimal client writing its download as durably as the session does: what the sync costs.
BENCHMARK(BM_MinimalDownloadDurable)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(9);
// Registered under another name, with one run per Arg, giving
// BM_FirmwareFleet/1/iterations:2/real_time and BM_FirmwareFleet/8/iterations:2/real_time, the
// names main compares. There is no Repetitions, so each is one measurement of two iterations.
BENCHMARK(RunFleet)
    ->Name("BM_FirmwareFleet")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// Fixed-seed linear congruential bytes, taking the top byte of each 32-bit state. The sequence is
// the same on every run, so the upload file and the machine's application hold equal content.
QByteArray Pattern(qint64 size)
{
    QByteArray bytes(size, '\0');
    quint32 state = 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    return bytes;
}

// False when the file does not open or when not every byte is written.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A one-member tar archive whose member is named like the release.
QByteArray Tar(const QByteArray& name, const QByteArray& data)
{
    // One 512-byte header: the name from offset 0, the size at 124 as 11 octal digits, and the
    // ustar marker at 257. All other fields stay zero.
    QByteArray header(512, '\0');
    header.replace(0, name.size(), name);
    header.replace(124, 11, QByteArray::number(data.size(), 8).rightJustified(11, '0'));
    header.replace(257, 6, QByteArray("ustar\0", 6));
    // Pads the data to a multiple of 512 bytes and appends two zero blocks. For 256 KiB, 262,144
    // bytes are already a multiple, so only 1,024 zeros follow, and the size field reads
    // 00001000000.
    return header + data + QByteArray((512 - data.size() % 512) % 512 + 1024, '\0');
}

bool StartSim(QProcess& process, const QStringList& arguments)
{
    process.start(QStringLiteral(TOVISIM_PATH), arguments + QStringList{"--quiet", "--quit-after", "3600"});
    // Waits up to 10 seconds for a first line of output. The simulator counts as started only if
    // that line begins with "tovisim: ".
    return process.waitForReadyRead(10000) && process.readLine().startsWith("tovisim: ");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Setup state;
    // Set before anything else runs, since every benchmark and helper reaches the files and the
    // password through it.
    setup = &state;
    const QString root = state.dir.path();
    state.password = QStringLiteral("bench");
    state.upload = QDir(root).filePath(QStringLiteral("upload.bin"));
    state.download = QDir(root).filePath(QStringLiteral("download.bin"));
    state.firmware = QDir(root).filePath(QStringLiteral("CPU_5v3r1-R.tar"));
    state.application = QDir(root).filePath(QStringLiteral("application.zlk"));
    const QString& application = state.application;
    const QString fleet = QDir(root).filePath(QStringLiteral("fleet.xml"));
    const QByteArray fleetText =
        "<FLEET><M><HOSTNAME>BENCH</HOSTNAME><IF1><IP>127.0.0.1</IP></IF1>"
        "<VERSION>5v2r10-R</VERSION><MAC>00:50:C2:00:00:01</MAC><APPFILE>application.zlk"
        "</APPFILE></M></FLEET>";
    // The password file holds the same word as state.password and is readable and writable by the
    // owner only. Any failed write ends the program with status 1 before a simulator starts.
    if (!WriteFile(state.upload, Pattern(kFileSize)) || !WriteFile(application, Pattern(kFileSize)) ||
        !WriteFile(fleet, fleetText) ||
        !WriteFile(QDir(root).filePath(QStringLiteral("password")), "bench\n") ||
        !QFile::setPermissions(QDir(root).filePath(QStringLiteral("password")),
                               QFile::ReadOwner | QFile::WriteOwner) ||
        !WriteFile(state.firmware, Tar("CPU_5v3r1-R/rootfs.img", Pattern(256 * 1024)))) {
        std::fprintf(stderr, "bench_transfer: cannot write the files\n");
        return 1;
    }
    // Only the single-machine simulator binds to 127.0.0.1. The fleet simulator gets its addresses
    // from --first-address.
    const QStringList common{"--password-file", QDir(root).filePath(QStringLiteral("password")), "--bind",
                             "127.0.0.1"};
    if (!StartSim(state.sim, common + QStringList{"--fleet", fleet, "--store", QDir(root).filePath("store"),
                                                  "--session-port", QString::number(kSessionPort),
                                                  "--query-port", QString::number(kQueryPort), "--reply-port",
                                                  QString::number(kReplyPort)}) ||
        !StartSim(state.fleetSim,
                  QStringList{"--password-file", QDir(root).filePath(QStringLiteral("password")), "--count",
                              QString::number(kFleet), "--first-address", "127.2.0.1", "--store",
                              QDir(root).filePath("fleet-store"), "--restart-ms", "0", "--session-port",
                              QString::number(kFleetSessionPort), "--query-port",
                              QString::number(kQueryPort + 20), "--reply-port",
                              QString::number(kReplyPort + 20)})) {
        std::fprintf(stderr, "bench_transfer: tovisim did not start\n");
        return 1;
    }
    // The arguments are copied so the interleaving flag can go right after the program name.
    // interleave is a writable array because argv holds char pointers, and it lives until main
    // returns.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    // Each triple names the two runs whose medians are set against each other, plus the label
    // printed. The names must match the registrations exactly.
    const int result = RatioMain(
        count, args.data(),
        {{"BM_MinimalUpload/iterations:2/repeats:9/real_time",
          "BM_SessionUpload/iterations:2/repeats:9/real_time", "upload throughput: session / minimal client"},
         {"BM_MinimalDownload/iterations:2/repeats:9/real_time",
          "BM_SessionDownload/iterations:2/repeats:9/real_time",
          "download throughput: session / minimal client"},
         {"BM_MinimalDownloadDurable/iterations:2/repeats:9/real_time",
          "BM_SessionDownload/iterations:2/repeats:9/real_time",
          "download: session / minimal client writing durably"},
         {"BM_FirmwareFleet/1/iterations:2/real_time", "BM_FirmwareFleet/8/iterations:2/real_time",
          "firmware, 100 machines: --jobs 1 / --jobs 8 (speed-up)"}});
    // Both simulators are signalled before either is awaited, so they shut down together.
    state.sim.terminate();
    state.fleetSim.terminate();
    state.sim.waitForFinished();
    state.fleetSim.waitForFinished();
    return result;
}
