#pragma once

// A scripted TOVI machine for the session tests: a TCP listener on one loopback address that records
// every request it receives and answers each with bytes a script chooses. Written for the tests; never
// part of the product.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

class CFakeDevice : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        quint16 sequence = 0;
        quint16 code = 0;
        quint16 length = 0;
        quint16 parameter = 0;
        QByteArray payload;
    };

    // The bytes to answer a request with; empty answers nothing.
    using Script = std::function<QByteArray(const Request& request)>;

    // Listens on the address and port (0: any free port).
    CFakeDevice(const QHostAddress& address, quint16 port);
    ~CFakeDevice() override;

    bool IsListening() const;
    quint16 Port() const;

    // The standard machine's answers (below); a test's script calls it for what it does not change.
    QByteArray Standard(const Request& request);

    // Replies.
    static QByteArray Header(quint16 w0, quint16 w1, quint16 w2, quint16 w3);
    // An info reply carrying the text with a NUL, padded with NULs to `totalLength` when that is larger.
    static QByteArray InfoReply(quint16 sequence, const QByteArray& xml, int totalLength = 0);
    // 8 bytes when the level is below 7, else 45.
    static QByteArray LoginReply(quint16 sequence, quint16 result, quint16 level);
    static QByteArray FileReply(quint16 sequence, const QByteArray& data);
    static QByteArray MachineDocument(const QString& systemId, const QString& hostName);

    Script script;             // none: Standard
    Script trailer;            // bytes written after a request's reply, on a later event turn (none: nothing)
    QByteArray document;       // the info reply's XML
    QByteArray passwordDigest; // the login digest accepted; empty accepts any
    quint16 protocolLevel = 17;
    QByteArray file;               // what get file and get log answer with
    bool splitWrites = false;      // every reply goes out one byte per write, each on its own event turn
    bool hangUpAfterReply = false; // the connection is closed after each reply

    QList<Request> requests;    // every request received, in order
    QList<QByteArray> uploaded; // the data of every data chunk (the empty end chunk included)
    int connections = 0;

private:
    void OnConnection();
    void OnReadyRead(QTcpSocket* socket);
    void Send(QTcpSocket* socket, const QByteArray& bytes);

    QTcpServer* server = nullptr;
    QByteArray pending;
};
