// Uploads, downloads, firmware restarts and installs of tovisim's machines against a raw client on
// loopback, with each machine's files in a temporary store.

#include "SimTestClient.h"
#include "TestArchives.h"
#include "apps/CGAppContainer.h"
#include "apps/CGAppFile.h"
#include "base/CGXml.h"
#include "sim/CSimApplication.h"
#include "sim/CSimCommandHandler.h"
#include "sim/CSimFirmwareArchive.h"
#include "sim/CSimFleet.h"
#include "sim/CSimKernelLog.h"
#include "sim/CSimSessionService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace SimSessionWire;
using namespace SimTestClient;
using Fault = CSimMachine::SessionFault;

namespace {

// Machines sit at consecutive addresses starting here (Address(n) adds n), so a client picks its
// machine by the address it connects to.
constexpr CIpAddress kFirst = CIpAddress::FromOctets(127, 1, 0, 1);

// Fills size bytes from a linear congruential sequence, keeping each step's top byte. The same
// size and seed always give the same bytes, so tests can regenerate Pattern(100) to compare with
// what the store kept, and can vary the seed to tell cases apart.
QByteArray Pattern(qsizetype size, int seed = 7)
{
    QByteArray bytes(size, '\0');
    uint32_t state = uint32_t(seed) * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    return bytes;
}

// Writes the low `bytes` bytes of value, least significant first; 0x1234 with 2 bytes appends 0x34
// then 0x12.
void AppendLittle(QByteArray& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// A ZIP archive's first local file header and its stored data (enough for the machine, which reads the
// first member's name).
QByteArray Zip(const QByteArray& name, const QByteArray& data)
{
    // The local file header signature; the fields after it follow in the order the ZIP format
    // fixes.
    QByteArray out("PK\x03\x04", 4);
    AppendLittle(out, 20, 2); // version needed
    AppendLittle(out, 0, 2);  // flags
    AppendLittle(out, 0, 2);  // stored
    AppendLittle(out, 0, 4);  // time, date
    AppendLittle(out, 0, 4);  // CRC (not checked)
    // Compressed and uncompressed sizes are equal because the data is stored as is.
    AppendLittle(out, uint32_t(data.size()), 4);
    AppendLittle(out, uint32_t(data.size()), 4);
    AppendLittle(out, uint32_t(name.size()), 2);
    // No extra field, so the name is followed at once by the data.
    AppendLittle(out, 0, 2);
    return out + name + data;
}

// Gives "<missing>" when the file can't be opened, so a missing file never equals expected data,
// not even the empty data of a 0-byte upload.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class SimTransfer : public testing::Test
{
protected:
    // QCoreApplication holds on to argc by reference and to argv, so both are static to outlive
    // it. The instance is made once for the process and reused by later suites.
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_sim";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }

    void SetUp() override
    {
        // The temporary store must exist before the service takes it as its root below.
        ASSERT_TRUE(store.isValid());
        fleet.Generate(3, kFirst);
        // Must match the "secret" digest LogIn sends for machine 0; the other machines are logged
        // in with the digest of the empty string.
        Machine(0).password = QStringLiteral("secret");
        service.SetLog([this](const QString& line) { log << line; });
        // The restart delay of 200 is below the 300 ms the restart tests wait, so a machine that
        // comes back answers Info by then.
        service.SetRestartDelay(200);
        service.SetSlowDelay(100);
        // The Trickle test's timing rests on this setting: its 10,000-byte log arrives as 100
        // pieces of 100 bytes, 5 ms apart.
        service.SetTrickle(100, 5);
        QString error;
        ASSERT_TRUE(service.Store().SetRoot(store.path(), error)) << error.toStdString();
        // With port 0 the listening port is whatever service.Port() reports afterwards, and every
        // client asks for it there.
        ASSERT_TRUE(service.Start(CIpAddress(0), 0, error)) << error.toStdString();
    }

    CSimMachine& Machine(int n) { return fleet.Machines()[size_t(n)]; }
    // For example, Address(2) is 127.1.0.3.
    CIpAddress Address(int n) { return CIpAddress(kFirst.Value() + uint32_t(n)); }
    // The path under which the store keeps the named file for machine n.
    QString Stored(int n, const char* name)
    {
        return service.Store().FilePath(Machine(n), QLatin1String(name));
    }

    // Connects to machine n (the first has the password "secret", the others none) and logs in.
    void LogIn(RawClient& client, int n = 0)
    {
        ASSERT_TRUE(client.Connect(Address(n), service.Port()));
        // Each request takes the next sequence number, which tests later compare with the sequence
        // a reply echoes.
        client.Send(Request(++sequence, kLogin, 0, Digest(n == 0 ? "secret" : "")));
        Reply reply;
        // The login reply is longer than a plain header. The test goes on only if its result is 1.
        ASSERT_TRUE(client.TakeReply(reply, kLongLoginReplySize));
        ASSERT_EQ(reply.result, 1);
    }

    // Begins an upload and sends the data in chunks, then the empty end chunk, as long as the machine
    // asks for more; the last reply.
    Reply Upload(RawClient& client, const char* kind, const QByteArray& data, int chunk = 4000)
    {
        Reply reply;
        // The kind is sent NUL-terminated. Any answer other than kUploadMore, such as a refusal,
        // ends the upload here.
        client.Send(Request(++sequence, kBeginUpload, 0, QByteArray(kind) + '\0'));
        if (!client.TakeReply(reply) || reply.third != kUploadMore)
            return reply;
        // For 10,000 bytes in 4,000s, the loop sends 4,000 at 0, 4,000 at 4,000 and 2,000 at
        // 8,000. At 12,000, mid gives an empty chunk and at >= size returns. For 8,000 bytes, the
        // empty chunk at 8,000 is the last; for 0 bytes, only the empty chunk is sent.
        for (qsizetype at = 0;; at += chunk) {
            client.Send(Request(++sequence, kDataChunk, 0, data.mid(at, chunk)));
            // Stops at the first missing reply or any reply but kUploadMore. The caller therefore
            // sees either a mid-way refusal or the final kUploadComplete.
            if (!client.TakeReply(reply) || reply.third != kUploadMore || at >= data.size())
                return reply;
        }
    }

    // Takes a file reply: its size from the header, then that many bytes.
    bool TakeFile(RawClient& client, QByteArray& data, uint16_t& answered, int timeoutMs = 3000)
    {
        QByteArray header;
        if (!client.Take(kHeaderSize, header, timeoutMs))
            return false;
        // The sequence the file reply echoes. The header's second word is not looked at.
        answered = ReadWord(header, 0);
        // The size spans the third word (high half) and the fourth (low half). For example, 70,000
        // arrives as 1 and 4,464, and 65,536 + 4,464 = 70,000.
        const qsizetype size = qsizetype(ReadWord(header, 4)) << 16 | ReadWord(header, 6);
        return client.Take(size, data, timeoutMs);
    }

    // Sends a runtime control and returns its reply. A missing reply fails the test and leaves
    // result at 0.
    Reply Runtime(RawClient& client, uint16_t parameter, const QByteArray& payload = {})
    {
        Reply reply;
        client.Send(Request(++sequence, kRuntimeControl, parameter, payload));
        EXPECT_TRUE(client.TakeReply(reply));
        return reply;
    }

    // Asks on a fresh connection, without logging in, using sequence 1; size 0 makes TakeReply
    // take the length from the reply's third word. An empty string means no answer came, which the
    // restart tests read as the machine being away.
    QString Info(int n)
    {
        RawClient client;
        if (!client.Connect(Address(n), service.Port()))
            return QString();
        client.Send(Request(1, kInfo, 0));
        Reply reply;
        return client.TakeReply(reply, 0) ? FromUtf8(reply.payload) : QString();
    }

    QTemporaryDir store;
    CSimFleet fleet;
    // Members are built in declaration order, and commands and service take the fleet (the service
    // also the handler), so they come after it. The service is destroyed before the temporary
    // store directory goes away.
    CSimCommandHandler commands{fleet};
    CSimSessionService service{fleet, commands};
    QStringList log;
    // The last sequence number sent; LogIn, Upload and Runtime advance it.
    uint16_t sequence = 0;
};

} // namespace

TEST_F(SimTransfer, UploadsAreKeptWholeInTheStore)
{
    struct Case
    {
        const char* kind;
        qsizetype size;
        int chunk;
        const char* stored;
    };
    // A size that is a multiple of the chunk ends with the empty chunk alone.
    const Case cases[] = {
        {"UPDATE", 10000, 4000, "UPDATE"},          {"IOFIRMWARE", 8000, 4000, "IOFIRMWARE"},
        {"APPLICATION", 3000, 1024, "APPLICATION"}, {"UPDATE", 0, 4000, "UPDATE"},
        {"IOFIRMWARE", 300, 1, "IOFIRMWARE"},
    };
    // Each case logs in on a new connection to machine 0 and uploads data seeded with its own
    // size.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.size << " in " << c.chunk);
        RawClient client;
        LogIn(client);
        const QByteArray data = Pattern(c.size, int(c.size));
        const Reply reply = Upload(client, c.kind, data, c.chunk);
        EXPECT_EQ(reply.third, kUploadComplete);
        // The final reply answers the last request sent, the end chunk.
        EXPECT_EQ(reply.sequence, sequence);
        EXPECT_EQ(ReadAll(Stored(0, c.stored)), data);
        // A complete upload may leave no ".part" file beside the stored one.
        EXPECT_FALSE(QFile::exists(Stored(0, c.stored) + QStringLiteral(".part")));
    }
    // All three kinds have been uploaded by now, so each pending flag is set.
    EXPECT_TRUE(Machine(0).firmwarePending);
    EXPECT_TRUE(Machine(0).ioFirmwarePending);
    EXPECT_TRUE(Machine(0).applicationPending);
}

TEST_F(SimTransfer, RefusedUploadsGiveTheirCodeAndKeepTheLastWholeUpload)
{
    {
        // A whole upload of Pattern(100) that every refused case must leave in place.
        RawClient client;
        LogIn(client);
        ASSERT_EQ(Upload(client, "UPDATE", Pattern(100)).third, kUploadComplete);
    }
    struct Case
    {
        const char* name;
        std::function<void(CSimMachine&, CSimSessionService&)> setUp;
        bool logIn;
        const char* kind;
        qsizetype size;
        int chunk;
        uint16_t code;
    };
    // Makes a set-up that gives machine 0 an upload error code; the refusal's fourth word must
    // carry it unchanged, 0 and 9 included.
    const auto refuseWith = [](int code) {
        return [code](CSimMachine& m, CSimSessionService&) { m.uploadError = code; };
    };
    const Case cases[] = {
        {"not logged in", {}, false, "UPDATE", 10, 4000, kErrorIncorrectPassword},
        {"unknown kind", {}, true, "FIRMWARE", 10, 4000, kErrorFileTypeUnsupported},
        {"kind without its NUL is still read", {}, true, "UPDATEX", 10, 4000, kErrorFileTypeUnsupported},
        {"fault code 0", refuseWith(0), true, "UPDATE", 10, 4000, 0},
        {"fault code 1", refuseWith(1), true, "UPDATE", 10, 4000, 1},
        {"fault code 2", refuseWith(2), true, "APPLICATION", 10, 4000, 2},
        {"fault code 3", refuseWith(3), true, "IOFIRMWARE", 10, 4000, 3},
        {"fault code 4", refuseWith(4), true, "UPDATE", 10, 4000, 4},
        {"fault code 9", refuseWith(9), true, "UPDATE", 10, 4000, 9},
        {"chunk above 4,000 bytes", {}, true, "UPDATE", 4001, 4001, kErrorFileTypeUnsupported},
        {"past the size cap", [](CSimMachine&, CSimSessionService& s) { s.SetMaxUpload(6000); }, true,
         "UPDATE", 8000, 4000, kErrorFileTypeUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of machine 0, so any fault a case sets is undone at the end of the case; the size
        // cap is put back to 64 MiB the same way.
        const CSimMachine saved = Machine(0);
        if (c.setUp)
            c.setUp(Machine(0), service);
        RawClient client;
        if (c.logIn) {
            LogIn(client);
        } else {
            // Connects without logging in, so the begin request is refused for the password.
            ASSERT_TRUE(client.Connect(Address(0), service.Port()));
        }
        // Upload returns at the first refusal, whether it answers the begin request or a chunk.
        const Reply reply = Upload(client, c.kind, Pattern(c.size), c.chunk);
        EXPECT_EQ(reply.third, kUploadRefused);
        EXPECT_EQ(reply.fourth, c.code);
        // However the refusal came, the stored UPDATE file still holds the first upload.
        EXPECT_EQ(ReadAll(Stored(0, "UPDATE")), Pattern(100));
        EXPECT_FALSE(QFile::exists(Stored(0, "UPDATE") + QStringLiteral(".part")));
        Machine(0) = saved;
        service.SetMaxUpload(64 * 1024 * 1024);
    }
    // A data chunk with no upload under way is refused too.
    RawClient client;
    LogIn(client);
    client.Send(Request(++sequence, kDataChunk, 0, Pattern(10)));
    Reply reply;
    ASSERT_TRUE(client.TakeReply(reply));
    EXPECT_EQ(reply.third, kUploadRefused);
    EXPECT_EQ(reply.fourth, kErrorFileTypeUnsupported);
}

TEST_F(SimTransfer, ChunkLengthCountsItsDataOnly)
{
    // A chunk whose length field counts its header too leaves the machine waiting for 8 more bytes:
    // no reply comes.
    RawClient client;
    LogIn(client);
    // Begins an upload, with the kind and its NUL written out in full.
    client.Send(Request(++sequence, kBeginUpload, 0, QByteArray("UPDATE\0", 7)));
    Reply reply;
    ASSERT_TRUE(client.TakeReply(reply));
    QByteArray chunk = Request(++sequence, kDataChunk, 0, Pattern(100));
    // Rewrites byte 5 of the chunk, inside its length word, to 108: the 100 data bytes plus the 8
    // of a header.
    chunk[5] = char(108);
    client.Send(chunk);
    // A 300 ms wait is enough to show that no reply comes.
    EXPECT_FALSE(client.TakeReply(reply, kHeaderSize, 300));
}

TEST_F(SimTransfer, FirmwareRestartRunsTheVersionTheArchiveNames)
{
    struct Case
    {
        const char* name;
        QString board;
        QByteArray archive;
        CSimMachine::SessionFaults faults;
        uint16_t uploadStatus;
        const char* version; // after the restart
        bool back;           // answers again after the restart delay
    };
    // 9,000 bytes, so each archive spans more than two 4,000-byte chunks.
    const QByteArray image = Pattern(9000);
    // 5v2r10-R is machine 0's version before the restart. Cases with no usable release name, or
    // with KeepVersion, keep it, and the lower-case zip without a suffix keeps its -R. StayDown
    // still takes the new version but never answers Info.
    const Case cases[] = {
        {"tar in a release folder",
         {},
         Tar("CPU_5v3r1-X/rootfs.img", image),
         {},
         kUploadComplete,
         "5v3r1-X",
         true},
        {"zip, lower case, no suffix: the old suffix stays",
         {},
         Zip("cpu_4v1r2.img", image),
         {},
         kUploadComplete,
         "4v1r2-R",
         true},
        {"tar with ./ prefix", {}, Tar("./CPU_5v4r0-B/", QByteArray()), {}, kUploadComplete, "5v4r0-B", true},
        {"RPI release on an RPI board",
         QStringLiteral("RPI"),
         Zip("RPI_5v1r0-P/boot.img", image),
         {},
         kUploadComplete,
         "5v1r0-P",
         true},
        {"no release name inside", {}, Tar("rootfs.img", image), {}, kUploadComplete, "5v2r10-R", true},
        {"not an archive", {}, image, {}, kUploadComplete, "5v2r10-R", true},
        {"keep version fault",
         {},
         Tar("CPU_5v3r1/x", image),
         Fault::KeepVersion,
         kUploadComplete,
         "5v2r10-R",
         true},
        {"stay down fault",
         {},
         Tar("CPU_5v3r1/x", image),
         Fault::StayDown,
         kUploadComplete,
         "5v3r1-R",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CSimMachine saved = Machine(0);
        // The board is empty for most cases; the RPI case needs an RPI board for its RPI release
        // to be taken.
        Machine(0).board = c.board;
        Machine(0).sessionFaults = c.faults;
        RawClient client;
        LogIn(client);
        ASSERT_EQ(Upload(client, "UPDATE", c.archive).third, c.uploadStatus);
        EXPECT_EQ(Runtime(client, kRestartAfterFirmware).result, 1);
        // The version has changed as soon as the restart is accepted, before the machine is back.
        EXPECT_EQ(Machine(0).version, QLatin1String(c.version));
        // Away while it restarts: no discovery reply, sessions closed at once.
        EXPECT_TRUE(Machine(0).ReplyDatagram(false).isEmpty());
        RawClient during;
        // A connection made during the restart must be closed by the service.
        ASSERT_TRUE(during.Connect(Address(0), service.Port()));
        EXPECT_TRUE(during.WaitClosed());
        // Waits 300 ms, longer than the restart delay set in SetUp, so a machine that comes back
        // answers Info.
        PumpUntil([] { return false; }, 300);
        const QString info = Info(0);
        if (c.back) {
            EXPECT_TRUE(info.contains(QStringLiteral("<VERSION>%1</VERSION>").arg(QLatin1String(c.version))))
                << info.toStdString();
        } else {
            EXPECT_TRUE(info.isEmpty());
        }
        Machine(0) = saved;
    }
}

TEST_F(SimTransfer, EveryRestartTakesTheMachineAwayWhenTheServiceSaysSo)
{
    struct Case
    {
        const char* name;
        bool everyRestart;
        const char* upload; // sent before the runtime control, if any
        uint16_t control;
        CSimMachine::SessionFaults faults;
        bool away; // right after the restart
        bool back; // after the restart delay
    };
    const Case cases[] = {
        {"runtime restart, firmware restarts only", false, nullptr, kRestart, {}, false, true},
        {"runtime restart", true, nullptr, kRestart, {}, true, true},
        {"restart, clear totals", true, nullptr, kRestartClearTotals, {}, true, true},
        {"I/O upgrade", true, "IOFIRMWARE", kStartIoUpgrade, {}, true, true},
        {"runtime restart, stay down", true, nullptr, kRestart, Fault::StayDown, true, false},
        {"stop is no restart", true, nullptr, kStopRuntime, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CSimMachine saved = Machine(0);
        Machine(0).sessionFaults = c.faults;
        // With this off, only firmware restarts take the machine away, as the first case checks
        // with a plain restart.
        service.SetEveryRestartAway(c.everyRestart);
        RawClient client;
        LogIn(client);
        if (c.upload) {
            // An I/O upgrade needs an uploaded I/O image first, or it is refused.
            ASSERT_EQ(Upload(client, c.upload, Pattern(3000)).third, kUploadComplete);
        }
        EXPECT_EQ(Runtime(client, c.control).result, 1);
        // Being away shows three ways at once: IsRestarting, an empty discovery reply and no Info
        // answer.
        EXPECT_EQ(Machine(0).IsRestarting(), c.away);
        EXPECT_EQ(Machine(0).ReplyDatagram(false).isEmpty(), c.away);
        EXPECT_EQ(Info(0).isEmpty(), c.away);
        // After 300 ms, only the StayDown case is still away.
        PumpUntil([] { return false; }, 300);
        EXPECT_EQ(Info(0).isEmpty(), !c.back);
        Machine(0) = saved;
    }
}

TEST_F(SimTransfer, ReleaseForAnotherKindIsRefusedAsIncompatible)
{
    // The empty and K202 boards are sent an RPI release, and the RPI board a CPU one; each
    // mismatch is refused.
    for (const QString& board : {QString(), QStringLiteral("RPI"), QStringLiteral("K202")}) {
        SCOPED_TRACE(board.toStdString());
        Machine(0).board = board;
        RawClient client;
        LogIn(client);
        const QByteArray archive =
            board == u"RPI" ? Tar("CPU_5v3r1/x", Pattern(10)) : Zip("RPI_5v3r1/x", Pattern(10));
        const Reply reply = Upload(client, "UPDATE", archive);
        EXPECT_EQ(reply.third, kUploadRefused);
        EXPECT_EQ(reply.fourth, kErrorIncompatibleTarget);
        // A refused release leaves no firmware pending.
        EXPECT_FALSE(Machine(0).firmwarePending);
    }
}

TEST_F(SimTransfer, ReleaseNames)
{
    const struct
    {
        const char* name;
        const char* version; // empty: not a release name
        const char* prefix;
    } cases[] = {
        {"CPU_5v3r1-R.zip", "5v3r1-R", "CPU"},
        {"cpu_4v1r2.zip", "4v1r2-D", "CPU"},
        {"RPI_5v0r07-b/x", "5v0r7-b", "RPI"},
        {"CPU_5v3.zip", "", ""},
        {"XCPU_5v3r1.zip", "", ""},
        {"CPU_5v3r1x.zip", "", ""},
    };
    // The default suffix "D" completes a name that has none, as in "cpu_4v1r2.zip". "07" reads as
    // "7", and a lower-case prefix still yields CPU.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString prefix;
        QString version;
        // True only for names the cases give a version; rejected names leave prefix and version
        // empty.
        EXPECT_EQ(
            CSimFirmwareArchive::VersionFromName(QLatin1String(c.name), QStringLiteral("D"), prefix, version),
            *c.version != '\0');
        EXPECT_EQ(version, QLatin1String(c.version));
        EXPECT_EQ(prefix, QLatin1String(c.prefix));
    }
}

TEST_F(SimTransfer, DownloadsServeTheApplicationAndTheKernelLog)
{
    // A fleet's application file is served as it is; without one the machine makes its own.
    const QString fleetApp = QDir(store.path()).filePath(QStringLiteral("fleet-app.zlk"));
    {
        QFile file(fleetApp);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 70,000 bytes is more than one 16-bit word holds, so TakeFile must combine both size
        // words.
        file.write(Pattern(70000, 3));
    }
    // Only machine 1 gets the fleet's file; machine 0 makes its own.
    Machine(1).appFile = fleetApp;
    // 300,000 bytes also needs both size words.
    service.SetKernelLogSize(300000);
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        RawClient client;
        LogIn(client, n);
        QByteArray data;
        uint16_t answered = 0;
        // A request naming target/zlrt.zlk and one with no payload must both serve the
        // application; after the loop, data holds the second reply.
        for (const QByteArray& payload : {QByteArray("target/zlrt.zlk\0", 16), QByteArray()}) {
            client.Send(Request(++sequence, kGetFile, 0, payload));
            ASSERT_TRUE(TakeFile(client, data, answered));
            EXPECT_EQ(answered, sequence);
            // What is served must match the file the store keeps as zlrt.zlk for that machine.
            EXPECT_EQ(data, ReadAll(Stored(n, "zlrt.zlk")));
        }
        if (n == 1) {
            EXPECT_EQ(data, Pattern(70000, 3));
        }
        // The log name is padded with NULs to 16 bytes.
        client.Send(Request(++sequence, kGetLog, 0, QByteArray("SYSLOG").leftJustified(16, '\0')));
        ASSERT_TRUE(TakeFile(client, data, answered));
        EXPECT_EQ(data.size(), 300000);
        EXPECT_EQ(data, CSimKernelLog::Text(Machine(n), 300000));
        EXPECT_EQ(data, ReadAll(Stored(n, "SYSLOG")));
        EXPECT_TRUE(data.contains(Machine(n).hostName.toUtf8()));
    }
    // The generated application opens as one, with the machine's name, identifier and dataset.
    CSimApplication::Identity identity;
    ASSERT_TRUE(CSimApplication::ReadIdentity(Stored(0, "zlrt.zlk"), identity));
    EXPECT_EQ(identity.name, Machine(0).config);
    EXPECT_EQ(identity.identifier, Machine(0).appGuid);
    EXPECT_EQ(identity.version, Machine(0).appVersion);
    EXPECT_EQ(identity.dataset, Machine(0).setup);

    // A log of 0 bytes is its header alone.
    service.SetKernelLogSize(0);
    RawClient client;
    LogIn(client);
    client.Send(Request(++sequence, kGetLog, 0, QByteArray("SYSLOG").leftJustified(16, '\0')));
    // Starts non-empty, so isEmpty shows that the 0-byte Take replaced it.
    QByteArray data("x");
    uint16_t answered = 0;
    ASSERT_TRUE(TakeFile(client, data, answered));
    EXPECT_TRUE(data.isEmpty());
}

TEST_F(SimTransfer, UnknownFilesAndLogsEndTheConnection)
{
    // The fixed sequence 1 is fine here because no reply is awaited. The requests cover an unknown
    // file, a path with "..", and an unknown log name.
    const QByteArray requests[] = {
        Request(1, kGetFile, 0, QByteArray("target/other.zlk\0", 17)),
        Request(1, kGetFile, 0, QByteArray("../target/zlrt.zlk\0", 19)),
        Request(1, kGetLog, 0, QByteArray("KERNEL").leftJustified(16, '\0')),
    };
    for (const QByteArray& request : requests) {
        RawClient client;
        LogIn(client);
        client.Send(request);
        // The service closes without sending anything. received is empty because LogIn has already
        // taken the login reply off it.
        EXPECT_TRUE(client.WaitClosed());
        EXPECT_TRUE(client.received.isEmpty());
    }
}

TEST_F(SimTransfer, DownloadFaultsCutOrTrickleTheReply)
{
    // A 10,000-byte log, of which the cut faults send only 5,000 bytes after the header.
    service.SetKernelLogSize(10000);
    const QByteArray log = QByteArray("SYSLOG").leftJustified(16, '\0');
    {
        Machine(0).sessionFaults = Fault::MuteDownload;
        RawClient client;
        LogIn(client);
        client.Send(Request(++sequence, kGetLog, 0, log));
        QByteArray data;
        // Asks for one byte more than is sent, so the Take fails after 300 ms while the connection
        // stays open.
        EXPECT_FALSE(client.Take(kHeaderSize + 5001, data, 300));
        EXPECT_EQ(client.received.size(), kHeaderSize + 5000);
        EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);
    }
    {
        Machine(0).sessionFaults = Fault::HangUpDownload;
        RawClient client;
        LogIn(client);
        client.Send(Request(++sequence, kGetLog, 0, log));
        // HangUpDownload closes the connection after the same 5,000 bytes.
        EXPECT_TRUE(client.WaitClosed());
        EXPECT_EQ(client.received.size(), kHeaderSize + 5000);
    }
    {
        Machine(0).sessionFaults = Fault::Trickle;
        RawClient client;
        LogIn(client);
        QElapsedTimer clock;
        clock.start();
        client.Send(Request(++sequence, kGetLog, 0, log));
        QByteArray data;
        uint16_t answered = 0;
        // A longer timeout, since the trickled reply is slow.
        ASSERT_TRUE(TakeFile(client, data, answered, 5000));
        EXPECT_EQ(data, CSimKernelLog::Text(Machine(0), 10000));
        // 100 pieces of 100 bytes, 5 ms apart.
        EXPECT_GE(clock.elapsed(), 400);
        // Pieces can merge into one read, so only half of the 100 pieces need to arrive as
        // separate reads.
        EXPECT_GE(client.reads, 50);
    }
}

TEST_F(SimTransfer, MuteUploadFallsSilentAfterTheFirstChunk)
{
    Machine(0).sessionFaults = Fault::MuteUpload;
    RawClient client;
    LogIn(client);
    Reply reply;
    client.Send(Request(++sequence, kBeginUpload, 0, QByteArray("UPDATE\0", 7)));
    ASSERT_TRUE(client.TakeReply(reply));
    // The first chunk is still answered with kUploadMore.
    client.Send(Request(++sequence, kDataChunk, 0, Pattern(4000)));
    ASSERT_TRUE(client.TakeReply(reply));
    EXPECT_EQ(reply.third, kUploadMore);
    client.Send(Request(++sequence, kDataChunk, 0, Pattern(4000)));
    // The second chunk gets no reply within 300 ms, yet the connection stays open.
    EXPECT_FALSE(client.TakeReply(reply, kHeaderSize, 300));
    EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(SimTransfer, InstallRunsTheUploadedApplication)
{
    // An application made as the install makes one: identifier, INFO, one setup, the app document.
    const QString path = QDir(store.path()).filePath(QStringLiteral("new.zlk"));
    // The identifier is written in plain and also passed to each packed section.
    const QString id = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    {
        CGAppContainer container;
        ASSERT_TRUE(container.Create(path));
        ASSERT_TRUE(container.WritePlainSection(u"id", id.toUtf8()));
        ASSERT_TRUE(container.WritePackedSection(
            u"info", "<INFO><NAME>Mixer.zlk</NAME><APPVERSION>2v1r0</APPVERSION></INFO>", id, true));
        ASSERT_TRUE(container.WritePackedSection(
            u"setup",
            "<SETUPS><SETUP NAME=\"Night\"><INPUTS><ENTRY ID=\"1\" VALUE=\"3\"/></INPUTS></SETUP></SETUPS>",
            id, true));
        ASSERT_TRUE(
            container.WritePackedSection(u"app", "<KVBv1><VERSION>2v1r0</VERSION></KVBv1>", id, false));
        // Close must succeed before the file is read back as the bytes to upload.
        ASSERT_TRUE(container.Close());
    }
    const QByteArray app = ReadAll(path);

    RawClient client;
    LogIn(client);
    // Nothing uploaded: install and I/O upgrade are refused.
    EXPECT_EQ(Runtime(client, kInstallApplication).result, 0);
    EXPECT_EQ(Runtime(client, kStartIoUpgrade).result, 0);
    // Something that is no application: refused, the running one stays.
    ASSERT_EQ(Upload(client, "APPLICATION", Pattern(500)).third, kUploadComplete);
    EXPECT_EQ(Runtime(client, kInstallApplication).result, 0);
    // Line1.zlk is machine 0's application before any install; the refused install leaves it
    // running.
    EXPECT_EQ(Machine(0).config, QStringLiteral("Line1.zlk"));

    ASSERT_EQ(Upload(client, "APPLICATION", app).third, kUploadComplete);
    EXPECT_EQ(Runtime(client, kInstallApplication).result, 1);
    EXPECT_EQ(Runtime(client, kStopRuntime).result, 1);
    const QByteArray options = QByteArray::fromHex("0102030405060708");
    // Parameter 9 with an 8-byte payload: the machine records both, and the log line names it and
    // shows the payload in hex.
    EXPECT_EQ(Runtime(client, 9, options).result, 1);
    EXPECT_EQ(Machine(0).lastRuntimeParameter, 9);
    EXPECT_EQ(Machine(0).lastRuntimePayload, options);
    EXPECT_TRUE(log.join(u'\n').contains(
        QStringLiteral("runtime control 9 (restart with install type 9), payload 0102030405060708")));

    // The machine reports the new application and serves it.
    const QString info = Info(0);
    for (const QString& element :
         {QStringLiteral("<CONFIG>Mixer.zlk</CONFIG>"), QStringLiteral("<APPVERSION>2v1r0</APPVERSION>"),
          QStringLiteral("<APPGUID>%1</APPGUID>").arg(id), QStringLiteral("<SETUP>Night</SETUP>")})
        EXPECT_TRUE(info.contains(element)) << element.toStdString() << " in " << info.toStdString();
    EXPECT_TRUE(Machine(0).ReplyDatagram(false).contains("<CONFIG>Mixer.zlk</CONFIG>"));
    // With no file name, the machine serves its current application, which must be the uploaded
    // bytes.
    client.Send(Request(++sequence, kGetFile, 0));
    QByteArray data;
    uint16_t answered = 0;
    ASSERT_TRUE(TakeFile(client, data, answered));
    EXPECT_EQ(data, app);

    // An I/O image starts its upgrade once.
    ASSERT_EQ(Upload(client, "IOFIRMWARE", Pattern(3000)).third, kUploadComplete);
    EXPECT_EQ(Runtime(client, kStartIoUpgrade).result, 1);
    // A second start with no new image is refused, so ioUpgrades counts one.
    EXPECT_EQ(Runtime(client, kStartIoUpgrade).result, 0);
    EXPECT_EQ(Machine(0).ioUpgrades, 1);
}
