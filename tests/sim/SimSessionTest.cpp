// The session service of tovisim against a raw client on loopback: the machines are 127.1.0.x, all
// served by one listener that tells them apart by the address each connection was made to.

#include "SimTestClient.h"
#include "base/CGXml.h"
#include "base/TextCodec.h"
#include "sim/CSimCommandHandler.h"
#include "sim/CSimFleet.h"
#include "sim/CSimSessionService.h"
#include "sim/SimSessionWire.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

using namespace SimSessionWire;
using namespace SimTestClient;
using Fault = CSimMachine::SessionFault;

namespace {

// Machine n of the generated fleet answers on kFirst plus n, so machine 2 is 127.1.0.3.
constexpr CIpAddress kFirst = CIpAddress::FromOctets(127, 1, 0, 1);

class SimSession : public testing::Test
{
protected:
    // Creates the application once for the whole process when none exists and never deletes it.
    // argc and argv are static because QCoreApplication keeps references to them that must stay
    // valid while it lives.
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
        // Machine 0 gets the password "secret"; the tests below use machine 1 as the one with an
        // empty password.
        fleet.Generate(3, kFirst);
        fleet.Machines()[0].password = QStringLiteral("secret");
        // The command handler and the service both write into log, and each Identify adds the
        // machine's system ID to announced, so tests can check both after their requests.
        commands.SetLog([this](const QString& line) { log << line; });
        commands.SetAnnouncer([this](const CSimMachine& machine) { announced << machine.systemId; });
        service.SetLog([this](const QString& line) { log << line; });
        // This is the Slow fault's delay; the timing cases below expect at least 250 ms from it.
        service.SetSlowDelay(300);
        QString error;
        // Only loopback addresses are ever connected to; the port is a free one.
        ASSERT_TRUE(service.Start(CIpAddress(0), 0, error)) << error.toStdString();
    }

    // n is 0 to 2, the three machines generated in SetUp.
    CSimMachine& Machine(int n) { return fleet.Machines()[size_t(n)]; }
    CIpAddress Address(int n) { return CIpAddress(kFirst.Value() + uint32_t(n)); }

    bool Connect(RawClient& client, int n = 0) { return client.Connect(Address(n), service.Port()); }

    // Connects to the first machine and logs in with its password.
    void LogIn(RawClient& client)
    {
        ASSERT_TRUE(Connect(client));
        client.Send(Request(1, kLogin, 0, Digest("secret")));
        Reply reply;
        // The expected length is kLongLoginReplySize; the level 6 case below gets a shorter reply.
        ASSERT_TRUE(client.TakeReply(reply, kLongLoginReplySize));
        ASSERT_EQ(reply.result, 1);
    }

    QString ReconfigureText(const char* digest, const QString& mac, const char* ip1)
    {
        // An empty digest gives an empty PASSWORD element, used by the "no digest" and
        // empty-password cases. Interface 2's IP and NETMASK are always sent empty.
        return QStringLiteral("<TOVI><COMMAND>Reconfigure</COMMAND><PASSWORD>%1</PASSWORD><MAC>%2</MAC>"
                              "<COMMENT>Moved</COMMENT><IF1><DHCP>Static</DHCP><IP>%3</IP>"
                              "<NETMASK>255.255.255.0</NETMASK><GATEWAY>127.1.0.254</GATEWAY></IF1>"
                              "<IF2><IP/><NETMASK/></IF2></TOVI>")
            .arg(QLatin1String(digest), mac, QLatin1String(ip1));
    }

    CSimFleet fleet;
    // These members are declared in this order because each is built with a reference to the ones
    // above it, and members are constructed in declaration order.
    CSimCommandHandler commands{fleet};
    CSimSessionService service{fleet, commands};
    QStringList log;
    QStringList announced;
};

} // namespace

TEST_F(SimSession, InfoRequestAnswersWithTheCalledMachinesDocument)
{
    // Machines 0 and 2 are each asked with their own sequence number, so a reply from the wrong
    // machine or for the wrong request shows.
    for (int n : {0, 2}) {
        RawClient client;
        ASSERT_TRUE(Connect(client, n));
        client.Send(Request(uint16_t(0x1234 + n), kInfo, 0));
        Reply reply;
        ASSERT_TRUE(client.TakeReply(reply, 0));
        EXPECT_EQ(reply.sequence, 0x1234 + n);
        EXPECT_EQ(reply.result, 1);
        EXPECT_LE(reply.third, 4095);
        // The document must end in one NUL with none inside; the terminator is chopped off before
        // parsing.
        ASSERT_TRUE(reply.payload.endsWith('\0'));
        EXPECT_EQ(reply.payload.count('\0'), 1);
        CGXml document;
        QString error;
        ASSERT_EQ(document.ParseText(u"TOVI", FromUtf8(reply.payload.chopped(1)), error, 256, u"TOVI"), XmlOk)
            << error.toStdString();
        EXPECT_EQ(document.Find(u"HOSTNAME")->GetText(), Machine(n).hostName);
        EXPECT_EQ(document.Find(u"MAC")->GetText(), Machine(n).systemId);
        EXPECT_EQ(document.Find(u"VERSION")->GetText(), Machine(n).version);
        EXPECT_EQ(document.Find(u"IDENTBUTTON"), nullptr);
    }
}

TEST_F(SimSession, ConnectionToAnAddressWithoutAMachineIsClosed)
{
    RawClient client;
    // No machine answers on 127.1.0.99. The service closes the connection and logs the address it
    // was made to.
    ASSERT_TRUE(client.Connect(CIpAddress::FromOctets(127, 1, 0, 99), service.Port()));
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(log.join(u'\n').contains(QStringLiteral("127.1.0.99")));
}

TEST_F(SimSession, LoginChecksTheDigestAndReportsTheProtocolLevel)
{
    // One login per case. result is the reply's accept flag, level the protocol level in its third
    // field, and replySize the whole reply length; the payload past the header must be all zeros.
    struct Case
    {
        const char* name;
        int machine;
        QByteArray payload;
        std::function<void(CSimMachine&)> setUp;
        int result;
        int level;
        int replySize;
    };
    const Case cases[] = {
        {"right digest", 0, Digest("secret"), {}, 1, 20, 45},
        {"wrong digest", 0, Digest("Secret"), {}, 0, 20, 45},
        {"digest in upper case", 0, Digest("secret").toUpper(), {}, 0, 20, 45},
        {"payload too short", 0, Digest("secret").left(31), {}, 0, 20, 45},
        {"empty password is the digest of the empty text", 1, Digest(""), {}, 1, 20, 45},
        {"empty password: 32 zero bytes are no digest", 1, QByteArray(32, '\0'), {}, 0, 20, 45},
        {"refused by fault", 0, Digest("secret"), [](CSimMachine& m) { m.sessionFaults = Fault::BadLogin; },
         0, 20, 45},
        {"old firmware", 0, Digest("secret"), [](CSimMachine& m) { m.sessionFaults = Fault::OldFirmware; }, 1,
         16, 45},
        {"level 6: short reply", 0, Digest("secret"), [](CSimMachine& m) { m.protocolLevel = 6; }, 1, 6, 8},
        {"level 7: long reply", 0, Digest("secret"), [](CSimMachine& m) { m.protocolLevel = 7; }, 1, 7, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSimMachine& machine = Machine(c.machine);
        // The machine is copied and restored at the end of each case, so a fault or level set for
        // one case never reaches the next.
        const CSimMachine saved = machine;
        if (c.setUp)
            c.setUp(machine);
        RawClient client;
        ASSERT_TRUE(Connect(client, c.machine));
        client.Send(Request(7, kLogin, 0, c.payload));
        Reply reply;
        ASSERT_TRUE(client.TakeReply(reply, c.replySize));
        EXPECT_EQ(reply.sequence, 7);
        EXPECT_EQ(reply.result, c.result);
        EXPECT_EQ(reply.third, c.level);
        EXPECT_EQ(reply.payload, QByteArray(c.replySize - kHeaderSize, '\0'));
        // Nothing more follows the reply.
        QByteArray extra;
        // Waits 50 ms for one more byte, and there must be none.
        EXPECT_FALSE(client.Take(1, extra, 50));
        machine = saved;
    }
    // The log tells what happened, never the password or a digest.
    const QString all = log.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("login: accepted")));
    EXPECT_TRUE(all.contains(QStringLiteral("login: refused, wrong password")));
    // The check ignores case, so it also covers the upper-case digest that one case sent.
    EXPECT_FALSE(all.contains(QStringLiteral("secret"), Qt::CaseInsensitive));
    EXPECT_FALSE(all.contains(QLatin1String(Digest("secret")), Qt::CaseInsensitive));
}

TEST_F(SimSession, RuntimeControlStopsAndRestartsOnlyAfterALogin)
{
    {
        // Before any login, stop is refused and the runtime keeps running.
        RawClient client;
        ASSERT_TRUE(Connect(client));
        client.Send(Request(1, kRuntimeControl, kStopRuntime));
        Reply reply;
        ASSERT_TRUE(client.TakeReply(reply));
        EXPECT_EQ(reply.result, 0);
        EXPECT_TRUE(Machine(0).runtimeRunning);
    }
    RawClient client;
    LogIn(client);
    client.Send(Request(2, kRuntimeControl, kStopRuntime));
    Reply stop;
    ASSERT_TRUE(client.TakeReply(stop));
    EXPECT_EQ(stop.sequence, 2);
    EXPECT_EQ(stop.result, 1);
    // The machine's own state changes, not only the reply: stop clears runtimeRunning, and restart
    // sets it again and counts one restart.
    EXPECT_FALSE(Machine(0).runtimeRunning);
    client.Send(Request(3, kRuntimeControl, kRestart));
    Reply restart;
    ASSERT_TRUE(client.TakeReply(restart));
    EXPECT_EQ(restart.result, 1);
    EXPECT_TRUE(Machine(0).runtimeRunning);
    EXPECT_EQ(Machine(0).restarts, 1);
    // Installing without an uploaded application: refused.
    client.Send(Request(4, kRuntimeControl, 5));
    Reply install;
    ASSERT_TRUE(client.TakeReply(install));
    EXPECT_EQ(install.result, 0);
}

TEST_F(SimSession, RefusalFaultsRefuseTheirRequestOnly)
{
    struct Case
    {
        Fault fault;
        int stopResult;
        int restartResult;
        int commandResult;
    };
    // Each fault turns exactly one of the three requests into a refusal (0) and leaves the other
    // two accepted (1).
    for (const Case& c : {Case{Fault::RefuseStop, 0, 1, 1}, Case{Fault::RefuseRestart, 1, 0, 1},
                          Case{Fault::RefuseCommand, 1, 1, 0}}) {
        SCOPED_TRACE(int(c.fault));
        // The fault is overwritten each case rather than restored, which is enough since every
        // case sets its own.
        Machine(0).sessionFaults = c.fault;
        RawClient client;
        LogIn(client);
        Reply reply;
        client.Send(Request(2, kRuntimeControl, kStopRuntime));
        ASSERT_TRUE(client.TakeReply(reply));
        EXPECT_EQ(reply.result, c.stopResult);
        client.Send(Request(3, kRuntimeControl, kRestart));
        ASSERT_TRUE(client.TakeReply(reply));
        EXPECT_EQ(reply.result, c.restartResult);
        const QString identify =
            QStringLiteral("<TOVI>\r\n <COMMAND>Identify</COMMAND>\r\n <MAC>%1</MAC>\r\n</TOVI>")
                .arg(Machine(0).systemId);
        client.Send(CommandRequest(4, identify));
        // A command reply's third field equals kHeaderSize in every case, whether refused or not.
        ASSERT_TRUE(client.TakeReply(reply, 0));
        EXPECT_EQ(reply.third, kHeaderSize);
        EXPECT_EQ(reply.result, c.commandResult);
    }
}

TEST_F(SimSession, CommandsInASessionIdentifyAndReconfigureTheCalledMachine)
{
    RawClient client;
    LogIn(client);
    Reply reply;
    const QString mac = Machine(0).systemId;
    client.Send(CommandRequest(
        2, QStringLiteral("<TOVI>\r\n <COMMAND>Identify</COMMAND>\r\n <MAC>%1</MAC>\r\n</TOVI>").arg(mac)));
    ASSERT_TRUE(client.TakeReply(reply, 0));
    EXPECT_EQ(reply.result, 1);
    // The session's Identify reaches the announcer once, with the called machine's system ID.
    EXPECT_EQ(announced, QStringList{mac});

    struct Case
    {
        const char* name;
        QString text;
        int result;
    };
    const Case refused[] = {
        {"wrong digest", ReconfigureText(Digest("guess").constData(), mac, "127.1.0.50"), 0},
        {"no digest", ReconfigureText("", mac, "127.1.0.50"), 0},
        {"another machine's MAC",
         ReconfigureText(Digest("secret").constData(), Machine(1).systemId, "127.1.0.50"), 0},
        {"static without an address", ReconfigureText(Digest("secret").constData(), mac, "0.0.0.0"), 0},
        {"an address that does not read", ReconfigureText(Digest("secret").constData(), mac, "127.1.0"), 0},
        {"not a document", QStringLiteral("<TOVI><COMMAND>Reconfigure"), 0},
        {"unknown command", QStringLiteral("<TOVI><COMMAND>Explode</COMMAND><MAC>%1</MAC></TOVI>").arg(mac),
         0},
    };
    // Each request in the session takes the next sequence number, from 3 on.
    uint16_t sequence = 3;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        client.Send(CommandRequest(sequence++, c.text));
        ASSERT_TRUE(client.TakeReply(reply, 0));
        EXPECT_EQ(reply.result, c.result);
        // These fields are checked after each refusal, so a partly applied reconfigure would show
        // at once.
        EXPECT_EQ(Machine(0).ip[0], QStringLiteral("127.1.0.1"));
        EXPECT_EQ(Machine(0).comment, QStringLiteral("Simulated machine 1"));
    }

    // The same document with the right digest, the machine's own MAC and a readable address is
    // accepted.
    client.Send(CommandRequest(sequence++, ReconfigureText(Digest("secret").constData(), mac, "127.1.0.50")));
    ASSERT_TRUE(client.TakeReply(reply, 0));
    EXPECT_EQ(reply.result, 1);
    EXPECT_EQ(Machine(0).ip[0], QStringLiteral("127.1.0.50"));
    EXPECT_EQ(Machine(0).netmask[0], QStringLiteral("255.255.255.0"));
    EXPECT_EQ(Machine(0).gateway, QStringLiteral("127.1.0.254"));
    // Interface 2's empty IP is stored as empty text.
    EXPECT_EQ(Machine(0).ip[1], QString());
    EXPECT_EQ(Machine(0).comment, QStringLiteral("Moved"));
    // It now answers on its new address, and no longer on the old one.
    EXPECT_EQ(fleet.FindByAddress(CIpAddress::FromOctets(127, 1, 0, 50)), &Machine(0));
    EXPECT_EQ(fleet.FindByAddress(kFirst), nullptr);
    RawClient moved;
    ASSERT_TRUE(moved.Connect(CIpAddress::FromOctets(127, 1, 0, 50), service.Port()));
    moved.Send(Request(1, kInfo, 0));
    ASSERT_TRUE(moved.TakeReply(reply, 0));
    EXPECT_TRUE(reply.payload.contains("<COMMENT>Moved</COMMENT>"));
    EXPECT_FALSE(log.join(u'\n').contains(QLatin1String(Digest("secret"))));
}

TEST_F(SimSession, CommandsByBroadcastReachTheMachineTheyName)
{
    const QString mac = Machine(1).systemId; // empty password
    // There is no session and no login here. ApplyBroadcast finds the machine by MAC and returns
    // whether it applied the command.
    EXPECT_TRUE(commands.ApplyBroadcast(
        QStringLiteral("<TOVI>\r\n <COMMAND>Identify</COMMAND>\r\n <MAC>%1</MAC>\r\n</TOVI>").arg(mac)));
    EXPECT_EQ(announced, QStringList{mac});
    // A MAC that no machine has is refused and announces nothing.
    EXPECT_FALSE(commands.ApplyBroadcast(
        QStringLiteral("<TOVI><COMMAND>Identify</COMMAND><MAC>00:00:00:00:00:00</MAC></TOVI>")));
    EXPECT_EQ(announced.size(), 1);

    // The password of machine 1 is empty: the client leaves PASSWORD out, or sends the empty text's digest.
    QString text = ReconfigureText("", mac, "127.1.0.60");
    EXPECT_TRUE(commands.ApplyBroadcast(text));
    EXPECT_EQ(Machine(1).Address(), CIpAddress::FromOctets(127, 1, 0, 60));
    EXPECT_TRUE(commands.ApplyBroadcast(ReconfigureText(Digest("").constData(), mac, "127.1.0.61")));
    EXPECT_EQ(Machine(1).Address(), CIpAddress::FromOctets(127, 1, 0, 61));
    // Machine 0 has a password.
    EXPECT_FALSE(commands.ApplyBroadcast(ReconfigureText("", Machine(0).systemId, "127.1.0.62")));
    EXPECT_TRUE(commands.ApplyBroadcast(
        ReconfigureText(Digest("secret").constData(), Machine(0).systemId, "127.1.0.62")));
    EXPECT_EQ(fleet.FindByAddress(CIpAddress::FromOctets(127, 1, 0, 62)), &Machine(0));

    // DHCP without an address keeps the one it had.
    QString dhcp = ReconfigureText("", mac, "0.0.0.0");
    dhcp.replace(QStringLiteral("Static"), QStringLiteral("DHCP"));
    EXPECT_TRUE(commands.ApplyBroadcast(dhcp));
    EXPECT_EQ(Machine(1).dhcp[0], QStringLiteral("DHCP"));
    EXPECT_EQ(Machine(1).Address(), CIpAddress::FromOctets(127, 1, 0, 61));
}

TEST_F(SimSession, SilentFaultsLeaveTheClientWaitingOrAlone)
{
    {
        // Mute: the request is logged but not answered within 300 ms, and the connection stays
        // open.
        Machine(0).sessionFaults = Fault::Mute;
        RawClient client;
        ASSERT_TRUE(Connect(client));
        client.Send(Request(1, kInfo, 0));
        Reply reply;
        EXPECT_FALSE(client.TakeReply(reply, 0, 300));
        EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);
        EXPECT_TRUE(log.join(u'\n').contains(QStringLiteral("info request")));
    }
    {
        // HangUp: the service closes the connection without sending a byte.
        Machine(0).sessionFaults = Fault::HangUp;
        RawClient client;
        ASSERT_TRUE(Connect(client));
        client.Send(Request(1, kInfo, 0));
        EXPECT_TRUE(client.WaitClosed());
        EXPECT_TRUE(client.received.isEmpty());
    }
}

TEST_F(SimSession, WrongSequenceSlowSplitAndDelayedRepliesAreOtherwiseWhole)
{
    RawClient plain;
    ASSERT_TRUE(Connect(plain));
    plain.Send(Request(40, kInfo, 0));
    Reply expected;
    // This is the reply with no fault; every faulty reply must match its third field and payload.
    ASSERT_TRUE(plain.TakeReply(expected, 0));

    struct Case
    {
        Fault fault;
        uint16_t sequence; // sent
        uint16_t answered; // in the reply
        int minimumMs;
        int minimumReads;
        int latencyMs = 0; // the machine's
    };
    // WrongSequence answers with the sent number plus 1, so 0xFFFF wraps to 0. Slow must take at
    // least 250 ms of its 300 ms delay, and Split must arrive in at least 8 reads. A latency of
    // 250 ms alone, and Slow with 200 ms of latency, take at least 250 ms and 500 ms.
    const Case cases[] = {
        {Fault::WrongSequence, 41, 42, 0, 1},
        {Fault::WrongSequence, 0xFFFF, 0, 0, 1},
        {Fault::Slow, 43, 43, 250, 1},
        {Fault::Split, 44, 44, 0, 8},
        {{}, 45, 45, 250, 1, 250},
        // The latency comes on top of the slow fault's delay.
        {Fault::Slow, 46, 46, 500, 1, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        Machine(0).sessionFaults = c.fault;
        // Latency is set on every case; cases that give none set 0.
        Machine(0).latencyMs = c.latencyMs;
        RawClient client;
        ASSERT_TRUE(Connect(client));
        QElapsedTimer clock;
        clock.start();
        client.Send(Request(c.sequence, kInfo, 0));
        Reply reply;
        // Waits up to 5000 ms, far above the longest delay here.
        ASSERT_TRUE(client.TakeReply(reply, 0, 5000));
        EXPECT_GE(clock.elapsed(), c.minimumMs);
        EXPECT_EQ(reply.sequence, c.answered);
        EXPECT_EQ(reply.third, expected.third);
        EXPECT_EQ(reply.payload, expected.payload);
        EXPECT_GE(client.reads, c.minimumReads);
    }
}

TEST_F(SimSession, FramingCollectsSplitRequestsAndRejectsBadLengths)
{
    {
        // A request sent one byte at a time, then two in one write, one of them a data chunk whose
        // length field counts its data only.
        RawClient client;
        ASSERT_TRUE(Connect(client));
        const QByteArray info = Request(1, kInfo, 0);
        // Each byte is sent and flushed alone, with 5 ms of event processing in between, so the
        // service sees the request arrive in pieces.
        for (char byte : info) {
            client.Send(QByteArray(1, byte));
            client.socket.flush();
            PumpUntil([] { return false; }, 5);
        }
        Reply reply;
        ASSERT_TRUE(client.TakeReply(reply, 0));
        EXPECT_EQ(reply.sequence, 1);
        // Two requests arrive in one write and must be split. The chunk gets kUploadRefused, as
        // there is no login, and the info request after it is still answered.
        client.Send(Request(2, kDataChunk, 0, QByteArray(10, 'd')) + Request(3, kInfo, 0));
        ASSERT_TRUE(client.TakeReply(reply));
        EXPECT_EQ(reply.sequence, 2);
        EXPECT_EQ(reply.third, kUploadRefused);
        ASSERT_TRUE(client.TakeReply(reply, 0));
        EXPECT_EQ(reply.sequence, 3);
        EXPECT_GT(reply.third, 100);
    }
    const struct
    {
        const char* name;
        QByteArray bytes;
    } bad[] = {
        {"length below the header", QByteArray::fromHex("0001001d00040000")},
        {"payload above the limit", QByteArray::fromHex("00010023ffff0000")},
        {"data chunk above the limit", QByteArray::fromHex("00010014ffff0000")},
        {"unknown request", Request(1, 77, 0)},
        {"download before a login", Request(1, kGetFile, 0, QByteArray("target/zlrt.zlk\0", 16))},
    };
    // Each bad request makes the service close the connection without any reply; this includes the
    // download, whose only fault is that no login came first.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        RawClient client;
        ASSERT_TRUE(Connect(client));
        client.Send(c.bytes);
        EXPECT_TRUE(client.WaitClosed());
        EXPECT_TRUE(client.received.isEmpty());
    }
}
