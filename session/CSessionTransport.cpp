#include "session/CSessionTransport.h"

#include "session/CSessionConnector.h"
#include "session/CSessionSocket.h"
#include "session/SessionLog.h"
#include "session/SessionProtocol.h"

#include <climits>
#include <cstring>
#include <utility>

namespace {

// While a file reply arrives the socket is read, and the file written, in pieces of up to this size.
constexpr int kFileReadSize = 256 * 1024;
constexpr int kReadsPerWakeUp = 4;
// Bytes waiting before a request are dropped in at most this many reads: a device that sends without
// pause has the rest framed (and skipped) by sequence number.
constexpr int kDropReads = 8;
// WSAENOTCONN: a connection reported made whose descriptor is gone.
constexpr int kNotConnected = 10057;

} // namespace

CSessionTransport::CSessionTransport(QObject* parent) : QObject(parent)
{
    connector = new CSessionConnector(this);
    connect(connector, &CSessionConnector::completed, this, &CSessionTransport::connected);
    // Every read goes straight from the descriptor into readChunk, and what is not read waits in the
    // kernel.
    socket = new CSessionSocket(this);
    connect(socket, &CSessionSocket::readyRead, this, &CSessionTransport::OnReadyRead);
    connect(socket, &CSessionSocket::ended, this, &CSessionTransport::OnEnded);
    readChunk.resize(kFileReadSize);
}

CSessionTransport::~CSessionTransport()
{
    Close();
}

CSessionTransport::Attempt CSessionTransport::Connect(CIpAddress address, quint16 port, int& winsockError)
{
    connectStarted.start();
    winsockError = connector->Start(address, port);
    if (winsockError != 0)
        return Attempt::Failed;
    if (!connector->CompletedAtOnce()) {
        socket->Settle(); // the loop runs before this attempt's descriptor is adopted
        connector->Watch();
        return Attempt::Waiting;
    }
    if (Open())
        return Attempt::Open;
    winsockError = kNotConnected;
    return Attempt::Failed;
}

bool CSessionTransport::Open()
{
    const qintptr descriptor = connector->TakeDescriptor();
    if (descriptor < 0)
        return false;
    socket->Adopt(int(descriptor));
    mayHoldMore = false;
    return true;
}

bool CSessionTransport::IsOpen() const
{
    return socket->IsOpen();
}

int CSessionTransport::LastErrno() const
{
    return connector->LastErrno();
}

void CSessionTransport::Close(bool forNext)
{
    connector->Abort();
    awaiting = false;
    // Nothing of this connection is read as the next one's reply.
    framer.Reset();
    if (forNext)
        socket->CloseForNext();
    else
        socket->Close();
}

void CSessionTransport::Settle()
{
    socket->Settle();
}

bool CSessionTransport::SendAwaiting(const QByteArray& bytes, SessionStep nextStep, quint16 sequence,
                                     quint16 code)
{
    // What is there before the request leaves cannot be its reply. It is read and dropped only when
    // there can be some: after a read that filled its room. Otherwise nothing can be waiting but bytes a
    // device sends unasked, rare enough to be framed (and skipped) instead of costing every request a
    // read.
    if (std::exchange(mayHoldMore, false))
        DropWaitingBytes();
    // Straight to the descriptor; what the kernel does not take at once the socket sends when it can.
    const bool sent = !bytes.isEmpty() && socket->Write(bytes.constData(), bytes.size());
    lastActivity.start();
    // The reply to a last request is never read: the job ends and the connection closes.
    awaiting = nextStep != SessionStep::Unawaited;
    expected = sequence;
    framer.Expect(nextStep, sequence, code);
    return sent;
}

bool CSessionTransport::AbandonOverdueAttempt(int limit)
{
    if (!connectStarted.isValid() || connectStarted.elapsed() <= limit)
        return false;
    connector->Abort();
    return true;
}

bool CSessionTransport::ReplyOverdue(int limit)
{
    if (!awaiting || lastActivity.elapsed() <= limit)
        return false;
    awaiting = false;
    return true;
}

void CSessionTransport::DropWaitingBytes()
{
    if (!socket->IsOpen())
        return;
    // Its own room: the read being framed may still be in readChunk.
    char room[SessionProtocol::kReceiveBufferSize];
    qint64 dropped = 0;
    for (int reads = 0; reads < kDropReads; ++reads) {
        const qint64 got = socket->Read(room, sizeof room);
        if (got <= 0)
            break;
        dropped += got;
        if (got < qint64(sizeof room))
            break;
    }
    if (dropped > 0)
        qCDebug(lcSession) << "dropped" << dropped << "bytes that came while no reply was due";
}

void CSessionTransport::OnEnded(int error)
{
    // A device that hangs up is not reported by itself: the request left without its reply times out.
    qCDebug(lcSession) << "connection ended:" << (error == 0 ? "closed by the device" : std::strerror(error));
}

bool CSessionTransport::Still(quint64 connection) const
{
    return socket->IsOpen() && socket->ConnectionNumber() == connection;
}

void CSessionTransport::OnReadyRead()
{
    // A few reads at most, so that a device sending without pause still leaves the event loop its turn;
    // what is left wakes the loop again. A reply handled here can end the machine's job and adopt the next
    // machine's connection: the reads stop with the connection they began on.
    const quint64 from = socket->ConnectionNumber();
    for (int reads = 0; Still(from) && reads < kReadsPerWakeUp; ++reads) {
        // File data are streamed to disk, so they need not fit the reply buffer: larger pieces mean
        // fewer wake-ups and writes.
        const qint64 wanted = framer.GetStep() == CReplyFramer::Step::FileData
                                  ? kFileReadSize
                                  : SessionProtocol::kReceiveBufferSize;
        const qint64 got = socket->Read(readChunk.data(), wanted);
        if (got <= 0)
            break;
        // A read that did not fill the room took all the kernel had.
        mayHoldMore = got == wanted;
        Consume(readChunk.constData(), qsizetype(got));
        if (got < wanted)
            break;
    }
}

void CSessionTransport::Consume(const char* data, qsizetype size)
{
    using Event = CReplyFramer::Event;
    const quint64 from = socket->ConnectionNumber();
    qsizetype offset = 0;
    while (offset < size) {
        const int strays = framer.StraysSkipped();
        const CReplyFramer::Result result = framer.Feed(data + offset, size - offset, offset == 0);
        offset += result.used;
        if (framer.StraysSkipped() != strays)
            qCDebug(lcSession) << "skipped a reply that is not the one awaited, expected" << expected;
        switch (result.event) {
        case Event::More:
        case Event::Reply:
            break;
        case Event::Rejected:
            // The reply timer keeps running, so a device that sends nothing usable times out.
            qCDebug(lcSession) << "reply length rejected";
            return;
        case Event::FileBegun:
            emit fileBegun();
            if (!Still(from))
                return;
            break;
        case Event::FileData:
            emit filePiece(framer.Piece().data(), framer.Piece().size());
            if (!Still(from))
                return;
            lastActivity.start();
            break;
        }
        if (framer.IsComplete()) {
            // Anything after the reply in this read came before the next request: it is dropped.
            awaiting = false;
            slowestReplyMs = qMax(slowestReplyMs, int(qMin<qint64>(lastActivity.elapsed(), INT_MAX)));
            if (offset < size)
                qCDebug(lcSession) << "dropped" << size - offset << "bytes beyond the reply";
            emit replied();
            return;
        }
    }
}
