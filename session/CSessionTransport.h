#pragma once

#include "machines/CIpAddress.h"
#include "session/CReplyFramer.h"
#include "session/SessionTypes.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

class CSessionConnector;
class CSessionSocket;

// The device session's connection: connecting, sending requests, and framing what comes back with
// CReplyFramer, told before each request which reply is due. Bytes beyond a reply and bytes waiting when a
// request is sent are dropped. It keeps the times the connect and reply limits are measured from. One
// connector and one socket serve every machine in turn, all on the UI thread's event loop.
//
// What the replies give is signalled as it is framed; a receiver may close the connection (or open the
// next) from any of the signals, and nothing more of the old connection's bytes is then handled.
class CSessionTransport : public QObject
{
    Q_OBJECT

public:
    enum class Attempt
    {
        Open,    // connected at once: requests can go
        Waiting, // under way: `connected` follows
        Failed   // failed at once: the error numbers say why
    };

    explicit CSessionTransport(QObject* parent = nullptr);
    ~CSessionTransport() override;

    // Starts connecting to the address; on Failed, winsockError holds the Winsock number and LastErrno the
    // C library one (0 when none).
    Attempt Connect(CIpAddress address, quint16 port, int& winsockError);
    // After `connected` with 0: takes the connection; false when it is gone.
    bool Open();
    bool IsOpen() const;
    int LastErrno() const;
    // Closes the connection and abandons an attempt under way. With forNext the next connection is made
    // before control returns to the event loop, or Settle is called (CSessionSocket::CloseForNext).
    void Close(bool forNext = false);
    void Settle();

    // Sends a request or data chunk whose reply is framed as the step's, for the sequence number and
    // request code, and starts the reply time; true when the socket took every byte. Bytes that can be
    // waiting before it are dropped first. An empty request sends nothing but still awaits (and so times
    // out).
    bool SendAwaiting(const QByteArray& bytes, SessionStep nextStep, quint16 sequence, quint16 code);
    // A reply is due and has not come complete.
    bool IsAwaiting() const { return awaiting; }
    const CReplyFramer& Framer() const { return framer; }

    // The attempt under way has taken longer than the limit (ms); it is then abandoned.
    bool AbandonOverdueAttempt(int limit);
    // The awaited reply has not come complete within the limit (ms) of the request or the last file piece;
    // it is then no longer awaited.
    bool ReplyOverdue(int limit);
    // The longest a complete reply took after its request on any connection so far (ms); 0 before the
    // first. The wait of later questions to the same machine is sized by it.
    int SlowestReplyMs() const { return slowestReplyMs; }

signals:
    // The attempt under way has completed: 0 connected, else the Winsock error number.
    void connected(int winsockError);
    // A file reply has begun; its size is Framer().FileSize().
    void fileBegun();
    // A piece of a file reply's data (Framer().FileRemaining() bytes still to come).
    void filePiece(const char* data, qsizetype size);
    // The awaited reply is complete (Framer().Reply() for one other than a file).
    void replied();

private:
    void OnReadyRead();
    void OnEnded(int error);
    // Hands the bytes of one read to the framer and signals what they give.
    void Consume(const char* data, qsizetype size);
    // The connection a read began on is still the one open.
    bool Still(quint64 connection) const;
    void DropWaitingBytes();

    CSessionConnector* connector = nullptr;
    CSessionSocket* socket = nullptr;
    CReplyFramer framer;
    QByteArray readChunk;     // room for one read, a file reply's piece the largest
    bool mayHoldMore = false; // the last read filled its room: the kernel may hold more
    bool awaiting = false;
    quint16 expected = 0; // the sequence number awaited
    QElapsedTimer lastActivity;
    int slowestReplyMs = 0;
    QElapsedTimer connectStarted;
};
