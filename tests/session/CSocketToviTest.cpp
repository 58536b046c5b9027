/*
 * Drives whole sessions against fake devices on loopback. Each test prepares the fixture's
 * CFakeDevice instances, often by replacing the script that maps a received request to reply
 * bytes, and then runs one SessionOperation. It then checks what each device recorded (request
 * codes, sequence numbers, lengths, payloads, connections) and what the runner shows (row status
 * and failure flag, progress units, history lines). Parameterised suites list login replies, reply
 * matching, info reply lengths and device or network faults, each with the row text it must end
 * in. The last tests cover text tables, logging, cancelling, abandoned jobs and machines queued
 * twice.
 */
#include "SessionFixture.h"
#include "TestHelpers.h"
#include "TestPrinters.h"

#include "session/CSessionJob.h"
#include "session/SessionProtocol.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The hex form of the MD5 hash of the UTF-8 bytes: 32 lowercase characters, the form the tests
// expect as the login payload and set as the device's password digest.
QByteArray Digest(const QString& password)
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex();
}

// Request codes in the order the device received them, across all its connections.
QList<quint16> Codes(const CFakeDevice& device)
{
    QList<quint16> codes;
    for (const CFakeDevice::Request& request : device.requests)
        codes.append(request.code);
    return codes;
}

// Sequence numbers in the order the device received them, so a test can see one counter running
// across requests and machines.
QList<quint16> Sequences(const CFakeDevice& device)
{
    QList<quint16> sequences;
    for (const CFakeDevice::Request& request : device.requests)
        sequences.append(request.sequence);
    return sequences;
}

using CSocketToviTest = SessionFixture;

// The three devices get distinct addresses and host names, so each record can be matched to the
// device that answered it.
TEST_F(CSocketToviTest, PollServesEveryMachineAndTheCounterRunsOnAcrossThem)
{
    for (int i = 0; i < 3; ++i)
        AddDevice().document =
            CFakeDevice::MachineDocument(u"00:00:00:00:00:0%1"_s.arg(i), u"host%1"_s.arg(i));

    EXPECT_TRUE(Run(SessionOperation::Poll));

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Status(i), u"Up"_s);
        // Each machine sees only code 29, answered by the standard info reply. Its sequence is i +
        // 1, so the counter is shared by the whole run rather than restarted for each connection.
        EXPECT_EQ(Codes(*devices[i]), QList<quint16>{29}) << "Poll does not log in";
        EXPECT_EQ(Sequences(*devices[i]), QList<quint16>{quint16(i + 1)});
        EXPECT_EQ(devices[i]->requests[0].length, 8);
        EXPECT_EQ(records[i].hostName, u"host%1"_s.arg(i));
        EXPECT_EQ(records[i].answerState, CMachine::AnswerAnswered);
    }
    // Six units for three machines: two per polled machine, and progress ends at its maximum.
    EXPECT_EQ(runner.UnitsAdded(), 6);
    EXPECT_EQ(runner.Progress(), 6);
    EXPECT_EQ(runner.ProgressMaximum(), 6);
    EXPECT_EQ(history.first(), u"127.0.0.1 Connecting"_s);
}

TEST_F(CSocketToviTest, RestartStopsThenRestartsWithTheDigestOfThePassword)
{
    CFakeDevice& device = AddDevice();
    device.passwordDigest = Digest(u"secret"_s);

    EXPECT_TRUE(Run(SessionOperation::Restart, u"secret"_s));

    EXPECT_EQ(history,
              QStringList({u"127.0.0.1 Connecting"_s, u"127.0.0.1 Up"_s, u"127.0.0.1 Stopping runtime"_s,
                           u"127.0.0.1 Runtime stopped"_s, u"127.0.0.1 Restarting runtime"_s,
                           u"127.0.0.1 Restart Sent Successfully"_s, u"127.0.0.1 Ok."_s}));
    // Login (16) follows the info request, then code 18 twice: parameter 0 to stop and 4 to
    // restart, checked below.
    ASSERT_EQ(Codes(device), QList<quint16>({29, 16, 18, 18}));
    EXPECT_EQ(Sequences(device), QList<quint16>({1, 2, 3, 4}));
    // A length of 40 matches the 8 of the bare info request above plus the 32 hex characters of
    // the digest carried as payload.
    EXPECT_EQ(device.requests[1].length, 40);
    EXPECT_EQ(device.requests[1].payload, Digest(u"secret"_s));
    EXPECT_EQ(device.requests[2].parameter, 0);
    EXPECT_EQ(device.requests[3].parameter, 4);
    EXPECT_EQ(runner.UnitsAdded(), 2);
}

TEST_F(CSocketToviTest, EmptyPasswordLogsInWithTheDigestOfTheEmptyText)
{
    CFakeDevice& device = AddDevice();
    // A null QString still produces a login request; its payload is checked against a fixed hex
    // digest.
    EXPECT_TRUE(Run(SessionOperation::Restart, QString()));
    ASSERT_GE(device.requests.size(), 2);
    EXPECT_EQ(device.requests[1].payload, QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
}

// One login reply: its result word and protocol level, whether the device writes it byte by byte,
// and the expected status, failure flag and progress units.
struct LoginCase
{
    const char* name;
    quint16 result;
    quint16 level;
    bool split;
    const char* status;
    bool loginFailed;
    int progress;
};

class LoginTest : public SessionFixture, public ::testing::WithParamInterface<LoginCase>
{
};

TEST_P(LoginTest, LoginReplyByResultAndLevel)
{
    const LoginCase& c = GetParam();
    CFakeDevice& device = AddDevice();
    device.protocolLevel = c.level;
    device.splitWrites = c.split;
    // The script catches the device by reference and the case by value; the device outlives the
    // run, which ends before the test returns.
    device.script = [&device, c](const CFakeDevice::Request& request) {
        if (request.code == 16)
            return CFakeDevice::LoginReply(request.sequence, c.result, c.level);
        return device.Standard(request);
    };

    const bool ok = Run(SessionOperation::Restart, u"pw"_s);

    EXPECT_EQ(Status(0), QString::fromUtf8(c.status));
    EXPECT_EQ(ok, !c.loginFailed);
    EXPECT_EQ(runner.Rows()[0].failed, c.loginFailed);
    EXPECT_EQ(runner.UnitsAdded(), c.progress);
    // A failed login stops the session: no stop or restart request follows it.
    if (c.loginFailed) {
        EXPECT_EQ(Codes(device), QList<quint16>({29, 16})) << "nothing after a failed login";
    }
}

// Result 0 reads as a bad password. Result 1 passes only at level 17 among the levels tried; 6 and
// 16 get the firmware text. Failures add three units against two for success.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginTest,
    ::testing::Values(
        LoginCase{"Refused", 0, 17, false, "Bad password", true, 3},
        LoginCase{"Level6ShortReply", 1, 6, false, "Connection failed. Only v4+ firmware supported", true, 3},
        LoginCase{"Level16", 1, 16, false, "Connection failed. Only v4+ firmware supported", true, 3},
        LoginCase{"Level17", 1, 17, false, "Ok.", false, 2},
        // 45 bytes arriving one by one: acted on only when all are in
        LoginCase{"Level17Split", 1, 17, true, "Ok.", false, 2}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST_F(CSocketToviTest, CounterWrapsAtSixtyFiveThousandFiveHundredThirtySix)
{
    CFakeDevice& device = AddDevice();
    // The observer sets the counter before any request. Each request carries the counter plus one,
    // so 65534 gives 65535 first, and the quint16 then wraps to 0.
    runner.SetSessionObserver([](CSocketTovi& session) { session.SetSequenceCounter(65534); });

    EXPECT_TRUE(Run(SessionOperation::Restart));

    EXPECT_EQ(Sequences(device), QList<quint16>({65535, 0, 1, 2})) << "the 65,536th request carries 0";
    EXPECT_EQ(Status(0), u"Ok."_s) << "the reply carrying 0 was accepted";
}

// One info reply whose sequence may be shifted and whose result word may be overwritten, with the
// status the row must show.
struct ReplyMatchCase
{
    const char* name;
    int sequenceOffset; // added to the request's sequence number in the reply
    bool resultIsCode;  // the result word holds the request code
    const char* status;
};

class ReplyMatchTest : public SessionFixture, public ::testing::WithParamInterface<ReplyMatchCase>
{
};

TEST_P(ReplyMatchTest, ReplyIsAcceptedBySequenceOrByResultWord)
{
    const ReplyMatchCase& c = GetParam();
    CFakeDevice& device = AddDevice();
    // Every request, whatever its code, gets an info reply, so only Poll is run here.
    device.script = [&device, c](const CFakeDevice::Request& request) {
        QByteArray reply =
            CFakeDevice::InfoReply(quint16(request.sequence + c.sequenceOffset), device.document);
        if (c.resultIsCode)
            reply.replace(2, 2, CFakeDevice::Header(0, request.code, 0, 0).mid(2, 2));
        return reply;
    };

    Run(SessionOperation::Poll);
    EXPECT_EQ(Status(0), QString::fromUtf8(c.status));
}

// A reply with the wrong sequence still counts when its result word equals the request code.
// Without that it is dropped, and the reply timer ends the row.
INSTANTIATE_TEST_SUITE_P(Cases, ReplyMatchTest,
                         ::testing::Values(ReplyMatchCase{"RightSequence", 0, false, "Up"},
                                           ReplyMatchCase{"WrongSequenceResultIsCode", 7, true, "Up"},
                                           // discarded, and the timer keeps running
                                           ReplyMatchCase{"WrongSequence", 7, false, "Timeout"}),
                         [](const ::testing::TestParamInfo<ReplyMatchCase>& info) {
                             return std::string(info.param.name);
                         });

struct InfoLengthCase
{
    const char* name;
    int length;
    const char* status;
};

class InfoLengthTest : public SessionFixture, public ::testing::WithParamInterface<InfoLengthCase>
{
};

// The third argument to InfoReply sets the reply's length. 4095 is accepted; 4096 is never taken
// as the awaited reply, so the row times out.
TEST_P(InfoLengthTest, InfoReplyOfAtMost4095Bytes)
{
    const InfoLengthCase& c = GetParam();
    CFakeDevice& device = AddDevice();
    device.script = [&device, c](const CFakeDevice::Request& request) {
        return CFakeDevice::InfoReply(request.sequence, device.document, c.length);
    };
    Run(SessionOperation::Poll);
    EXPECT_EQ(Status(0), QString::fromUtf8(c.status));
}

INSTANTIATE_TEST_SUITE_P(Cases, InfoLengthTest,
                         ::testing::Values(InfoLengthCase{"Exactly4095", 4095, "Up"},
                                           InfoLengthCase{"Over4095", 4096, "Timeout"}),
                         [](const ::testing::TestParamInfo<InfoLengthCase>& info) {
                             return std::string(info.param.name);
                         });

// Faults of the device or the network, each with the row text it ends in.
struct FaultCase
{
    const char* name;
    std::function<void(CFakeDevice&)> arrange;
    const char* status;
    int progress;
};

class FaultTest : public SessionFixture, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(FaultTest, RowEndsWithTheFaultsText)
{
    const FaultCase& c = GetParam();
    CFakeDevice& device = AddDevice();
    c.arrange(device);

    // Restart is run so that a fault can hit any of the info, login, stop and restart steps; the
    // returned value is not checked.
    const bool ok = Run(SessionOperation::Restart, u"pw"_s);

    EXPECT_EQ(Status(0), QString::fromUtf8(c.status));
    EXPECT_EQ(runner.UnitsAdded(), c.progress);
    // Any text other than "Ok." must also mark the row failed.
    if (QString::fromUtf8(c.status) != u"Ok."_s) {
        EXPECT_TRUE(runner.Rows()[0].failed) << "a failure text detaches the row";
    }
    Q_UNUSED(ok);
}

// A script answering one request code with reply(sequence) and every other request with the
// device's standard reply. The device is caught by reference and must outlive the script.
CFakeDevice::Script Answer(CFakeDevice& device, quint16 code, std::function<QByteArray(quint16)> reply)
{
    return [&device, code, reply](const CFakeDevice::Request& request) {
        return request.code == code ? reply(request.sequence) : device.Standard(request);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultTest,
    ::testing::Values(
        FaultCase{"Silent",
                  [](CFakeDevice& d) { d.script = [](const CFakeDevice::Request&) { return QByteArray(); }; },
                  "Timeout", 1},
        FaultCase{"HangsUpAfterTheInfoReply", [](CFakeDevice& d) { d.hangUpAfterReply = true; }, "Timeout",
                  1},
        FaultCase{"NotAToviDocument",
                  [](CFakeDevice& d) {
                      // A well-formed info reply whose document has the wrong root; the row shows
                      // the parser's message.
                      d.script = Answer(d, 29, [](quint16 s) { return CFakeDevice::InfoReply(s, "<FOO/>"); });
                  },
                  // the parser's own text
                  "TOVI : Expecting TOVI got FOO", 3},
        FaultCase{"EveryReplyOneByteAtATime", [](CFakeDevice& d) { d.splitWrites = true; }, "Ok.", 2},
        FaultCase{"BytesBeyondTheInfoReplyAreNotTheLoginReply",
                  [](CFakeDevice& d) {
                      // a refusal tacked onto the info reply, numbered as the login will be
                      d.script = Answer(d, 29, [&d](quint16 s) {
                          // A refusal numbered s + 1, the sequence the login request will carry,
                          // is appended to the info reply. Ok. shows those extra bytes are not
                          // kept and taken as the login's answer.
                          return CFakeDevice::InfoReply(s, d.document) +
                                 CFakeDevice::LoginReply(quint16(s + 1), 0, 6);
                      });
                  },
                  "Ok.", 2},
        // Stray replies and late bytes never cost the awaited reply.
        FaultCase{"StrayHeaderBeforeTheInfoReply",
                  [](CFakeDevice& d) {
                      d.script = Answer(d, 29, [&d](quint16 s) {
                          // A header numbered s + 7 ahead of the real reply must be skipped
                          // without losing the info reply behind it.
                          return CFakeDevice::Header(quint16(s + 7), 1, 0, 0) +
                                 CFakeDevice::InfoReply(s, d.document);
                      });
                  },
                  "Ok.", 2},
        FaultCase{"StrayHeaderBeforeTheLoginReplyOneByteAtATime",
                  [](CFakeDevice& d) {
                      d.splitWrites = true;
                      d.script = Answer(d, 16, [](quint16 s) {
                          // The same stray-header case, but written one byte at a time, so the
                          // skip must work on partial data.
                          return CFakeDevice::Header(quint16(s + 100), 1, 0, 0) +
                                 CFakeDevice::LoginReply(s, 1, 17);
                      });
                  },
                  "Ok.", 2},
        FaultCase{"StrayInfoReplyOfAnotherSequenceBeforeTheInfoReply",
                  [](CFakeDevice& d) {
                      d.script = Answer(d, 29, [&d](quint16 s) {
                          // A whole info reply with a foreign sequence comes first and must be
                          // consumed entirely before the right one.
                          return CFakeDevice::InfoReply(quint16(s + 7), d.document) +
                                 CFakeDevice::InfoReply(s, d.document);
                      });
                  },
                  "Ok.", 2},
        FaultCase{"InfoReplyRepeatedBeforeTheLoginReply",
                  [](CFakeDevice& d) {
                      d.script = Answer(d, 16, [&d](quint16 s) {
                          // Login follows info directly, so s - 1 is the info request's sequence:
                          // a repeated info reply precedes the login reply.
                          return CFakeDevice::InfoReply(quint16(s - 1), d.document) +
                                 CFakeDevice::LoginReply(s, 1, 17);
                      });
                  },
                  "Ok.", 2},
        FaultCase{"LoginReplyRepeatedBeforeTheStopReply",
                  [](CFakeDevice& d) {
                      d.script = [&d](const CFakeDevice::Request& r) {
                          // The stop request (code 18, parameter 0) gets a repeated login reply
                          // numbered one back, then a header with result 1 carrying its own
                          // sequence.
                          return r.code == 18 && r.parameter == 0
                                     ? CFakeDevice::LoginReply(quint16(r.sequence - 1), 1, 17) +
                                           CFakeDevice::Header(r.sequence, 1, 0, 0)
                                     : d.Standard(r);
                      };
                  },
                  "Ok.", 2},
        // zeros beyond the info reply's length that come once the login has left, ahead of its reply
        FaultCase{"LateBytesBeyondTheInfoReplyAfterTheLoginLeft",
                  [](CFakeDevice& d) {
                      d.script = Answer(d, 16, [](quint16 s) {
                          // Sixteen zero bytes precede the login reply; the session must not read
                          // them as a header that ends the login.
                          return QByteArray(16, '\0') + CFakeDevice::LoginReply(s, 1, 17);
                      });
                  },
                  "Ok.", 2},
        FaultCase{
            "EveryReplySentTwiceInALaterSegment",
            [](CFakeDevice& d) { d.trailer = [&d](const CFakeDevice::Request& r) { return d.Standard(r); }; },
            "Ok.", 2},
        FaultCase{"StopRefused",
                  [](CFakeDevice& d) {
                      // A header with result 0 for every code 18 request refuses the stop, so the
                      // run never reaches the restart.
                      d.script = Answer(d, 18, [](quint16 s) { return CFakeDevice::Header(s, 0, 0, 0); });
                  },
                  "Couldn't stop runtime", 2},
        FaultCase{"RestartRefused",
                  [](CFakeDevice& d) {
                      d.script = [&d](const CFakeDevice::Request& r) {
                          // Only the restart (parameter 4) is refused; the stop succeeds first.
                          return r.code == 18 && r.parameter == 4 ? CFakeDevice::Header(r.sequence, 0, 0, 0)
                                                                  : d.Standard(r);
                      };
                  },
                  "Restart Failed", 2}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(CSocketToviTest, NothingOfTheLastConnectionIsReadAsTheNextMachinesReply)
{
    CFakeDevice& first = AddDevice();
    CFakeDevice& second = AddDevice();
    // The first machine goes on with an info reply numbered as the second machine's info request will
    // be; the second machine never answers.
    const QByteArray impostor = CFakeDevice::MachineDocument(u"66:66:66:66:66:66"_s, u"impostor"_s);
    // Every reply from the first device carries a trailing info reply numbered r.sequence + 1, and
    // the trailer sends the same later. The counter runs on, so that is the number the second
    // machine's info request gets.
    first.script = [&first, impostor](const CFakeDevice::Request& r) {
        return first.Standard(r) + CFakeDevice::InfoReply(quint16(r.sequence + 1), impostor);
    };
    first.trailer = [impostor](const CFakeDevice::Request& r) {
        return CFakeDevice::InfoReply(quint16(r.sequence + 1), impostor);
    };
    // The second device never answers, so only bytes left from the first connection could fill its
    // row.
    second.script = [](const CFakeDevice::Request&) { return QByteArray(); };

    Run(SessionOperation::Poll);

    EXPECT_EQ(Status(0), u"Up"_s);
    EXPECT_EQ(Status(1), u"Timeout"_s);
    EXPECT_NE(records[1].hostName, u"impostor"_s);
    // The second device receives sequence 2, the number the impostor reply was built for.
    EXPECT_EQ(Sequences(second), QList<quint16>{2});
}

TEST_F(CSocketToviTest, StopRefusedSendsNoRestart)
{
    CFakeDevice& device = AddDevice();
    device.script = Answer(device, 18, [](quint16 s) { return CFakeDevice::Header(s, 0, 0, 0); });
    Run(SessionOperation::Restart);
    // After the refused stop the device sees no fourth request, so no restart is sent.
    EXPECT_EQ(Codes(device), QList<quint16>({29, 16, 18}));
}

TEST_F(CSocketToviTest, RefusedConnectionGivesTheTableText)
{
    AddDevice();
    // A second machine on an address where nothing listens.
    CMachine& absent = AddMachine(CIpAddress::FromOctets(127, 0, 0, 99));

    EXPECT_TRUE(Run(SessionOperation::Poll)) << "a refused connection is not a refused login";

    EXPECT_EQ(Status(0), u"Up"_s);
    EXPECT_EQ(Status(1), u"The attempt to connect was forcefully rejected."_s);
    EXPECT_TRUE(runner.Rows()[1].failed);
    EXPECT_EQ(absent.answerState, CMachine::AnswerWaiting);
    // Four units across both machines; the refused one keeps its answer state at waiting.
    EXPECT_EQ(runner.UnitsAdded(), 4);
}

TEST_F(CSocketToviTest, ConnectionAttemptEndsAfterTheConnectTimeout)
{
    // A listener with a full accept queue: further connection attempts get no answer.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel choose a port; getsockname below reads it back for SetPort.
    address.sin_addr.s_addr = htonl(CIpAddress::FromOctets(127, 0, 0, 77).Value());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Two non-blocking connects are aimed at the backlog-0 listener to fill its queue before the
    // session's own attempt.
    int fillers[2];
    for (int& filler : fillers) {
        filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    runner.SetPort(ntohs(address.sin_port));
    AddMachine(CIpAddress::FromOctets(127, 0, 0, 77));

    Run(SessionOperation::Poll);

    EXPECT_EQ(Status(0), u"The attempt to connect timed out without establishing a connection."_s);
    for (int filler : fillers)
        ::close(filler);
    ::close(listener);
}

TEST_F(CSocketToviTest, ConnectionMadeWhileTheLoopWaitsIsServed)
{
    // The device's accept queue is filled before the run, so the session's connection is not made at
    // once: the event loop waits for it, the device drains its queue, and the retried handshake (about
    // a second later) completes the attempt.
    AddDevice();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(CIpAddress::FromOctets(127, 0, 0, 1).Value());
    address.sin_port = htons(port);
    std::vector<int> fillers;
    // Fillers are added until one is not writable at once (poll with a zero timeout returns 0),
    // meaning the queue no longer completes connections. The 500 cap bounds the loop.
    for (bool full = false; !full && fillers.size() < 500;) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(filler, 0);
        fillers.push_back(filler);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd made{filler, POLLOUT, 0};
        full = ::poll(&made, 1, 0) == 0;
    }
    // The middle timeout is raised to 5000 while reply and check period keep the fixture's values,
    // leaving room for the retried handshake.
    runner.SetTimeouts({kTimeouts.reply, 5000, kTimeouts.checkPeriod});

    EXPECT_TRUE(Run(SessionOperation::Poll));

    EXPECT_EQ(Status(0), u"Up"_s);
    EXPECT_EQ(runner.UnitsAdded(), 2);
    for (int filler : fillers)
        ::close(filler);
}

// The first argument is looked up in the table of texts. A code missing from it falls back to the
// system's text for the errno, and an unknown code with errno 0 still gives a non-empty text.
TEST(ConnectionFailureText, TableTextElseTheSystemsText)
{
    EXPECT_EQ(CSocketTovi::ConnectionFailureText(10061, ECONNREFUSED),
              u"The attempt to connect was forcefully rejected."_s);
    EXPECT_EQ(CSocketTovi::ConnectionFailureText(10051, ENETUNREACH),
              u"The network cannot be reached from this host at this time."_s);
    // EHOSTUNREACH (10065) is not in the table: the system's text, never an empty row.
    EXPECT_EQ(CSocketTovi::ConnectionFailureText(10065, EHOSTUNREACH),
              QString::fromLocal8Bit(strerror(EHOSTUNREACH)));
    EXPECT_FALSE(CSocketTovi::ConnectionFailureText(12345, 0).isEmpty());
    // ConnectionErrorText is the bare table lookup: empty for a code it does not hold.
    EXPECT_EQ(CSocketTovi::ConnectionErrorText(10065), QString());
}

TEST(UploadErrorText, ByCode)
{
    EXPECT_EQ(CSocketTovi::UploadErrorText(0), u"Tovi refused connection. Bad Password?"_s);
    EXPECT_EQ(CSocketTovi::UploadErrorText(1), u"Incorrect password"_s);
    EXPECT_EQ(CSocketTovi::UploadErrorText(2), u"Invalid application type (runcode mismatch)"_s);
    EXPECT_EQ(CSocketTovi::UploadErrorText(3), u"Incompatible target (FRAM mismatch)"_s);
    EXPECT_EQ(CSocketTovi::UploadErrorText(4), u"File type unsupported"_s);
    // Codes without a text of their own get the generic message with the number appended.
    EXPECT_EQ(CSocketTovi::UploadErrorText(9), u"Unknown error code : 9"_s);
}

TEST_F(CSocketToviTest, PasswordNeverReachesTheDiagnostics)
{
    // QtMessageHandler is a plain function pointer, so the lambda cannot capture. The lines it
    // collects go into a static list, cleared first for repeated runs.
    static QStringList lines;
    lines.clear();
    QLoggingCategory::setFilterRules(u"toviconf.session.debug=true"_s);
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { lines.append(text); });
    CFakeDevice& device = AddDevice();
    device.passwordDigest = Digest(u"hunter2"_s);
    // The eight 'z' bytes after the login reply make a stray reply, which guarantees some debug
    // output to search.
    device.script = [&device](const CFakeDevice::Request& r) {
        // a stray reply too, so that something is logged
        return r.code == 16 ? device.Standard(r) + QByteArray(8, 'z') : device.Standard(r);
    };
    Run(SessionOperation::Restart, u"hunter2"_s);
    // The handler and the filter rules are restored before any expectation runs, so a failing
    // check still leaves logging as it was.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    EXPECT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(u"hunter2"_s)) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(Digest(u"hunter2"_s)))) << line.toStdString();
    }
}

} // namespace

namespace {

TEST_F(CSocketToviTest, CancelEndsTheRunAtOnceAndContactsNoLaterMachine)
{
    CFakeDevice& first = AddDevice();
    CFakeDevice& second = AddDevice();
    // The first machine never answers its login; the operator gives up once it is "Up".
    first.script = [&first](const CFakeDevice::Request& r) {
        return r.code == 16 ? QByteArray() : first.Standard(r);
    };
    // The observer sees each row change; cancelling on "Up" stops the run after the info reply and
    // before the login would go out.
    runner.SetStatusObserver([this](const CSessionLoopRunner::Row& row) {
        if (row.status == u"Up"_s)
            runner.Cancel();
    });

    EXPECT_FALSE(Run(SessionOperation::Restart, u"pw"_s)) << "a cancelled run is no success";

    EXPECT_EQ(Codes(first), QList<quint16>{29}) << "nothing is sent after the close, not even the login";
    // The second device is never connected to, so no later machine is tried once the run is
    // cancelled.
    EXPECT_EQ(second.connections, 0);
}

// A job that gives up leaves no row reading like a success ("Up"): the row fails, keeps its own failure
// text when the job gave one, and the run goes on with the next machine.
TEST_F(CSocketToviTest, AbandonedJobFailsItsRow)
{
    struct AbandonJob : CSessionJob
    {
        bool withText = false;
        // The flag flips on every call, so calls alternate between abandoning with a failure text
        // and abandoning without one.
        Answer OnStep(CSocketTovi& session, SessionStep) override
        {
            if (withText)
                session.SetFailureStatus(u"Can't open local file"_s);
            withText = !withText;
            return Abandon;
        }
    };
    AddDevice();
    AddDevice();
    AddDevice();

    EXPECT_TRUE(Run(SessionOperation::Firmware, u"pw"_s,
                    [](CSocketTovi& session) { session.SetJob(std::make_unique<AbandonJob>()); }));

    const QList<CSessionLoopRunner::Row> rows = runner.Rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].status, u"Failed"_s);
    EXPECT_EQ(rows[1].status, u"Can't open local file"_s);
    EXPECT_EQ(rows[2].status, u"Failed"_s);
    for (const auto& row : rows)
        EXPECT_TRUE(row.failed);
    // Nine units for three machines, three per abandoned job in this run.
    EXPECT_EQ(runner.UnitsAdded(), 9);
}

} // namespace

// A machine queued twice, as the same record or as another record of its address, is served once in one
// row, and each record's result is its own row's: a failure of one machine never reads as another's success.
TEST_F(CSocketToviTest, AMachineQueuedTwiceIsServedOnceInOneRow)
{
    CFakeDevice& first = AddDevice();
    AddDevice();
    first.script = [](const CFakeDevice::Request&) { return QByteArray(); }; // silent: "Timeout"
    CMachine* a = machines[0];
    CMachine* b = machines[1];
    // The list becomes a, b, a, a record sharing a's address, b: five entries for two addresses.
    machines.append(a);
    CMachine& sameAddress = AddMachine(a->address);
    machines.append(b);

    EXPECT_TRUE(Run(SessionOperation::Poll));
    ASSERT_EQ(runner.Rows().size(), 2);
    // Each device is connected once, so the duplicates add neither a connection nor a row.
    EXPECT_EQ(first.connections, 1);
    EXPECT_EQ(devices[1]->connections, 1);
    ASSERT_NE(runner.LastRow(a), nullptr);
    EXPECT_EQ(runner.LastRow(a)->status, u"Timeout"_s);
    EXPECT_TRUE(runner.LastRow(a)->failed);
    EXPECT_EQ(runner.LastRow(b)->status, u"Up"_s);
    EXPECT_EQ(runner.LastRow(&sameAddress), nullptr) << "never queued: its address was a's";
    // The maximum of 4 counts two units for each of the two machines served, not for the five
    // entries.
    EXPECT_EQ(runner.ProgressMaximum(), 4);

    // A later run adds its own rows; each record's last row is the one of its latest run.
    machines = CMachineList{b};
    // Only b is queued this time, so one row is added and a's last row stays the first run's.
    EXPECT_TRUE(Run(SessionOperation::Poll));
    ASSERT_EQ(runner.Rows().size(), 3);
    EXPECT_EQ(runner.LastRow(b), &runner.Rows()[2]);
    EXPECT_EQ(runner.LastRow(a), &runner.Rows()[0]);
}
