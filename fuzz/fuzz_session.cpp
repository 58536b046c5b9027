// libFuzzer target for the session's reply framing and reading: a run of exchanges, each a request's
// step and sequence number followed by the device's bytes cut into reads, goes through CReplyFramer
// and the reply readers the session uses. Every read must be taken, every reply must keep to its
// form's limits, and the same bytes in one read must give the same replies as in many.
//
// Input: per exchange, a step byte, a sequence word, a read count byte, then per read a length byte
// and that many bytes of the stream (fewer at the end of the input).

#include "machines/CMachine.h"
#include "session/CReplyFramer.h"
#include "session/SessionProtocol.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace SessionProtocol;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class Input
{
public:
    Input(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool Empty() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    quint16 Word() { return quint16((Byte() << 8) | Byte()); }
    QByteArray Bytes(size_t count)
    {
        count = std::min(count, size - at);
        QByteArray bytes(reinterpret_cast<const char*>(data + at), qsizetype(count));
        at += count;
        return bytes;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

struct Exchange
{
    SessionStep step;
    quint16 sequence;
    quint16 code;
};

constexpr Exchange kExchanges[] = {
    {SessionStep::InfoReply, 0, Info},
    {SessionStep::LoginReply, 0, Login},
    {SessionStep::UploadReply, 0, BeginUpload},
    {SessionStep::StopReply, 0, RuntimeControl},
    {SessionStep::RestartReply, 0, RuntimeControl},
    {SessionStep::InstallReply, 0, RuntimeControl},
    {SessionStep::CommandReply, 0, XmlCommand},
    {SessionStep::FileReply, 0, GetFile},
    {SessionStep::Unawaited, 0, RuntimeControl},
};

// What the framer gave for one exchange: the reply, or the file's size and data, or a rejection.
struct Outcome
{
    bool reply = false;
    bool rejected = false;
    bool fileBegun = false;
    QByteArray bytes; // the reply, or the file data
    quint32 fileSize = 0;
    bool operator==(const Outcome&) const = default;
};

// Feeds one read as the session does: until it is all taken, stopping at a complete reply (the rest of
// the read is dropped) or a rejection.
bool FeedRead(CReplyFramer& framer, const QByteArray& read, Outcome& outcome)
{
    const char* data = read.constData();
    qsizetype left = read.size();
    while (left > 0) {
        const CReplyFramer::Result result = framer.Feed(data, left, data == read.constData());
        Check(result.used > 0 && result.used <= left); // every call moves on
        data += result.used;
        left -= result.used;
        switch (result.event) {
        case CReplyFramer::Event::More:
            Check(left == 0);
            break;
        case CReplyFramer::Event::Reply:
            outcome.reply = true;
            outcome.bytes = framer.Reply().toByteArray();
            break;
        case CReplyFramer::Event::Rejected:
            outcome.rejected = true;
            Check(framer.GetStep() == CReplyFramer::Step::Idle && !framer.IsComplete());
            return true;
        case CReplyFramer::Event::FileBegun:
            outcome.fileBegun = true;
            outcome.fileSize = framer.FileSize();
            break;
        case CReplyFramer::Event::FileData:
            Check(!framer.Piece().isEmpty());
            outcome.bytes += framer.Piece().toByteArray();
            Check(quint32(outcome.bytes.size()) + framer.FileRemaining() == outcome.fileSize);
            break;
        }
        if (framer.IsComplete())
            return true;
    }
    return false;
}

// Reads a complete reply as the session does and checks its form's limits.
void ReadReply(SessionStep step, const QByteArray& reply, bool endSent)
{
    Check(reply.size() >= kHeaderSize);
    switch (step) {
    case SessionStep::InfoReply:
    case SessionStep::CommandReply: {
        Check(reply.size() <= kMaxInfoReply && reply.size() == Word(reply.constData(), 2));
        if (step == SessionStep::InfoReply) {
            CMachine machine(CIpAddress(), true);
            QString error;
            if (!ReadMachineDescription(reply, machine, error))
                Check(!error.isEmpty());
        } else {
            IsAccepted(reply);
        }
        break;
    }
    case SessionStep::LoginReply: {
        Check(reply.size() == (Word(reply.constData(), 2) < kLongLoginLevel ? kHeaderSize : kLongLoginReply));
        quint16 level = 0;
        const LoginVerdict verdict = ReadLoginReply(reply, level);
        Check(verdict != LoginVerdict::Accepted || level >= kMinProtocolLevel);
        break;
    }
    case SessionStep::UploadReply: {
        Check(reply.size() == kHeaderSize);
        quint16 code = 0;
        const UploadVerdict verdict = ReadUploadReply(reply, endSent, code);
        Check(!endSent || verdict != UploadVerdict::SendNext); // no upload goes on past its end marker
        break;
    }
    default:
        Check(reply.size() == kHeaderSize);
        IsAccepted(reply);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    // Two framers see the same requests: one gets the bytes in the input's reads, one in a single read.
    CReplyFramer framer;
    CReplyFramer whole;
    for (int exchanges = 0; exchanges < 32 && !input.Empty(); ++exchanges) {
        const uint8_t pick = input.Byte();
        Exchange exchange = kExchanges[pick % std::size(kExchanges)];
        exchange.sequence = input.Word();
        const bool endSent = pick & 0x80;
        if (pick & 0x40) { // a new connection
            framer.Reset();
            whole.Reset();
        }
        framer.Expect(exchange.step, exchange.sequence, exchange.code);
        whole.Expect(exchange.step, exchange.sequence, exchange.code);

        const int resynchronised = framer.Resynchronised();
        const int reads = 1 + input.Byte() % 8;
        Outcome cut;
        QByteArray stream;
        bool done = false;
        for (int i = 0; i < reads && !input.Empty(); ++i) {
            const QByteArray read = input.Bytes(input.Byte());
            // A read after the reply is complete is not fed: the session sends its next request first.
            if (!done) {
                stream += read;
                done = FeedRead(framer, read, cut);
            }
        }
        Outcome single;
        FeedRead(whole, stream, single);
        Check(whole.Resynchronised() == 0); // one read: nothing comes before it
        // The same bytes give the same, however they were cut, unless a read began with the awaited
        // header after bytes that could not lead to it.
        if (framer.Resynchronised() == resynchronised) {
            Check(cut == single);
            Check(framer.GetStep() == whole.GetStep() && framer.IsComplete() == whole.IsComplete());
        }
        if (cut.reply)
            ReadReply(exchange.step, cut.bytes, endSent);
        if (cut.fileBegun && framer.IsComplete())
            Check(quint32(cut.bytes.size()) == cut.fileSize);
    }
    return 0;
}
