/*
 * Tests the discovery listener: it opens a UDP socket on a port for one adapter, and each Drain
 * reads the queued datagrams and parses the XML replies into machine records in a local discovery
 * list. It can also refresh a matching record in a user list and write debug lines to a text log.
 * The fixture opens a fresh listener on loopback for every test. Reply builds reply text and can
 * pad it to an exact byte count. The tests cover bounded drains, the datagram size limit, the text
 * encoding fallback, the ident blink countdown, a machine that changed address, filtering by
 * arrival adapter and a failed open.
 */
#include "LoopbackUdp.h"
#include "discovery/CDiscoveryListener.h"
#include "discovery/CDiscoveryMapList.h"
#include "machines/CMachine.h"
#include "platform/CNetworkInterfaces.h"
#include "platform/CTextLogSink.h"

#include <gtest/gtest.h>

using namespace LoopbackUdp;

namespace {

// A reply of a machine answering on interface 1, with the comment padded to `size` bytes when given.
QByteArray Reply(const char* ip, const char* mac, const QByteArray& extra = {}, int size = 0)
{
    // The lambda captures by reference, so the second build reuses ip, mac and extra with only the
    // comment changed.
    auto build = [&](const QByteArray& comment) {
        return "<TOVI><HOSTNAME>host-" + QByteArray(mac) + "</HOSTNAME><COMMENT>" + comment +
               "</COMMENT><IF1><DHCP>Static</DHCP><IP>" + ip +
               "</IP><NETMASK>255.0.0.0</NETMASK></IF1><IF>1</IF><VERSION>5v0r7-B</VERSION><MAC>" + mac +
               "</MAC>" + extra + "</TOVI>";
    };
    // Padding: the first build has a one-character comment and length L. A comment of 1 + size - L
    // characters makes the total L - 1 + (1 + size - L) = size. For example, with L = 300 and size
    // = 1023, the comment is 724 characters and the reply is exactly 1023 bytes.
    QByteArray reply = build("c");
    if (size > 0)
        reply = build(QByteArray(1 + size - reply.size(), 'c'));
    return reply;
}

class Listener : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh port for each test, so listeners from different tests never share a queue.
        port = FreePort();
        lo.name = QStringLiteral("lo");
        // The loopback interface index; the listener keeps only datagrams that arrived on its
        // adapter's index, as the adapter-filter test shows.
        lo.index = LoopbackIndex();
        lo.address = kLoopback;
        listener = std::make_unique<CDiscoveryListener>(port);
        // Open takes a pointer to lo, a fixture member that lives as long as the listener; a
        // failed assertion here stops the test before its body runs.
        ASSERT_TRUE(listener->Open(&lo));
    }

    void Send(const QByteArray& bytes) { ASSERT_TRUE(SendTo(port, bytes)); }
    // Looks the record up by the key parsed from dotted text; the result is null when no record
    // has that key.
    CMachine* Local(const char* address)
    {
        CIpAddress key;
        key.FromText(QString::fromLatin1(address));
        return local.Machines().Find(key);
    }

    uint16_t port = 0;
    CAdapter lo;
    std::unique_ptr<CDiscoveryListener> listener;
    // The list that Drain fills; its showCount and saveCount fields count the show and save calls
    // made on it.
    CDiscoveryMapList local;
    CTextLogSink log;
};

} // namespace

TEST_F(Listener, AReplyBecomesAnAnsweredRecordAndIsLoggedInDebugMode)
{
    Send(Reply("10.1.2.3", "00:11"));
    // Drain returns the number of datagrams that became records.
    EXPECT_EQ(listener->Drain(local, nullptr, &log), 1);
    CMachine* record = Local("10.1.2.3");
    ASSERT_TRUE(record);
    // HOSTNAME gives hostName, MAC gives systemId and IF gives port; answerState 2 marks an
    // answered record, and identCountdown stays 0 without an IDENTBUTTON element.
    EXPECT_EQ(record->hostName, QStringLiteral("host-00:11"));
    EXPECT_EQ(record->systemId, QStringLiteral("00:11"));
    EXPECT_EQ(record->port, 1);
    EXPECT_EQ(record->FirmwareText(), QStringLiteral("5v0r7-B"));
    EXPECT_EQ(record->answerState, 2);
    EXPECT_TRUE(record->seenByBroadcast);
    EXPECT_EQ(record->identCountdown, 0);
    // The local list is shown once and never saved.
    EXPECT_EQ(local.showCount, 1);
    EXPECT_EQ(local.saveCount, 0); // the record is not kept
    // With a log, each datagram gets three lines: the sender address, the raw text, and the parse
    // result.
    EXPECT_EQ(log.Lines(), QStringList({"Received message from 127.0.0.1",
                                        QString::fromLatin1(Reply("10.1.2.3", "00:11")), "Message OK"}));
}

TEST_F(Listener, OneDrainEmptiesTheQueueAndADrainWithoutLogWritesNothing)
{
    // Each reply uses a different address and MAC; two replies with the same MAC would update one
    // record instead, as the moved-machine test shows.
    for (int i = 1; i <= 20; ++i)
        Send(Reply(QByteArray("10.0.0." + QByteArray::number(i)).constData(),
                   QByteArray::number(i).constData()));
    // Without a budget, one drain reads all 20 datagrams.
    EXPECT_EQ(listener->Drain(local, nullptr, nullptr), 20);
    EXPECT_EQ(local.Machines().Count(), 20);
    // A drain of an empty queue writes nothing, even with a log.
    EXPECT_EQ(listener->Drain(local, nullptr, &log), 0);
    EXPECT_TRUE(log.Text().isEmpty());
}

// A flood must not hold the caller for the whole queue: a budgeted drain stops and says so, and the
// next drain goes on where it stopped.
TEST_F(Listener, BudgetedDrainStopsAndTheNextOneContinues)
{
    for (int i = 1; i <= 25; ++i)
        Send(Reply(QByteArray("10.0.0." + QByteArray::number(i)).constData(),
                   QByteArray::number(i).constData()));
    bool spent = false;
    // The budget {10, -1} allows at most 10 datagrams with no time limit. spent is set when the
    // budget ends the drain before the queue is empty. Here 25 datagrams are read as 10, 10 and 5,
    // and spent is false after the last drain because it emptied the queue.
    EXPECT_EQ(listener->Drain(local, nullptr, nullptr, {10, -1}, &spent), 10);
    EXPECT_TRUE(spent);
    EXPECT_EQ(listener->Drain(local, nullptr, nullptr, {10, -1}, &spent), 10);
    EXPECT_EQ(listener->Drain(local, nullptr, nullptr, {10, -1}, &spent), 5);
    EXPECT_FALSE(spent);
    EXPECT_EQ(local.Machines().Count(), 25);

    // A spent time slice reads nothing more.
    Send(Reply("10.0.1.1", "X"));
    // A time slice of 0 is spent before anything is read, so the datagram stays queued and the
    // next drain, with a slice of 1000, reads it.
    EXPECT_EQ(listener->Drain(local, nullptr, nullptr, {100, 0}, &spent), 0);
    EXPECT_TRUE(spent);
    EXPECT_EQ(listener->Drain(local, nullptr, nullptr, {100, 1000}, &spent), 1);
}

TEST_F(Listener, DatagramsThatAreNotRepliesChangeNothing)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QStringList logTail; // the log lines after the received text
    } cases[] = {
        {"not well-formed", "<TOVI><IF1><IP>10.0.0.9</IP></TOVI>", {"Message Error: Cannot parse"}},
        {"root is not TOVI",
         "<MACHINE><IF1><IP>10.0.0.9</IP></IF1></MACHINE>",
         {"Message Error: Cannot parse"}},
        {"plain text", "Tovi:KnockKnock", {"Message Error: Cannot parse"}},
        {"no IP for its interface",
         "<TOVI><IF>2</IF><IF1><IP>10.0.0.9</IP></IF1><MAC>9</MAC></TOVI>",
         {"Message OK"}},
    };
    // The first three cases fail to parse. The last one parses, but IF names interface 2 and there
    // is no IF2 IP, so it yields no record. None of the four counts, creates a record or shows the
    // list.
    for (const Case& c : cases) {
        log.Clear();
        Send(c.bytes);
        EXPECT_EQ(listener->Drain(local, nullptr, &log), 0) << c.what;
        EXPECT_EQ(local.Machines().Count(), 0) << c.what;
        EXPECT_EQ(local.showCount, 0) << c.what;
        QStringList lines = log.Lines();
        ASSERT_GE(lines.size(), 2) << c.what;
        EXPECT_EQ(lines.first(), QStringLiteral("Received message from 127.0.0.1")) << c.what;
        // mid(2) skips the received line and the raw text line, leaving only the parse result.
        EXPECT_EQ(lines.mid(2), c.logTail) << c.what;
    }
}

TEST_F(Listener, ADatagramOf1024BytesIsDroppedAndOneOf1023IsProcessed)
{
    QByteArray fits = Reply("10.0.0.1", "A", {}, 1023);
    QByteArray tooLong = Reply("10.0.0.2", "B", {}, 1024);
    ASSERT_EQ(fits.size(), 1023);
    ASSERT_EQ(tooLong.size(), 1024);
    Send(tooLong);
    Send(fits);
    // The 1024-byte datagram is dropped and only the 1023-byte one is counted, so 1023 bytes is
    // the largest size the listener accepts.
    EXPECT_EQ(listener->Drain(local, nullptr, &log), 1);
    EXPECT_TRUE(Local("10.0.0.1"));
    EXPECT_FALSE(Local("10.0.0.2"));
    // The three lines belong to the fitting datagram alone.
    EXPECT_EQ(log.Lines().size(), 3); // the dropped datagram is not logged
}

TEST_F(Listener, TextIsUtf8ElseWindows1252)
{
    // The first text is valid UTF-8. The second is not, so it is read as Windows-1252, and the
    // expected value is the same text written in UTF-8.
    Send(Reply("10.0.0.1", "A", "<CONFIG>Caf\xC3\xA9</CONFIG>"));
    Send(Reply("10.0.0.2", "B", "<CONFIG>Caf\xE9 \x80</CONFIG>"));
    EXPECT_EQ(listener->Drain(local, nullptr, nullptr), 2);
    EXPECT_EQ(Local("10.0.0.1")->config, QString::fromUtf8("Caf\xC3\xA9"));
    EXPECT_EQ(Local("10.0.0.2")->config, QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC"));
}

TEST_F(Listener, AnAnnouncementStartsTheIdentBlink)
{
    Send(Reply("10.0.0.1", "A", "<IDENTBUTTON/>"));
    EXPECT_EQ(listener->Drain(local, nullptr, nullptr), 1);
    // An IDENTBUTTON element starts the blink at 59 instead of 0.
    EXPECT_EQ(Local("10.0.0.1")->identCountdown, 59);
}

TEST_F(Listener, AMachineThatMovedToANewAddressIsFollowedByItsSystemId)
{
    Send(Reply("10.0.0.1", "A"));
    listener->Drain(local, nullptr, nullptr);
    // Kept as a pointer, so the test can show that the same record object is moved to the new key
    // instead of being replaced.
    CMachine* first = Local("10.0.0.1");
    Send(Reply("10.0.0.77", "A"));
    listener->Drain(local, nullptr, nullptr);
    EXPECT_FALSE(Local("10.0.0.1"));
    // A second reply with MAC A from a new address moves the record: the old key is gone, the
    // pointer is unchanged, and the address field follows.
    ASSERT_EQ(Local("10.0.0.77"), first);
    EXPECT_EQ(first->address.ToText(), QStringLiteral("10.0.0.77"));
    EXPECT_EQ(local.Machines().Count(), 1);
}

TEST_F(Listener, TheUserListRecordOfTheSameMachineIsRefreshedAndSaved)
{
    // The user record keeps a key that differs from the reply address. Its systemId and port are
    // set after Create, and then Reindex is called on it, before the replies arrive.
    CDiscoveryMapList user;
    CIpAddress key = CIpAddress::FromOctets(192, 168, 9, 9);
    CMachine& kept = user.Machines().Create(key, true);
    kept.systemId = QStringLiteral("A");
    kept.port = 1;
    user.Machines().Reindex(kept);

    Send(Reply("10.0.0.1", "A"));
    Send(Reply("10.0.0.2", "other"));
    EXPECT_EQ(listener->Drain(local, &user, nullptr), 2);
    EXPECT_EQ(user.showCount, 1);
    EXPECT_EQ(user.saveCount, 1);
    CMachine* refreshed = user.Machines().Find(key); // the key stays
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(refreshed->kept);
    EXPECT_EQ(refreshed->hostName, QStringLiteral("host-A"));
    EXPECT_EQ(refreshed->address.ToText(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(refreshed->answerState, 2);
    EXPECT_EQ(user.Machines().Count(), 1);
}

TEST_F(Listener, KeepsOnlyDatagramsThatArrivedOnTheChosenAdapter)
{
    // Frees the port so a second listener can open it.
    listener->Close();
    CAdapter elsewhere = lo;
    elsewhere.index = lo.index + 1000; // an interface that does not exist
    CDiscoveryListener other(port);
    ASSERT_TRUE(other.Open(&elsewhere));
    Send(Reply("10.0.0.1", "A"));
    EXPECT_EQ(other.Drain(local, nullptr, &log), 0);
    EXPECT_EQ(local.Machines().Count(), 0);
    EXPECT_TRUE(log.Text().isEmpty());
    // The datagram was read and discarded rather than left queued, and no log line was written for
    // it.
    EXPECT_EQ(other.Socket()->Available(), 0); // the datagram was read and discarded
}

TEST(ListenerOpen, AFailedOpenLeavesNoListener)
{
    uint16_t port = FreePort();
    // Bound to the port on any address without reuse, so the listener's own bind on it fails.
    int blocker = ::socket(AF_INET, SOCK_DGRAM, 0); // bound without address reuse
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    CDiscoveryListener listener(port);
    int error = 0;
    testing::internal::CaptureStdout();
    // Open is called with no adapter. On failure it writes one fixed-format line to stdout and
    // returns false; afterwards the listener is not open, and a Drain on it returns 0.
    EXPECT_FALSE(listener.Open(nullptr, &error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "INVALID_SOCKET (err = 10048)\n");
    EXPECT_FALSE(listener.IsOpen());
    CDiscoveryMapList local;
    EXPECT_EQ(listener.Drain(local, nullptr, nullptr), 0);
    ::close(blocker);
}
