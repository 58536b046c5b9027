#pragma once

// A tiny scripted TOVI session device for the runner tests: one listener on every loopback address
// (127.0.0.x), each address one machine. It answers the info request, the login (level 17), the
// runtime-control requests and XML commands, and records what reached it.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

class FakeDevice : public QObject
{
public:
    struct Script
    {
        bool refuseLogin = false;
        bool silentAtLogin = false; // never answers the login
        int holdAfterChunks = -1;   // stops answering after this many data chunks (-1: never)
        // After the restart that follows a firmware upload: the release it reports, or whether it closes
        // every later connection at once (it never comes back).
        QByteArray versionAfterRestart;
        bool downAfterRestart = false;
    };

    FakeDevice()
    {
        server.listen(QHostAddress::AnyIPv4, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                Accept(socket);
        });
    }

    // Sockets still open die with the server, after the hashes their handlers use: cut the handlers first.
    ~FakeDevice() override
    {
        for (QTcpSocket* socket : server.findChildren<QTcpSocket*>())
            socket->disconnect(this);
    }

    quint16 Port() const { return server.serverPort(); }
    Script& ScriptFor(const QString& address) { return scripts[address]; }

    QStringList connected;      // machine addresses, in the order they were called
    QList<QByteArray> requests; // "address code/parameter", in order
    QSet<QString> open;         // machines whose connection is still open

private:
    void Accept(QTcpSocket* socket)
    {
        const QString address = socket->localAddress().toString();
        connected << address;
        if (restarted.contains(address) && scripts.value(address).downAfterRestart) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        open << address;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, address] { Read(socket, address); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, address] {
            open.remove(address);
            buffers.remove(socket);
            socket->deleteLater();
        });
    }

    static QByteArray Reply(quint16 sequence, quint16 result, quint16 third, const QByteArray& payload = {},
                            int padTo = 0)
    {
        QByteArray reply(8, '\0');
        qToBigEndian(sequence, reply.data());
        qToBigEndian(result, reply.data() + 2);
        qToBigEndian(third, reply.data() + 4);
        reply += payload;
        if (padTo > reply.size())
            reply.append(padTo - reply.size(), '\0');
        return reply;
    }

    void Read(QTcpSocket* socket, const QString& address)
    {
        QByteArray& pending = buffers[socket];
        pending += socket->readAll();
        while (pending.size() >= 8) {
            // Word by word through at(): pointer reads from constData() make GCC's bounds check warn.
            const auto word = [&pending](int at) {
                return quint16(quint8(pending.at(at)) << 8 | quint8(pending.at(at + 1)));
            };
            const quint16 sequence = word(0);
            const quint16 code = word(2);
            const quint16 length = word(4);
            const quint16 parameter = word(6);
            // A data chunk's length counts its data only.
            const int whole = code == 20 ? 8 + length : length;
            if (whole < 8 || pending.size() < whole)
                return;
            pending.remove(0, whole);
            requests << (address + u' ' + QString::number(code) + u'/' + QString::number(parameter)).toUtf8();
            const Script script = scripts.value(address);
            switch (code) {
            case 29: { // info
                const QByteArray document =
                    "<TOVI><HOSTNAME>fake-" + address.toUtf8() + "</HOSTNAME><IF1><IP>" + address.toUtf8() +
                    "</IP></IF1><MAC>00:50:C2:00:00:" + address.section(u'.', 3).toUtf8() +
                    "</MAC><VERSION>" + Version(address, script) + "</VERSION></TOVI>" + QByteArray(1, '\0');
                socket->write(Reply(sequence, 1, quint16(8 + document.size()), document));
                break;
            }
            case 16: // login
                if (!script.silentAtLogin)
                    socket->write(Reply(sequence, script.refuseLogin ? 0 : 1, 17, {}, 45));
                break;
            case 18:                // runtime control
                if (parameter == 2) // the restart after a firmware upload
                    restarted.insert(address);
                socket->write(Reply(sequence, 1, 8));
                break;
            case 35: // XML command
                socket->write(Reply(sequence, 1, 8));
                break;
            case 19: // begin upload: send the first chunk
                socket->write(Reply(sequence, 1, 1));
                break;
            case 20: { // data chunk: the empty one ends the upload
                const int chunk = ++chunks[address];
                if (script.holdAfterChunks < 0 || chunk <= script.holdAfterChunks)
                    socket->write(Reply(sequence, 1, length == 0 ? 2 : 1));
                break;
            }
            default:
                break;
            }
        }
    }

    QByteArray Version(const QString& address, const Script& script) const
    {
        if (restarted.contains(address) && !script.versionAfterRestart.isEmpty())
            return script.versionAfterRestart;
        return "5v0r7-B";
    }

    QTcpServer server;
    QSet<QString> restarted; // machines restarted after a firmware upload
    QHash<QString, Script> scripts;
    QHash<QTcpSocket*, QByteArray> buffers;
    QHash<QString, int> chunks; // data chunks received per machine
};
