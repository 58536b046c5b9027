#pragma once

// A raw client of tovisim's session service for tests: builds requests byte by byte, sends them and
// takes the replies off the stream as they arrive.

#include "base/TextCodec.h"
#include "machines/CIpAddress.h"
#include "sim/SimSessionWire.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <functional>

namespace SimTestClient {

using namespace SimSessionWire;

inline QByteArray Digest(const char* password)
{
    return QCryptographicHash::hash(QByteArray(password), QCryptographicHash::Md5).toHex();
}

inline QByteArray Request(uint16_t sequence, uint16_t code, uint16_t parameter,
                          const QByteArray& payload = {})
{
    QByteArray bytes;
    AppendWord(bytes, sequence);
    AppendWord(bytes, code);
    // A data chunk's length counts its data only.
    AppendWord(bytes, uint16_t(code == kDataChunk ? payload.size() : payload.size() + kHeaderSize));
    AppendWord(bytes, parameter);
    return bytes + payload;
}

inline QByteArray CommandRequest(uint16_t sequence, const QString& text)
{
    return Request(sequence, kXmlCommand, 0, ToUtf8(text) + QByteArray(1, '\0'));
}

// Runs the event loop until the condition holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 3000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(200);
    }
    return true;
}

struct Reply
{
    uint16_t sequence = 0;
    uint16_t result = 0;
    uint16_t third = 0;
    uint16_t fourth = 0;
    QByteArray payload;
};

// A minimal client: connects, sends bytes, collects what arrives and counts the reads it took.
class RawClient
{
public:
    bool Connect(CIpAddress address, uint16_t port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            received += socket.readAll();
            ++reads;
        });
        socket.connectToHost(QHostAddress(address.Value()), port);
        return PumpUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void Send(const QByteArray& bytes) { socket.write(bytes); }
    // Waits for `count` bytes and takes them off the front.
    bool Take(qsizetype count, QByteArray& bytes, int timeoutMs = 3000)
    {
        if (!PumpUntil([&] { return received.size() >= count; }, timeoutMs))
            return false;
        bytes = received.left(count);
        received.remove(0, count);
        return true;
    }
    // Waits for a reply of `size` bytes (0: the length in its third word).
    bool TakeReply(Reply& reply, int size = kHeaderSize, int timeoutMs = 3000)
    {
        QByteArray header;
        if (!Take(kHeaderSize, header, timeoutMs))
            return false;
        reply.sequence = ReadWord(header, 0);
        reply.result = ReadWord(header, 2);
        reply.third = ReadWord(header, 4);
        reply.fourth = ReadWord(header, 6);
        const int whole = size == 0 ? reply.third : size;
        return whole >= kHeaderSize && Take(whole - kHeaderSize, reply.payload, timeoutMs);
    }
    bool WaitClosed(int timeoutMs = 3000)
    {
        return PumpUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

    QTcpSocket socket;
    QByteArray received;
    int reads = 0;
};

} // namespace SimTestClient
