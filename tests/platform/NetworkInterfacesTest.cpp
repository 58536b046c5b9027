/*
 * Tests for the platform layer: reading the host's interface rows, turning rows into adapters,
 * printing addresses, mapping errno values to Winsock numbers, collecting log text, and a prompt
 * that answers from a queue. The adapter and address tests run on fixed rows, so they do not
 * depend on the host's network.
 */
#include "platform/CNetworkInterfaces.h"
#include "platform/CScriptedPrompt.h"
#include "platform/CTextLogSink.h"
#include "platform/SocketErrors.h"

#include <cerrno>
#include <gtest/gtest.h>

TEST(NetworkInterfaces, RowsIncludeTheLoopbackAddress)
{
    std::vector<CInterfaceRow> rows;
    ASSERT_TRUE(CNetworkInterfaces::ReadRows(rows));
    bool found = false;
    for (const CInterfaceRow& row : rows) {
        if (row.address == 0x7F000001u) {
            found = true;
            EXPECT_TRUE(row.loopback);
            EXPECT_GT(row.index, 0);
        }
    }
    EXPECT_TRUE(found);
}

TEST(NetworkInterfaces, AdaptersAreTheFirstAddressOfEachNonLoopbackInterface)
{
    std::vector<CInterfaceRow> rows = {
        {QStringLiteral("lo"), 1, 0x7F000001u, 0xFF000000u, true, false, true},
        {QStringLiteral("eth0"), 2, 0xC0A80114u, 0xFFFFFF00u, true, true, false},
        {QStringLiteral("eth1"), 3, 0x0A000001u, 0xFF000000u, false, true, false},
        {QStringLiteral("eth0"), 2, 0xC0A80215u, 0xFFFFFF00u, true, true, false},
    };
    std::vector<CAdapter> adapters = CNetworkInterfaces::AdaptersFromRows(rows);
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].description, QStringLiteral("eth0 (192.168.1.20)"));
    EXPECT_EQ(adapters[0].index, 2);
    EXPECT_EQ(adapters[0].address, 0xC0A80114u);
    EXPECT_EQ(adapters[1].description, QStringLiteral("eth1 (10.0.0.1)"));
}

TEST(NetworkInterfaces, AddressTextIsPlainDecimal)
{
    // Each octet is written in decimal without leading zeros, so 0x09 becomes "9".
    EXPECT_EQ(CNetworkInterfaces::AddressText(0x09000001u), QStringLiteral("9.0.0.1"));
    EXPECT_EQ(CNetworkInterfaces::AddressText(0xFFFFFFFFu), QStringLiteral("255.255.255.255"));
}

TEST(SocketErrors, MapsToTheWindowsNumberOfTheSameMeaning)
{
    struct Case
    {
        int error;
        int winsock;
    } cases[] = {
        {ECONNREFUSED, 10061},  {ETIMEDOUT, 10060},  {ENETUNREACH, 10051},
        {EADDRNOTAVAIL, 10049}, {EADDRINUSE, 10048}, {12345, 12345},
    };
    // An errno with no mapping, such as 12345, comes back unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(WinsockErrorFromErrno(c.error), c.winsock) << c.error;
}

TEST(TextLogSink, KeepsPiecesAndCrLfLineBreaks)
{
    CTextLogSink log;
    // A second argument of 0 leaves the line open for the next piece, and 1 ends it with CR LF.
    log.AppendLog(u"Broadcasting", 0);
    log.AppendLog(u"...", 1);
    log.AppendLog(u"two\r\nlines", 1);
    EXPECT_EQ(log.Text(), QStringLiteral("Broadcasting...\r\ntwo\r\nlines\r\n"));
    EXPECT_EQ(log.Lines(), QStringList({"Broadcasting...", "two", "lines"}));
}

TEST(ScriptedPrompt, RecordsMessagesAndAnswersFromItsQueue)
{
    CScriptedPrompt prompt(false);
    // Only one answer is queued, so the second Confirm answers false.
    prompt.QueueAnswer(true);
    prompt.ShowMessage(QStringLiteral("Broadcast error 10050"), COperatorPrompt::Icon::Error);
    EXPECT_TRUE(prompt.Confirm(QStringLiteral("first?")));
    EXPECT_FALSE(prompt.Confirm(QStringLiteral("second?")));
    EXPECT_EQ(prompt.messages, QStringList({"Broadcast error 10050"}));
    EXPECT_EQ(prompt.icons.value(0), COperatorPrompt::Icon::Error);
    EXPECT_EQ(prompt.questions.size(), 2);
}
