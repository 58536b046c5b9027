/*
 * Stands in for a TCP device in the session tests. The constructor starts a listener, and every
 * accepted socket feeds one shared `pending` buffer. OnReadyRead cuts that buffer into requests,
 * each an 8-byte header of four big-endian 16-bit words followed by its payload. It records each
 * request, then gets a reply from `script` or Standard and hands it to Send. Send writes the reply
 * whole or one byte at a time, and may also close the connection. The static builders produce the
 * reply bytes that Standard and the tests' scripts return.
 */
#include "CFakeDevice.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

CFakeDevice::CFakeDevice(const QHostAddress& address, quint16 port)
{
    // The server is a child of this object, so Qt deletes it along with the device. The result of
    // listen is not checked here; IsListening reports it.
    server = new QTcpServer(this);
    server->listen(address, port);
    connect(server, &QTcpServer::newConnection, this, &CFakeDevice::OnConnection);
    document = MachineDocument(QStringLiteral("00:11:22:33:44:55"), QStringLiteral("fake"));
}

CFakeDevice::~CFakeDevice() = default;

bool CFakeDevice::IsListening() const
{
    return server->isListening();
}

quint16 CFakeDevice::Port() const
{
    // When the constructor was given port 0, this returns the port the system actually picked.
    return server->serverPort();
}

QByteArray CFakeDevice::Header(quint16 w0, quint16 w1, quint16 w2, quint16 w3)
{
    QByteArray bytes;
    // Each word goes out high byte first, so 0x0105 becomes 01 05 and the header is always 8
    // bytes.
    for (quint16 word : {w0, w1, w2, w3}) {
        bytes.append(char(word >> 8));
        bytes.append(char(word & 0xFF));
    }
    return bytes;
}

QByteArray CFakeDevice::InfoReply(quint16 sequence, const QByteArray& xml, int totalLength)
{
    // The length word counts the header, the text and its NUL. A 10-byte text with totalLength 0
    // gives length 19; with totalLength 40 the payload is padded to 32 bytes, giving length 40.
    QByteArray payload = xml + QByteArray(1, '\0');
    if (8 + payload.size() < totalLength)
        payload.append(QByteArray(totalLength - 8 - payload.size(), '\0'));
    return Header(sequence, 1, quint16(8 + payload.size()), 0) + payload;
}

QByteArray CFakeDevice::LoginReply(quint16 sequence, quint16 result, quint16 level)
{
    QByteArray bytes = Header(sequence, result, level, 0);
    // Word 2 carries the level; from level 7 upward 37 filler bytes follow, so the reply is 45
    // bytes instead of 8.
    if (level >= 7)
        bytes.append(QByteArray(37, 'x'));
    return bytes;
}

QByteArray CFakeDevice::FileReply(quint16 sequence, const QByteArray& data)
{
    // The 32-bit size is split across words 2 and 3. For example, 70000 bytes (0x00011170) gives
    // word 2 = 1 and word 3 = 0x1170.
    const quint32 size = quint32(data.size());
    return Header(sequence, 1, quint16(size >> 16), quint16(size & 0xFFFF)) + data;
}

QByteArray CFakeDevice::MachineDocument(const QString& systemId, const QString& hostName)
{
    return QStringLiteral("<TOVI><HOSTNAME>%1</HOSTNAME><MAC>%2</MAC><FWMAJOR>5</FWMAJOR></TOVI>")
        .arg(hostName, systemId)
        .toUtf8();
}

QByteArray CFakeDevice::Standard(const Request& request)
{
    switch (request.code) {
    case 29:
        return InfoReply(request.sequence, document);
    case 16: {
        // Any login is accepted while no digest is set; otherwise the payload must equal the
        // digest. The result word is 1 when accepted and 0 when not.
        const bool accepted = passwordDigest.isEmpty() || request.payload == passwordDigest;
        return LoginReply(request.sequence, accepted ? 1 : 0, protocolLevel);
    }
    case 18:
        return Header(request.sequence, 1, 0, 0);
    case 35:
        return Header(request.sequence, 1, 8, 0);
    case 19:
        return Header(request.sequence, 1, 1, 0);
    case 20:
        // The empty chunk ends the upload.
        return Header(request.sequence, 1, request.payload.isEmpty() ? 2 : 1, 0);
    case 9:
    case 27:
        return FileReply(request.sequence, file);
    default:
        // An empty answer makes OnReadyRead send nothing for an unknown code.
        return {};
    }
}

void CFakeDevice::OnConnection()
{
    // Loops until every pending connection has been taken.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        ++connections;
        // All sockets share one buffer, so unparsed bytes left from an earlier connection are
        // dropped here.
        pending.clear();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void CFakeDevice::OnReadyRead(QTcpSocket* socket)
{
    pending.append(socket->readAll());
    while (pending.size() >= 8) {
        // word(i) reads the big-endian word at bytes 2i and 2i+1 of the buffer.
        auto word = [this](int index) {
            return quint16((quint8(pending[2 * index]) << 8) | quint8(pending[2 * index + 1]));
        };
        Request request;
        request.sequence = word(0);
        request.code = word(1);
        request.length = word(2);
        request.parameter = word(3);
        // A data chunk's length counts its data only; every other request's counts the header too.
        const int payloadSize = request.code == 20 ? request.length : request.length - 8;
        // With an incomplete request the bytes stay buffered until the next read. For example, a
        // code-20 header with length 5 needs 13 bytes in the buffer, and any other code with
        // length 8 needs just the header.
        if (payloadSize < 0 || pending.size() < 8 + payloadSize)
            return;
        request.payload = pending.mid(8, payloadSize);
        pending.remove(0, 8 + payloadSize);
        requests.append(request);
        if (request.code == 20)
            uploaded.append(request.payload);
        // A script replaces Standard entirely, so it has to call Standard itself for the requests
        // it leaves unchanged.
        const QByteArray reply = script ? script(request) : Standard(request);
        if (!reply.isEmpty())
            Send(socket, reply);
        const QByteArray late = trailer ? trailer(request) : QByteArray();
        if (!late.isEmpty()) {
            // A later segment: written once the event loop has had its turn.
            QTimer::singleShot(0, socket, [socket, late] {
                socket->write(late);
                socket->flush();
            });
        }
    }
}

void CFakeDevice::Send(QTcpSocket* socket, const QByteArray& bytes)
{
    if (!splitWrites) {
        socket->write(bytes);
        socket->flush();
        if (hangUpAfterReply)
            socket->disconnectFromHost();
        return;
    }
    // One byte per event turn, so that the session sees the reply in many reads.
    QPointer<QTcpSocket> guarded(socket);
    for (int i = 0; i < bytes.size(); ++i) {
        // A delay of i milliseconds keeps the bytes in order. Only the timer for the last byte may
        // hang up, so the whole reply leaves before the close.
        QTimer::singleShot(i, this, [guarded, byte = bytes.mid(i, 1), last = i + 1 == bytes.size(), this] {
            if (!guarded)
                return;
            guarded->write(byte);
            guarded->flush();
            if (last && hangUpAfterReply)
                guarded->disconnectFromHost();
        });
    }
}
