/*
 * Splits the received byte stream into requests step by step. Feed appends bytes to a buffer, and
 * Next runs a header-then-payload state machine over the part not yet consumed, returning at most
 * one request per call. Consumed bytes are dropped only at the next Feed. Once a framing error is
 * found, the reader stays broken and ignores all later input.
 */
#include "sim/CSimRequestReader.h"

#include "sim/SimSessionWire.h"

using namespace SimSessionWire;

void CSimRequestReader::Feed(QByteArrayView bytes)
{
    // A broken stream keeps nothing more, so it cannot grow.
    if (step == Step::Broken)
        return;
    // Drop what was consumed before it grows: at most one request and a little more is ever held.
    if (position > 0) {
        buffer.remove(0, position);
        position = 0;
    }
    buffer.append(bytes);
}

CSimRequestReader::Result CSimRequestReader::Next(SimRequest& request)
{
    // After a header the loop goes straight on to the payload step, so a request with no payload
    // comes back in the same call.
    for (;;) {
        const qsizetype available = buffer.size() - position;
        switch (step) {
        case Step::Broken:
            return Result::Invalid;
        case Step::Header: {
            if (available < kHeaderSize)
                return Result::NeedMore;
            const QByteArrayView header(buffer.constData() + position, kHeaderSize);
            pending = SimRequest();
            pending.sequence = ReadWord(header, 0);
            pending.code = ReadWord(header, 2);
            const int length = ReadWord(header, 4);
            pending.parameter = ReadWord(header, 6);
            position += kHeaderSize;
            // Outside a data chunk, a length of 8 means no payload and a length of 5 is rejected.
            if (pending.code == kDataChunk) {
                payloadDue = length;
            } else if (length < kHeaderSize) {
                error = QStringLiteral("request %1 announces %2 bytes, less than its header")
                            .arg(pending.code)
                            .arg(length);
                step = Step::Broken;
                return Result::Invalid;
            } else {
                payloadDue = length - kHeaderSize;
            }
            // The limit is checked as soon as the header is read, before any payload byte is
            // waited for.
            if (payloadDue > kMaxPayload) {
                error = QStringLiteral("request %1 announces a payload of %2 bytes, more than %3")
                            .arg(pending.code)
                            .arg(payloadDue)
                            .arg(kMaxPayload);
                step = Step::Broken;
                return Result::Invalid;
            }
            step = Step::Payload;
            break;
        }
        case Step::Payload:
            if (available < payloadDue)
                return Result::NeedMore;
            pending.payload = buffer.mid(position, payloadDue);
            position += payloadDue;
            payloadDue = 0;
            step = Step::Header;
            // pending is emptied by the move and reset again at the next header.
            request = std::move(pending);
            return Result::Request;
        }
    }
}
