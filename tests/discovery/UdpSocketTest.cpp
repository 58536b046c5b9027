/*
 * Tests the UDP socket and client wrappers against datagrams sent over loopback. Create returns a
 * null handle when it cannot bind, and can write the error number through a pointer. ReceiveFrom
 * returns 0 for an empty queue and otherwise the datagram length together with the sender in host
 * order. Once Close has been called, every stream-style operation returns -1. The client binds its
 * socket to a chosen local address, and when that address cannot be bound it keeps an invalid
 * socket.
 */
#include "LoopbackUdp.h"
#include "discovery/CKVBSocketUDP.h"
#include "discovery/CKVBSocketUDPClient.h"

#include <cerrno>
#include <gtest/gtest.h>

using namespace LoopbackUdp;

TEST(KVBSocketUDP, ReceivesOneDatagramWithItsSenderAndReportsAnEmptyQueueAsZero)
{
    uint16_t port = FreePort();
    auto udp = CKVBSocketUDP::Create(port, 1, kLoopback, CKVBSocketUDP::ReuseAddress);
    ASSERT_TRUE(udp);
    EXPECT_EQ(udp->Port(), port);

    char buffer[64];
    uint32_t sender = 0;
    // An empty queue gives 0, not an error, and the call returns at once.
    EXPECT_EQ(udp->ReceiveFrom(buffer, sizeof buffer, sender), 0);

    ASSERT_TRUE(SendTo(port, "hello", 0x7F000002u));
    // Available gives the 5 bytes now waiting on the socket.
    EXPECT_EQ(udp->Available(), 5);
    ASSERT_EQ(udp->ReceiveFrom(buffer, sizeof buffer, sender), 5);
    EXPECT_EQ(QByteArray(buffer, 5), "hello");
    EXPECT_EQ(sender, 0x7F000002u);
    EXPECT_EQ(udp->ReceiveFrom(buffer, sizeof buffer, sender), 0);
}

TEST(KVBSocketUDP, GivesTheWholeLengthOfADatagramThatWasCut)
{
    uint16_t port = FreePort();
    auto udp = CKVBSocketUDP::Create(port, 1, kLoopback, 0);
    ASSERT_TRUE(udp);
    ASSERT_TRUE(SendTo(port, QByteArray(1500, 'x')));
    char buffer[1024];
    uint32_t sender = 0;
    // Only 1024 bytes fit in the buffer, but the full length 1500 is returned. The rest of the
    // datagram is discarded, so the next read finds an empty queue.
    EXPECT_EQ(udp->ReceiveFrom(buffer, sizeof buffer, sender), 1500);
    EXPECT_EQ(udp->ReceiveFrom(buffer, sizeof buffer, sender), 0);
}

TEST(KVBSocketUDP, KeepsOnlyDatagramsFromTheChosenInterface)
{
    uint16_t port = FreePort();
    // Bound to any local address (0), so only the arrival filter decides what is kept.
    auto udp = CKVBSocketUDP::Create(port, 1, 0, CKVBSocketUDP::ReuseAddress);
    ASSERT_TRUE(udp);
    char buffer[64];
    uint32_t sender = 0;

    // With an interface index that does not exist, the datagram that arrives on lo is dropped and
    // the read gives 0.
    ASSERT_TRUE(udp->SetArrivalInterface(LoopbackIndex() + 1000)); // an interface that does not exist
    ASSERT_TRUE(SendTo(port, "elsewhere"));
    EXPECT_EQ(udp->ReceiveFrom(buffer, sizeof buffer, sender), 0);

    // Setting the filter to lo's index lets the next datagram through.
    ASSERT_TRUE(udp->SetArrivalInterface(LoopbackIndex()));
    ASSERT_TRUE(SendTo(port, "on lo"));
    EXPECT_EQ(udp->ReceiveFrom(buffer, sizeof buffer, sender), 5);
}

TEST(KVBSocketUDP, ABindFailureWritesTheSocketErrorAndGivesNone)
{
    uint16_t port = FreePort();
    auto first = CKVBSocketUDP::Create(port, 1, kLoopback, 0);
    ASSERT_TRUE(first);
    int error = 0;
    testing::internal::CaptureStdout();
    // The second bind without reuse fails: Create returns null, error gets EADDRINUSE, and one
    // fixed line is printed to stdout.
    auto second = CKVBSocketUDP::Create(port, 1, kLoopback, 0, &error);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(second);
    EXPECT_EQ(error, EADDRINUSE);
    EXPECT_EQ(out, "INVALID_SOCKET (err = 10048)\n");

    // With address reuse on both, two listeners share the port.
    uint16_t shared = FreePort();
    // Both sockets ask for address reuse, so both binds on the shared port succeed.
    auto a = CKVBSocketUDP::Create(shared, 1, 0, CKVBSocketUDP::ReuseAddress);
    auto b = CKVBSocketUDP::Create(shared, 1, 0, CKVBSocketUDP::ReuseAddress);
    EXPECT_TRUE(a && b);
}

TEST(KVBSocketUDP, GrantsAReceiveBuffer)
{
    auto udp = CKVBSocketUDP::Create(FreePort(), 1, kLoopback, 0);
    ASSERT_TRUE(udp);
    // The size actually granted can differ from the size requested; SetReceiveBuffer returns it,
    // and ReceiveBufferSize reads the same value back.
    int granted = udp->SetReceiveBuffer(8 * 1024 * 1024);
    EXPECT_GT(granted, 0);
    EXPECT_EQ(granted, udp->ReceiveBufferSize());
}

TEST(KVBSocket, StreamStyleOperationsOnADatagramSocket)
{
    uint16_t port = FreePort();
    auto udp = CKVBSocketUDP::Create(port, 1, kLoopback, 0);
    ASSERT_TRUE(udp);
    // With a timeout set, Receive on an empty queue returns 0 on expiry instead of blocking.
    udp->SetTimeout(0, 20);
    char buffer[16];
    EXPECT_EQ(udp->Receive(buffer, sizeof buffer), 0); // time-out

    ASSERT_TRUE(SendTo(port, "abc"));
    EXPECT_EQ(udp->Receive(buffer, sizeof buffer), 3);

    ASSERT_TRUE(SendTo(port, "1234"));
    ASSERT_TRUE(SendTo(port, "56"));
    // Drain discards every queued datagram and returns their total size, 4 + 2 = 6.
    EXPECT_EQ(udp->Drain(), 6);
    EXPECT_EQ(udp->Receive(buffer, sizeof buffer), 0);

    // A datagram socket has nothing to accept, so Accept fails.
    EXPECT_FALSE(udp->Accept()); // no listening socket
    udp->Close();
    EXPECT_FALSE(udp->IsOpen());
    // After Close each operation returns -1, which tells a closed socket apart from an empty queue
    // or a timeout (0).
    EXPECT_EQ(udp->Send("x", 1), -1);
    EXPECT_EQ(udp->Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(udp->Drain(), -1);
}

TEST(KVBSocketUDPClient, SendsFromItsLocalAddressToTheDestination)
{
    uint16_t port = FreePort();
    auto udp = CKVBSocketUDP::Create(port, 1, kLoopback, 0);
    ASSERT_TRUE(udp);
    CKVBSocketUDPClient client(port, kLoopback, 0x7F000003u);
    ASSERT_TRUE(client.IsOpen());
    EXPECT_EQ(client.Send("query", 5), 5);
    char buffer[16];
    uint32_t sender = 0;
    EXPECT_EQ(udp->ReceiveFrom(buffer, sizeof buffer, sender), 5);
    EXPECT_EQ(sender, 0x7F000003u);
}

TEST(KVBSocketUDPClient, AnAddressThatCannotBeBoundLeavesAnInvalidSocketWhoseSendsFail)
{
    CKVBSocketUDPClient client(FreePort(), kLoopback, 0xC0000201u); // 192.0.2.1 is not local
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(client.LastError(), EADDRNOTAVAIL);
    EXPECT_EQ(client.Send("query", 5), -1);
}
