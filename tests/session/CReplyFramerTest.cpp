// The reply framer on byte streams in memory: what each stream gives, whatever the reads it comes in.

#include "session/CReplyFramer.h"

#include <QByteArray>
#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Builds the same 8-byte header as CFakeDevice::Header: four words, high byte first.
QByteArray H(quint16 w0, quint16 w1, quint16 w2, quint16 w3)
{
    QByteArray bytes;
    for (quint16 word : {w0, w1, w2, w3}) {
        bytes.append(char(word >> 8));
        bytes.append(char(word & 0xFF));
    }
    return bytes;
}

// A request sent earlier on the same connection, whose late reply the framer may still meet.
struct Earlier
{
    SessionStep step;
    quint16 sequence;
};

struct FramerCase
{
    const char* name;
    std::vector<Earlier> earlier; // requests sent before the awaited one on the connection
    SessionStep step;
    quint16 sequence;
    quint16 code;
    QByteArray stream;
    QStringList events;
};

// The stream cut into reads of `cut` bytes (0: one read).
QList<QByteArray> Cut(const QByteArray& stream, qsizetype cut)
{
    QList<QByteArray> reads;
    // The loop steps by `cut`, or by the whole stream when `cut` is 0. A 13-byte stream cut at 5
    // gives reads of 5, 5 and 3 bytes; an empty stream gives no reads at all.
    for (qsizetype at = 0; at<stream.size(); at += cut> 0 ? cut : stream.size())
        reads.append(stream.mid(at, cut > 0 ? cut : -1));
    return reads;
}

// What the reads give: replies as hex, a file reply's size and its data as one text.
QStringList Frame(const FramerCase& c, const QList<QByteArray>& reads)
{
    CReplyFramer framer;
    for (const Earlier& e : c.earlier)
        framer.Expect(e.step, e.sequence, 0);
    framer.Expect(c.step, c.sequence, c.code);
    QStringList events;
    QByteArray file;
    for (const QByteArray& read : reads) {
        qsizetype size = read.size();
        const char* data = read.constData();
        while (size > 0) {
            // The last argument tells the framer whether this call starts a new read, which is how
            // it recognises a read that begins with the awaited header.
            const CReplyFramer::Result r = framer.Feed(data, size, data == read.constData());
            // Each call must consume at least one byte, or this loop would never end, and never
            // more than it was given.
            EXPECT_GT(r.used, 0);
            EXPECT_LE(r.used, size);
            data += r.used;
            size -= r.used;
            switch (r.event) {
            case CReplyFramer::Event::More:
                break;
            case CReplyFramer::Event::Reply:
                events << QString::fromLatin1("reply " + framer.Reply().toByteArray().toHex());
                break;
            case CReplyFramer::Event::FileBegun:
                events << QStringLiteral("file %1").arg(framer.FileSize());
                break;
            case CReplyFramer::Event::FileData:
                // Pieces are collected and one event is logged only at completion, so the list of
                // events does not depend on where the stream was cut.
                file += framer.Piece().toByteArray();
                if (framer.IsComplete())
                    events << QString::fromLatin1("data " + file);
                break;
            case CReplyFramer::Event::Rejected:
                events << QStringLiteral("rejected");
                break;
            }
        }
    }
    return events;
}

class CReplyFramerTest : public ::testing::TestWithParam<FramerCase>
{
};

TEST_P(CReplyFramerTest, StreamGivesItsRepliesWhateverTheReads)
{
    const FramerCase& c = GetParam();
    // The same stream must give identical events whether it arrives in one read or in pieces of 1,
    // 2, 3, 5, 8 or 13 bytes.
    for (qsizetype cut : {0, 1, 2, 3, 5, 8, 13})
        EXPECT_EQ(Frame(c, Cut(c.stream, cut)), c.events) << "reads of " << cut << " bytes";
}

// 8 header bytes plus 37 bytes, which is 45, the size LoginReply gives for level 7 and up.
const QByteArray kLong = H(4, 1, 17, 0) + QByteArray(37, 'x'); // a login reply of level 17

// In these cases an unknown stray with a usable length is skipped whole: H(9, 1, 20, 0) takes its
// header plus 12 bytes. One with length 5000 is skipped by its 8-byte header only. An info reply
// longer than 4095 bytes or shorter than 8 is rejected. A file reply takes its size from words 2
// and 3, so H(5, 1, 0, 3) carries "abc" and the "zz" after it is left alone. An empty file gives
// only "file 0", and a step of Unawaited gives no events.
INSTANTIATE_TEST_SUITE_P(
    Cases, CReplyFramerTest,
    ::testing::Values(
        FramerCase{"ShortReplyAndBytesBeyondIt",
                   {},
                   SessionStep::StopReply,
                   5,
                   18,
                   H(5, 1, 0, 0) + "zzzzzzzzzz",
                   {"reply 0005000100000000"}},
        FramerCase{"StrayHeaderBeforeTheReply",
                   {},
                   SessionStep::UploadReply,
                   5,
                   20,
                   H(9, 1, 1, 0) + H(5, 1, 2, 0),
                   {"reply 0005000100020000"}},
        FramerCase{"ResultWordHoldingTheCodeAnswers",
                   {},
                   SessionStep::StopReply,
                   5,
                   18,
                   H(9, 18, 0, 0),
                   {"reply 0009001200000000"}},
        FramerCase{"UnknownStrayOfTheAwaitedFormSkippedByItsLength",
                   {},
                   SessionStep::InfoReply,
                   5,
                   29,
                   H(9, 1, 20, 0) + QByteArray(12, '\5') + H(5, 1, 10, 0) + "ab",
                   {"reply 00050001000a00006162"}},
        FramerCase{"StrayWithAnOutOfBoundsLengthSkippedByItsHeader",
                   {},
                   SessionStep::CommandReply,
                   5,
                   35,
                   H(9, 1, 5000, 0) + H(5, 1, 8, 0),
                   {"reply 0005000100080000"}},
        FramerCase{"EarlierRequestsReplySkippedByItsOwnForm",
                   {{SessionStep::InfoReply, 3}, {SessionStep::LoginReply, 4}},
                   SessionStep::StopReply,
                   5,
                   18,
                   kLong + H(5, 1, 0, 0),
                   {"reply 0005000100000000"}},
        FramerCase{"LateZerosOfAMultipleOfEight",
                   {{SessionStep::InfoReply, 1}},
                   SessionStep::LoginReply,
                   2,
                   16,
                   QByteArray(16, '\0') + H(2, 1, 6, 0),
                   {"reply 0002000100060000"}},
        FramerCase{"InfoLengthBeyond4095Rejected",
                   {},
                   SessionStep::InfoReply,
                   5,
                   29,
                   H(5, 1, 4096, 0) + H(5, 1, 8, 0),
                   {"rejected"}},
        FramerCase{"InfoLengthBelowItsHeaderRejected",
                   {},
                   SessionStep::InfoReply,
                   5,
                   29,
                   H(5, 1, 7, 0),
                   {"rejected"}},
        FramerCase{"LoginOfLevel17Is45Bytes",
                   {},
                   SessionStep::LoginReply,
                   4,
                   16,
                   kLong + "more",
                   {QString::fromLatin1("reply " + kLong.toHex())}},
        FramerCase{"FileDataThenBytesBeyondIt",
                   {},
                   SessionStep::FileReply,
                   5,
                   27,
                   H(5, 1, 0, 3) + "abczz",
                   {"file 3", "data abc"}},
        FramerCase{"EmptyFile", {}, SessionStep::FileReply, 5, 27, H(5, 1, 0, 0) + "zz", {"file 0"}},
        FramerCase{"NothingIsDueAfterALastRequest", {}, SessionStep::Unawaited, 5, 18, H(5, 1, 0, 0), {}}),
    [](const ::testing::TestParamInfo<FramerCase>& info) { return std::string(info.param.name); });

// Late bytes that are no reply, in reads of their own before the reply: the read that begins with the
// awaited header is framed from its start. The stream's cut points are given as read lengths.
struct ReadsCase
{
    // The stream, step and expected events; the case's own name field is left empty in favour of
    // `name` below.
    FramerCase frame;
    const char* name;
    QList<qsizetype> reads; // the length of each read
};

class CReplyFramerReadsTest : public ::testing::TestWithParam<ReadsCase>
{
};

TEST_P(CReplyFramerReadsTest, ReadBeginningWithTheAwaitedHeaderIsFramedFromItsStart)
{
    const ReadsCase& c = GetParam();
    QList<QByteArray> reads;
    qsizetype at = 0;
    for (qsizetype length : c.reads) {
        reads.append(c.frame.stream.mid(at, length));
        at += length;
    }
    // The given read lengths must cover the stream exactly, or the case itself is wrong.
    ASSERT_EQ(at, c.frame.stream.size());
    EXPECT_EQ(Frame(c.frame, reads), c.frame.events);
}

// In the last case the reply's length 16 covers both headers: the first read has 2 bytes and the
// second the other 14. The second header is therefore the reply's data, not a new reply.
INSTANTIATE_TEST_SUITE_P(Cases, CReplyFramerReadsTest,
                         ::testing::Values(
                             // 5 bytes beyond the info reply, then the login reply
                             ReadsCase{{"",
                                        {{SessionStep::InfoReply, 1}},
                                        SessionStep::LoginReply,
                                        2,
                                        16,
                                        QByteArray(5, '\0') + H(2, 1, 6, 0),
                                        {"reply 0002000100060000"}},
                                       "FewerThanAHeader",
                                       {5, 8}},
                             // 13 bytes: 8 skipped as a stray header, the other 5 dropped
                             ReadsCase{{"",
                                        {},
                                        SessionStep::StopReply,
                                        7,
                                        18,
                                        QByteArray(13, 'z') + H(7, 1, 0, 0),
                                        {"reply 0007000100000000"}},
                                       "MoreThanAHeader",
                                       {13, 8}},
                             // a stray whose length word would skip the reply
                             ReadsCase{{"",
                                        {},
                                        SessionStep::InfoReply,
                                        3,
                                        29,
                                        H(9, 1, 300, 0) + "abc" + H(3, 1, 10, 0) + "xy",
                                        {"reply 00030001000a00007879"}},
                                       "StrayClaimingMoreThanItsSegment",
                                       {11, 10}},
                             // a reply whose header comes in two reads is no late bytes
                             ReadsCase{{"",
                                        {},
                                        SessionStep::InfoReply,
                                        1,
                                        29,
                                        H(1, 1, 16, 0) + H(1, 1, 1, 0),
                                        {"reply 0001000100100000"
                                         "0001000100010000"}},
                                       "HeaderOfTheReplyInTwoReads",
                                       {2, 14}}),
                         [](const ::testing::TestParamInfo<ReadsCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CReplyFramer, ResetForgetsTheConnectionsRequests)
{
    CReplyFramer framer;
    framer.Expect(SessionStep::LoginReply, 4, 16);
    framer.Expect(SessionStep::StopReply, 5, 18);
    framer.Reset();
    // Reset returns the framer to Idle, with nothing awaited.
    EXPECT_EQ(framer.GetStep(), CReplyFramer::Step::Idle);
    const QByteArray late = kLong;
    // While nothing is awaited, a whole read is consumed with no event.
    EXPECT_EQ(framer.Feed(late.constData(), late.size(), true).used, late.size()) << "dropped whole";
    // On the new connection sequence 4 is no earlier request: its header is skipped alone.
    framer.Expect(SessionStep::StopReply, 5, 18);
    // Without an earlier login on record, H(4, 1, 17, 0) is not treated as a 45-byte login. It is
    // skipped as an 8-byte stray, so 16 bytes are used: 8 for the stray and 8 for the reply.
    const QByteArray stream = H(4, 1, 17, 0) + H(5, 1, 0, 0);
    const CReplyFramer::Result r = framer.Feed(stream.constData(), stream.size(), true);
    EXPECT_EQ(r.event, CReplyFramer::Event::Reply);
    EXPECT_EQ(r.used, 16);
    EXPECT_EQ(framer.StraysSkipped(), 1);
}

} // namespace
