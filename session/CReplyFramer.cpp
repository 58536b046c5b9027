/*
 * Frames device replies from a session's byte stream. Expect sets the awaited reply's form,
 * sequence and code, and pushes the previous awaited request into a 16-entry ring. Feed runs the
 * step machine over each read and stops at the first event, so the caller feeds the rest of the
 * read again. JudgeHeader sorts a complete header: file, header-only, body to collect, out of
 * bounds, or stray. For a stray, SkipStray takes the length from the matching earlier request in
 * the ring.
 */
#include "session/CReplyFramer.h"

#include "session/SessionProtocol.h"

#include <algorithm>

using namespace SessionProtocol;

CReplyFramer::CReplyFramer()
{
    reply.reserve(kMaxInfoReply);
}

CReplyFramer::Form CReplyFramer::FormOf(SessionStep step)
{
    switch (step) {
    case SessionStep::InfoReply:
    case SessionStep::CommandReply:
        return Form::Sized;
    case SessionStep::LoginReply:
        return Form::Login;
    case SessionStep::UploadReply:
    case SessionStep::StopReply:
    case SessionStep::RestartReply:
    case SessionStep::InstallReply:
        return Form::Short;
    case SessionStep::FileReply:
        return Form::File;
    default:
        return Form::None;
    }
}

qint64 CReplyFramer::LengthOf(Form form, const char* header)
{
    switch (form) {
    case Form::Sized: {
        // The third word is the whole length, header included: 8 gives a header-only reply, and
        // anything below 8 or above kMaxInfoReply gives -1.
        const quint16 length = Word(header, 2);
        return length < kHeaderSize || length > kMaxInfoReply ? -1 : length;
    }
    case Form::Login:
        return Word(header, 2) < kLongLoginLevel ? kHeaderSize : kLongLoginReply;
    case Form::Short:
        return kHeaderSize;
    case Form::File:
        // Computed in qint64, so a 32-bit size near its maximum plus the header cannot overflow.
        return qint64(kHeaderSize) + Long(header, 4);
    case Form::None:
        break;
    }
    return -1;
}

void CReplyFramer::Expect(SessionStep nextStep, quint16 nextSequence, quint16 code)
{
    // The request before is remembered, so that a late or repeated reply to it is skipped whole.
    if (form != Form::None) {
        // Only requests that expected a reply are remembered; once the ring is full the oldest
        // entry is overwritten and sentCount stays at 16.
        sent[size_t(sentNext)] = Sent{sequence, form};
        sentNext = (sentNext + 1) % int(sent.size());
        sentCount = std::min(sentCount + 1, int(sent.size()));
    }
    form = FormOf(nextStep);
    sequence = nextSequence;
    requestCode = code;
    step = form == Form::None ? Step::Idle : Step::Header;
    complete = false;
    reply.clear();
    replyLength = 0;
    skipRemaining = 0;
    fileSize = fileRemaining = 0;
    piece = {};
}

void CReplyFramer::Reset()
{
    // The history is cleared after Expect, because Expect may just have pushed the last request
    // into the ring.
    Expect(SessionStep::Idle, 0, 0);
    sentCount = 0;
    sentNext = 0;
    straysSkipped = 0;
    resynchronised = 0;
}

bool CReplyFramer::Answers(const char* header) const
{
    // A header answers on either match, so a reply whose sequence number differs is still taken
    // when its result word holds the request code.
    return Word(header, 0) == sequence || Word(header, 1) == requestCode;
}

bool CReplyFramer::ResynchroniseAt(const char* data, qsizetype size)
{
    // A restart point needs a whole header at the read's start that answers and, except for a file
    // reply, gives an in-bounds length.
    if (size < kHeaderSize || !Answers(data) || (form != Form::File && LengthOf(form, data) < 0))
        return false;
    // If the partial header collected earlier, completed by this read, would itself answer, it is
    // kept; otherwise it is dropped for the new header.
    if (step == Step::Header && !reply.isEmpty()) {
        // The header begun in earlier reads, completed from this one, would answer: it is the reply.
        char header[kHeaderSize];
        std::copy_n(reply.constData(), reply.size(), header);
        std::copy_n(data, kHeaderSize - reply.size(), header + reply.size());
        return !Answers(header);
    }
    // Only a skip whose length was guessed from the awaited form gives way; a stray of known
    // length is skipped out, and Body and FileData are never interrupted.
    return step == Step::Skip && !skipKnown;
}

CReplyFramer::Result CReplyFramer::Feed(const char* data, qsizetype size, bool readStart)
{
    Result result;
    piece = {};
    if (readStart && ResynchroniseAt(data, size)) {
        ++resynchronised;
        step = Step::Header;
        reply.clear();
        skipRemaining = 0;
    }
    // The loop returns at the first event; it ends here only when every byte was used with no
    // event (More).
    while (result.used < size) {
        const char* const at = data + result.used;
        const qsizetype left = size - result.used;
        switch (step) {
        case Step::Idle:
            // No reply is due: whatever comes is dropped whole.
            result.used = size;
            return result;
        case Step::Header: {
            const qsizetype take = std::min<qsizetype>(kHeaderSize - reply.size(), left);
            reply.append(at, take);
            result.used += take;
            if (reply.size() < kHeaderSize)
                return result;
            // More from JudgeHeader means framing goes on in this call, into Body or Skip.
            result.event = JudgeHeader();
            if (result.event != Event::More)
                return result;
            break;
        }
        case Step::Body: {
            const qsizetype take = qsizetype(std::min<qint64>(replyLength - reply.size(), left));
            reply.append(at, take);
            result.used += take;
            if (reply.size() == replyLength) {
                step = Step::Idle;
                complete = true;
                result.event = Event::Reply;
                return result;
            }
            break;
        }
        case Step::FileData: {
            const qsizetype take = qsizetype(std::min<qint64>(fileRemaining, left));
            // The piece points into the caller's buffer and is valid only while that buffer is.
            piece = QByteArrayView(at, take);
            fileRemaining -= quint32(take);
            result.used += take;
            // The last piece both completes the file and is reported as FileData, so the caller
            // must check FileRemaining.
            if (fileRemaining == 0) {
                step = Step::Idle;
                complete = true;
            }
            result.event = Event::FileData;
            return result;
        }
        case Step::Skip: {
            const qsizetype take = qsizetype(std::min<qint64>(skipRemaining, left));
            skipRemaining -= take;
            result.used += take;
            if (skipRemaining == 0) {
                // After a stray the next bytes are taken as a fresh header.
                step = Step::Header;
                reply.clear();
            }
            break;
        }
        }
    }
    return result;
}

CReplyFramer::Event CReplyFramer::JudgeHeader()
{
    const char* header = reply.constData();
    if (!Answers(header)) {
        SkipStray();
        return Event::More;
    }
    if (form == Form::File) {
        fileSize = fileRemaining = Long(header, 4);
        // A zero-size file is complete at once, yet still reported as FileBegun.
        if (fileSize == 0) {
            step = Step::Idle;
            complete = true;
        } else {
            step = Step::FileData;
        }
        return Event::FileBegun;
    }
    replyLength = LengthOf(form, header);
    if (replyLength < 0) {
        // Checked before anything is collected: the reply and whatever follows it are dropped.
        step = Step::Idle;
        reply.clear();
        return Event::Rejected;
    }
    // Short replies, and Login replies below the long level, are complete with their header alone.
    if (replyLength == kHeaderSize) {
        step = Step::Idle;
        complete = true;
        return Event::Reply;
    }
    step = Step::Body;
    return Event::More;
}

void CReplyFramer::SkipStray()
{
    const char* header = reply.constData();
    const quint16 strayed = Word(header, 0);
    // Its own form when it answers an earlier request of this connection (the latest one first),
    // else the awaited reply's.
    Form strayForm = form;
    skipKnown = false;
    // Searches newest first: with sentNext 0, i = 1 gives index (0 - 1 + 16) % 16 = 15.
    for (int i = 1; i <= sentCount && !skipKnown; ++i) {
        const Sent& earlier = sent[size_t((sentNext - i + int(sent.size())) % int(sent.size()))];
        if (earlier.sequence == strayed) {
            strayForm = earlier.form;
            skipKnown = true;
        }
    }
    const qint64 length = LengthOf(strayForm, header);
    ++straysSkipped;
    // The 8 header bytes are already taken: a stray of length 20 leaves 12 to skip, and a length
    // of -1 leaves 0.
    skipRemaining = std::max<qint64>(length, kHeaderSize) - kHeaderSize;
    reply.clear();
    step = skipRemaining > 0 ? Step::Skip : Step::Header;
}
