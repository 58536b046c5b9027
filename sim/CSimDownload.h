#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// One file reply a simulated machine sends: the 8-byte header, then the file read from disk as the
// socket drains, so a large file is never held whole. It can break off half way (silent, or hanging
// up) and send in small pieces with a pause after each.
class CSimDownload : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        enum class Cut
        {
            None,
            Mute,   // after half the file's bytes nothing more is sent; the connection stays open
            HangUp, // after half the file's bytes the connection is closed
        };
        Cut cut = Cut::None;
        int pieceBytes = 0; // with pieces: bytes per write
        int pauseMs = 0;    // and the pause after each
    };

    CSimDownload(QTcpSocket* socket, QObject* parent);

    // Starts sending the header and the open file's bytes.
    void Start(const QByteArray& header, const QString& path, qint64 size, const Options& options);
    bool Active() const { return active; }

signals:
    // The reply was cut by a hang-up: the session closes the connection.
    void hangUp();

private:
    void Pump();
    void Finish();

    static constexpr qint64 kReadSize = 64 * 1024;
    static constexpr qint64 kQueueLimit = 256 * 1024;

    QTcpSocket* socket;
    QFile file;
    QTimer pause;
    Options options;
    QByteArray pending; // header and data read but not yet handed to the socket
    qint64 toRead = 0;  // file bytes still to read before the end (or the cut)
    bool active = false;
};
