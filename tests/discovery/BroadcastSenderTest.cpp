#include "LoopbackUdp.h"
#include "discovery/BroadcastText.h"
#include "discovery/CBroadcastSender.h"
#include "discovery/CKVBSocketUDP.h"
#include "platform/CScriptedPrompt.h"
#include "platform/CTextLogSink.h"

#include <cerrno>
#include <gtest/gtest.h>

using namespace LoopbackUdp;

namespace {

// Made-up interface rows whose "broadcast" goes to 127.0.0.1: nothing leaves the loopback interface.
CBroadcastSender LoopbackSender(uint16_t port, std::vector<CInterfaceRow> rows)
{
    CBroadcastSender sender(port);
    sender.SetDestination(kLoopback);
    // The lambda captures the rows by value, so the returned sender keeps its own copy after the
    // argument is gone; it fills out and returns true without touching the error pointer.
    sender.SetRowSource([rows](std::vector<CInterfaceRow>& out, int*) {
        out = rows;
        return true;
    });
    return sender;
}

CInterfaceRow Row(const char* name, uint32_t address, bool up, bool broadcast, bool loopback)
{
    return {QString::fromLatin1(name), 1, address, 0xFF000000u, up, broadcast, loopback};
}

} // namespace

TEST(BroadcastSender, EveryRowIsListedWithItsStatusAndOnlyEligibleRowsSend)
{
    uint16_t port = FreePort();
    // Opened before the send, so every delivered copy waits in its queue until read below.
    auto receiver = CKVBSocketUDP::Create(port, 1, kLoopback, 0);
    ASSERT_TRUE(receiver);
    CBroadcastSender sender = LoopbackSender(port, {
                                                       Row("lo", 0x7F000001u, true, false, true),
                                                       Row("eth0", 0x7F000002u, true, true, false),
                                                       Row("ppp0", 0x7F000003u, true, false, false),
                                                       Row("eth1", 0x7F000004u, false, true, false),
                                                       Row("eth2", 0xC0000201u, true, true, false),
                                                       Row("eth3", 0x7F000005u, true, true, false),
                                                   });
    CTextLogSink log;
    // The result is 15, the length of the text, even though two rows actually send it.
    EXPECT_EQ(BroadcastText(u"Tovi:KnockKnock", &log, &sender), 15);
    // After the header, each row gets one line with its dotted address and its status text,
    // including rows that are skipped.
    EXPECT_EQ(log.Lines(), QStringList({
                               "Broadcasting...",
                               "Interface 127.0.0.1 : Loopback",
                               "Interface 127.0.0.2 : Broadcast ok",
                               "Interface 127.0.0.3 : Not a broadcast address",
                               "Interface 127.0.0.4 : Not direct route",
                               "Interface 192.0.2.1 : Bad send",
                               "Interface 127.0.0.5 : Broadcast ok",
                           }));

    // One copy per eligible row, each from that row's address, as its 15 bytes.
    char buffer[64];
    uint32_t from = 0;
    // ReceiveFrom returns the datagram length and writes the sender address, in host order,
    // through from.
    ASSERT_EQ(receiver->ReceiveFrom(buffer, sizeof buffer, from), 15);
    EXPECT_EQ(QByteArray(buffer, 15), "Tovi:KnockKnock");
    // The source is the row's own address, so each copy is sent from the address of the row it
    // belongs to.
    EXPECT_EQ(from, 0x7F000002u);
    ASSERT_EQ(receiver->ReceiveFrom(buffer, sizeof buffer, from), 15);
    EXPECT_EQ(from, 0x7F000005u);
    // Zero means the queue is empty: exactly two copies came, and the Bad send row delivered
    // nothing.
    EXPECT_EQ(receiver->ReceiveFrom(buffer, sizeof buffer, from), 0);
}

TEST(BroadcastSender, ResultsFollowTheRowsAndTheStatusTextsAreFixed)
{
    CBroadcastSender sender = LoopbackSender(FreePort(), {Row("lo", 0x7F000001u, true, false, true)});
    std::vector<CBroadcastResult> results;
    // Send still returns 1 although its only row is skipped as loopback; results gets one entry
    // per row, with the row address as nextHop.
    EXPECT_EQ(sender.Send("x", 1, &results), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].nextHop, 0x7F000001u);
    EXPECT_EQ(results[0].status, CBroadcastSender::Loopback);

    // Status values 0 to 5 index this table, which fixes both the order of the status values and
    // their exact texts.
    const char* texts[] = {"Broadcast ok",     "Not a broadcast address",
                           "Bad forward mask", "Not direct route",
                           "Loopback",         "Bad send"};
    for (int status = 0; status < 6; ++status)
        EXPECT_EQ(CBroadcastSender::StatusText(status), QString::fromLatin1(texts[status]));
}

TEST(BroadcastSender, UnreadableRowsFailTheSendAndAreReported)
{
    CBroadcastSender sender(FreePort());
    sender.SetDestination(kLoopback);
    // The source reports a failed read: it sets *error and returns false without giving any rows.
    sender.SetRowSource([](std::vector<CInterfaceRow>&, int* error) {
        *error = ENETDOWN;
        return false;
    });

    CTextLogSink log;
    // A failed read gives -1, and the log gets only the header and one failure line, with no
    // per-row lines.
    EXPECT_EQ(BroadcastText(u"Tovi:KnockKnock", &log, &sender), -1);
    EXPECT_EQ(log.Lines(), QStringList({"Broadcasting...", "Broadcast failed"}));

    // A null log is accepted, and the result is the same.
    EXPECT_EQ(BroadcastText(u"Tovi:KnockKnock", nullptr, &sender), -1); // no log, no crash

    CScriptedPrompt prompt;
    // The prompt variant shows exactly one message, carrying an error number, with the Error icon.
    EXPECT_EQ(BroadcastTextWithMessages(u"Tovi:KnockKnock", prompt, &sender), -1);
    EXPECT_EQ(prompt.messages, QStringList({"Broadcast error 10050"}));
    EXPECT_EQ(prompt.icons.value(0), COperatorPrompt::Icon::Error);
}

TEST(BroadcastSender, ASuccessfulSendWithMessagesShowsNothing)
{
    uint16_t port = FreePort();
    auto receiver = CKVBSocketUDP::Create(port, 1, kLoopback, 0);
    ASSERT_TRUE(receiver);
    CBroadcastSender sender = LoopbackSender(port, {Row("eth0", 0x7F000001u, true, true, false)});
    CScriptedPrompt prompt;
    // On success it returns the text length and leaves the prompt untouched.
    EXPECT_EQ(BroadcastTextWithMessages(u"Tovi:KnockKnock", prompt, &sender), 15);
    EXPECT_TRUE(prompt.messages.isEmpty());
    char buffer[64];
    uint32_t from = 0;
    EXPECT_EQ(receiver->ReceiveFrom(buffer, sizeof buffer, from), 15);
}
