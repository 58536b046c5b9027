// The session's socket on loopback TCP connections: queued writes against a full send buffer, the end of a
// connection reported once, closing and destroying it at awkward moments, the read notifier carried over
// to the next descriptor.

#include "session/CSessionSocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected pair on 127.0.0.1: `ours` non-blocking for the socket under test, `peer` blocking.
struct Pair
{
    int ours = -1;
    int peer = -1;
};

Pair Connect(int sendBuffer = 0)
{
    Pair pair;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return pair;
    }
    pair.ours = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sendBuffer > 0)
        ::setsockopt(pair.ours, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    if (::connect(pair.ours, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        pair.peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::fcntl(pair.ours, F_SETFL, ::fcntl(pair.ours, F_GETFL) | O_NONBLOCK);
    ::close(listener);
    return pair;
}

// Runs the event loop until the condition holds (false when it does not within a few seconds).
bool PumpUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Turns of the event loop with nothing expected of them.
void Pump(int turns = 20)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Reads what the peer holds now (it is made non-blocking for this); -1 at its end.
qint64 DrainPeer(int peer, QByteArray& into)
{
    ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK);
    char room[65536];
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(peer, room, sizeof room);
        if (got == 0)
            return total > 0 ? total : -1;
        if (got < 0)
            return total;
        into.append(room, got);
        total += got;
    }
}

QByteArray Pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

class SessionSocketTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void TearDown() override
    {
        if (pair.peer >= 0)
            ::close(pair.peer);
    }

    // Connects a pair and hands its own end to a new socket, recording what it signals.
    void Open(int sendBuffer = 0)
    {
        pair = Connect(sendBuffer);
        ASSERT_GE(pair.ours, 0);
        ASSERT_GE(pair.peer, 0);
        socket = new CSessionSocket;
        QObject::connect(socket, &CSessionSocket::ended, [this](int error) { ends.push_back(error); });
        socket->Adopt(pair.ours);
    }

    Pair pair;
    QPointer<CSessionSocket> socket;
    std::vector<int> ends;

    static inline int argc = 1;
    static inline char name[] = "test_session";
    static inline char* argv[] = {name, nullptr};
};

TEST_F(SessionSocketTest, WritesTheKernelDoesNotTakeDrainInOrderLater)
{
    Open(4096);
    // Writes of several sizes against a peer that reads nothing yet: the kernel takes what fits, the rest
    // is queued, and writes made while bytes are queued go behind them.
    QByteArray sent;
    for (int i = 0; i < 12; ++i) {
        const QByteArray part = Pattern(1 + i * 97'001 % 300'000, i);
        ASSERT_TRUE(socket->Write(part.constData(), part.size()));
        sent += part;
    }
    EXPECT_GT(socket->BytesQueued(), 0);
    QByteArray got;
    ASSERT_TRUE(PumpUntil([&] {
        DrainPeer(pair.peer, got);
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(socket->BytesQueued(), 0);
    EXPECT_TRUE(got == sent) << "bytes out of order or changed";
    EXPECT_TRUE(ends.empty());
    delete socket;
}

TEST_F(SessionSocketTest, ReadsStraightIntoTheCallersBuffer)
{
    Open();
    char room[16];
    EXPECT_EQ(socket->Read(room, sizeof room), 0) << "nothing waiting is not an end";
    ASSERT_EQ(::write(pair.peer, "reply", 5), 5);
    int wakeUps = 0;
    QObject::connect(socket, &CSessionSocket::readyRead, [&] { ++wakeUps; });
    ASSERT_TRUE(PumpUntil([&] { return wakeUps > 0; }));
    ASSERT_EQ(socket->Read(room, sizeof room), 5);
    EXPECT_EQ(QByteArray(room, 5), "reply");
    EXPECT_EQ(socket->Read(room, sizeof room), 0);
    delete socket;
}

// How the peer ends the connection, and the error number the socket reports for it.
struct EndCase
{
    const char* name;
    bool reset;              // closed with a reset (SO_LINGER 0) rather than in order
    bool writeAfter;         // the end is found by a write rather than by a read
    std::vector<int> errors; // acceptable error numbers
};

class SessionSocketEndTest : public SessionSocketTest, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P(SessionSocketEndTest, IsReportedOnceWithItsErrorNumber)
{
    const EndCase& c = GetParam();
    Open();
    if (c.reset) {
        const linger abortive{1, 0};
        ::setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    ::close(pair.peer);
    pair.peer = -1;
    // The owner reads on every wake-up, as the session does, or writes until the end shows.
    QObject::connect(socket, &CSessionSocket::readyRead, [this] {
        char room[64];
        while (socket->Read(room, sizeof room) > 0) {
        }
    });
    if (c.writeAfter) {
        socket->SetReading(false);
        ASSERT_TRUE(PumpUntil([&] { return !socket->Write("x", 1) || socket->HasEnded(); }));
    }
    ASSERT_TRUE(PumpUntil([&] { return !ends.empty(); }));
    Pump();
    ASSERT_EQ(ends.size(), 1u) << "reported more than once";
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), ends.front()), c.errors.end()) << ends.front();
    char room[8];
    EXPECT_EQ(socket->Read(room, sizeof room), -1);
    EXPECT_FALSE(socket->Write("x", 1));
    delete socket;
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionSocketEndTest,
                         ::testing::Values(EndCase{"PeerClosed", false, false, {0}},
                                           EndCase{"PeerReset", true, false, {ECONNRESET}},
                                           EndCase{"WriteAfterReset", true, true, {ECONNRESET, EPIPE}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionSocketTest, CloseWithBytesQueuedDropsThemAndReportsNothing)
{
    Open(4096);
    const QByteArray big = Pattern(2'000'000, 3);
    ASSERT_TRUE(socket->Write(big.constData(), big.size()));
    ASSERT_GT(socket->BytesQueued(), 0);
    socket->Close();
    EXPECT_FALSE(socket->IsOpen());
    EXPECT_EQ(socket->BytesQueued(), 0);
    Pump();
    // The peer gets a prefix of what was written, then the end of the stream.
    QByteArray got;
    char room[65536];
    ssize_t read;
    while ((read = ::read(pair.peer, room, sizeof room)) > 0)
        got.append(room, read);
    EXPECT_EQ(read, 0);
    EXPECT_LT(got.size(), big.size());
    EXPECT_TRUE(big.startsWith(got));
    EXPECT_TRUE(ends.empty());
    delete socket;
}

TEST_F(SessionSocketTest, EndFoundThenClosedIsNotReported)
{
    Open();
    ::close(pair.peer);
    pair.peer = -1;
    char room[8];
    ASSERT_TRUE(PumpUntil([&] { return socket->Read(room, sizeof room) < 0; }));
    socket->Close();
    Pump();
    EXPECT_TRUE(ends.empty());
    delete socket;
}

TEST_F(SessionSocketTest, DestroyedInsideItsOwnNotificationClosesTheDescriptor)
{
    Open();
    QObject::connect(socket, &CSessionSocket::readyRead, [this] { delete socket; });
    ASSERT_EQ(::write(pair.peer, "x", 1), 1);
    ASSERT_TRUE(PumpUntil([&] { return socket.isNull(); }));
    Pump();
    // The peer sees the end of the stream: the descriptor was closed.
    // The peer sees the end of the stream (a reset: the byte was left unread): the descriptor was closed.
    char room[8];
    const ssize_t got = ::read(pair.peer, room, sizeof room);
    EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got;
}

TEST_F(SessionSocketTest, DestroyedInsideItsEndReport)
{
    Open();
    QObject::connect(socket, &CSessionSocket::readyRead, [this] {
        char room[8];
        socket->Read(room, sizeof room);
    });
    QObject::connect(socket, &CSessionSocket::ended, [this] { delete socket; });
    ::close(pair.peer);
    pair.peer = -1;
    ASSERT_TRUE(PumpUntil([&] { return socket.isNull(); }));
    Pump();
    EXPECT_EQ(ends.size(), 1u);
}

TEST_F(SessionSocketTest, NextConnectionOnTheSameNumberIsHeard)
{
    Open();
    // The connection is closed for the next one, whose descriptor gets the closed one's number.
    const int number = pair.ours;
    socket->CloseForNext();
    ::close(pair.peer);
    pair = Connect();
    ASSERT_GE(pair.peer, 0);
    if (pair.ours != number) {
        // A number freed meanwhile by something else: the socket arms afresh, which is tested too.
        std::fprintf(stderr, "descriptor %d, not %d: adopted on a new number\n", pair.ours, number);
    }
    socket->Adopt(pair.ours);
    EXPECT_TRUE(socket->IsReadArmed());
    int wakeUps = 0;
    QObject::connect(socket, &CSessionSocket::readyRead, [&] {
        char room[8];
        wakeUps += socket->Read(room, sizeof room) > 0;
    });
    ASSERT_EQ(::write(pair.peer, "y", 1), 1);
    EXPECT_TRUE(PumpUntil([&] { return wakeUps == 1; }));
    delete socket;
}

TEST_F(SessionSocketTest, ParkedNotifierOnAReusedNumberDisarmsItself)
{
    Open();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(::write(fds[1], "z", 1), 1);
    const int number = pair.ours;
    socket->CloseForNext();
    // The owner breaks its word: the loop runs with the notifier armed on the number, now a pipe's
    // end that is readable. The socket must not report it, and must stop the wake-ups.
    ASSERT_EQ(::dup2(fds[0], number), number);
    int wakeUps = 0;
    QObject::connect(socket, &CSessionSocket::readyRead, [&] { ++wakeUps; });
    EXPECT_TRUE(socket->IsReadArmed());
    Pump();
    EXPECT_EQ(wakeUps, 0);
    EXPECT_FALSE(socket->IsReadArmed());
    socket->Settle();
    ::close(number);
    ::close(fds[0]);
    ::close(fds[1]);
    delete socket;
}

} // namespace
