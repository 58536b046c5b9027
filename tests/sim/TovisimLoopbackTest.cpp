// tovisim as a process on the loopback interface, with its ports as parameters: the query is sent
// to 127.0.0.1 only, and the machines answer from 127.1.0.x, which are loopback addresses too.

#include "../discovery/LoopbackUdp.h"
#include "discovery/BroadcastText.h"
#include "discovery/CBroadcastSender.h"
#include "discovery/CDiscoveryListener.h"
#include "discovery/CDiscoveryMapList.h"
#include "machines/CMachine.h"
#include "platform/CNetworkInterfaces.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poll.h>

using namespace LoopbackUdp;

namespace {

// Each test gets two fresh ports, a discovery listener opened on the loopback adapter, and one
// tovisim child process that TearDown stops whether or not the test passed.
class TovisimOnLoopback : public testing::Test
{
protected:
    void SetUp() override
    {
        // queryPort is where tovisim listens for the knock. replyPort is where it sends its
        // replies, and the listener is bound to that same port.
        queryPort = FreePort();
        replyPort = FreePort();
        lo.index = LoopbackIndex();
        listener = std::make_unique<CDiscoveryListener>(replyPort);
        // An ASSERT in SetUp ends the test before its body runs, so no test queries without an
        // open listener.
        ASSERT_TRUE(listener->Open(&lo));
    }
    void TearDown() override
    {
        // kill and then waitForFinished, so the child has exited before the next test starts its
        // own on new ports.
        sim.kill();
        sim.waitForFinished();
    }

    void Start(QStringList arguments)
    {
        arguments << "--bind"
                  << "127.0.0.1"
                  << "--query-port" << QString::number(queryPort) << "--reply-port"
                  << QString::number(replyPort) << "--announce-to"
                  << "127.0.0.1"
                  << "--quit-after"
                  << "60"
                  << "--session-port"
                  << "0";
        sim.start(QStringLiteral(TOVISIM_PATH), arguments);
        // The first output line must be tovisim's banner, which starts with "tovisim: ". Start
        // returns only after it is read, and Query runs after Start. If nothing appears within ten
        // seconds, the message shows the child's stderr.
        ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();
        ASSERT_TRUE(sim.readLine().startsWith("tovisim: "));
    }

    void Query()
    {
        // The row source stands for a single up interface named test0 on kLoopback with an
        // 0xFF000000 mask. This sends the knock to the loopback address instead of the machine's
        // real interfaces.
        CBroadcastSender sender(queryPort);
        sender.SetDestination(kLoopback);
        sender.SetRowSource([](std::vector<CInterfaceRow>& rows, int*) {
            rows = {{QStringLiteral("test0"), 1, kLoopback, 0xFF000000u, true, true, false}};
            return true;
        });
        // 15 is the length of the knock text "Tovi:KnockKnock".
        ASSERT_EQ(BroadcastText(u"Tovi:KnockKnock", nullptr, &sender), 15);
    }

    // Drains until `count` records were applied or two seconds passed.
    int Collect(int count)
    {
        int applied = 0;
        QElapsedTimer clock;
        clock.start();
        // poll waits at most 100 ms for a datagram, so the loop does not spin. Drain is called
        // after every wake-up and returns how many records it applied to local.
        while (applied < count && clock.elapsed() < 2000) {
            pollfd pfd{listener->Socket()->Handle(), POLLIN, 0};
            ::poll(&pfd, 1, 100);
            applied += listener->Drain(local, nullptr, nullptr);
        }
        return applied;
    }

    uint16_t queryPort = 0;
    uint16_t replyPort = 0;
    CAdapter lo;
    std::unique_ptr<CDiscoveryListener> listener;
    CDiscoveryMapList local;
    QProcess sim;
};

} // namespace

TEST_F(TovisimOnLoopback, AnswersTheQueryWithOneReplyPerMachineFromItsOwnAddress)
{
    Start({"--count", "25", "--first-address", "127.1.0.1"});
    Query();
    EXPECT_EQ(Collect(25), 25);
    EXPECT_EQ(local.Machines().Count(), 25);
    CMachine* last = local.Machines().Find(CIpAddress::FromOctets(127, 1, 0, 25));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->hostName, QStringLiteral("TOVI-0025"));
    EXPECT_EQ(last->answerState, 2);
}

TEST_F(TovisimOnLoopback, AnnouncesAMachineUnasked)
{
    // No Query is sent, so the only record that can arrive is the unasked announcement. It comes
    // from the second of the three machines, 127.1.0.2.
    Start({"--count", "3", "--first-address", "127.1.0.1", "--announce", "00:50:C2:00:00:02"});
    EXPECT_EQ(Collect(1), 1);
    CMachine* announced = local.Machines().Find(CIpAddress::FromOctets(127, 1, 0, 2));
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->identCountdown, 59);
    EXPECT_EQ(local.Machines().Count(), 1);
}

TEST_F(TovisimOnLoopback, FaultyRepliesAreDroppedAndTheRestAreKept)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("fleet.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Replies go out in fleet order, so when the last one has arrived the faulty ones have too.
    file.write("<FLEET>\n"
               " <MACHINE><IF1><IP>127.1.0.1</IP></IF1><MAC>A</MAC><FAULT>oversize</FAULT></MACHINE>\n"
               " <MACHINE><IF1><IP>127.1.0.2</IP></IF1><MAC>B</MAC><FAULT>malformed</FAULT></MACHINE>\n"
               " <MACHINE><IF1><IP>127.1.0.3</IP></IF1><MAC>C</MAC><FAULT>nottovi</FAULT></MACHINE>\n"
               " <MACHINE><IF1><IP>127.1.0.4</IP></IF1><MAC>D</MAC><FAULT>silent</FAULT></MACHINE>\n"
               " <MACHINE><IF1><IP>127.1.0.5</IP></IF1><MAC>E</MAC><FAULT>latin1</FAULT>"
               "<HOSTNAME>Caf\xE9</HOSTNAME></MACHINE>\n"
               "</FLEET>");
    file.close();
    Start({"--fleet", file.fileName()});
    Query();
    // Only the latin1 machine's reply is applied. The extra Drain shows that no other record is
    // still waiting.
    EXPECT_EQ(Collect(1), 1);
    EXPECT_EQ(listener->Drain(local, nullptr, nullptr), 0);
    ASSERT_EQ(local.Machines().Count(), 1);
    CMachine* kept = local.Machines().Find(CIpAddress::FromOctets(127, 1, 0, 5));
    ASSERT_TRUE(kept);
    // The host name is written to the fleet file as a single Latin-1 byte. It is read back as the
    // same character é.
    EXPECT_EQ(kept->hostName, QString::fromUtf8("Caf\xC3\xA9"));
}
