/*
 * Streams a download's header and file contents into a TCP socket. It works either at full speed,
 * in chunks that keep the socket's queue under a limit, or in small pieces with a pause between
 * them. Start resets the state and calls Pump. Later Pump calls come from bytesWritten at full
 * speed, or from the single-shot pause timer in piece mode. Finish clears active and, for the
 * HangUp cut, flushes and emits hangUp.
 */
#include "sim/CSimDownload.h"

#include <QTcpSocket>

CSimDownload::CSimDownload(QTcpSocket* socket, QObject* parent) : QObject(parent), socket(socket)
{
    pause.setSingleShot(true);
    connect(&pause, &QTimer::timeout, this, &CSimDownload::Pump);
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        // bytesWritten drives full-speed mode only; piece mode is paced by the timer instead.
        if (active && options.pieceBytes == 0)
            Pump();
    });
}

void CSimDownload::Start(const QByteArray& header, const QString& path, qint64 size,
                         const Options& newOptions)
{
    options = newOptions;
    pending = header;
    file.close();
    file.setFileName(path);
    // A file that cannot be read sends its header only; the client then waits for data that never come.
    toRead = file.open(QIODevice::ReadOnly) ? size : 0;
    // Any cut sends half the file: a size of 1000 bytes sends 500 after the header.
    if (options.cut != Options::Cut::None)
        toRead /= 2;
    active = true;
    Pump();
}

void CSimDownload::Pump()
{
    if (!active)
        return;
    if (options.pieceBytes > 0) {
        // One small piece, then a pause.
        while (pending.size() < options.pieceBytes && toRead > 0) {
            const QByteArray read = file.read(qMin<qint64>(options.pieceBytes, toRead));
            if (read.isEmpty())
                break;
            toRead -= read.size();
            pending += read;
        }
        const QByteArray piece = pending.left(options.pieceBytes);
        pending.remove(0, piece.size());
        socket->write(piece);
        socket->flush();
        if (pending.isEmpty() && toRead <= 0)
            Finish();
        else
            pause.start(options.pauseMs);
        return;
    }
    // Keep the socket's queue topped up without holding the whole file.
    while (socket->bytesToWrite() < kQueueLimit && (toRead > 0 || !pending.isEmpty())) {
        if (pending.isEmpty()) {
            pending = file.read(qMin(kReadSize, toRead));
            if (pending.isEmpty()) {
                // A short or failed read ends the file early, so the download finishes with what
                // was sent.
                toRead = 0;
                break;
            }
            toRead -= pending.size();
        }
        socket->write(pending);
        pending.clear();
    }
    if (pending.isEmpty() && toRead <= 0)
        Finish();
}

void CSimDownload::Finish()
{
    active = false;
    file.close();
    if (options.cut == Options::Cut::HangUp) {
        socket->flush();
        emit hangUp();
    }
}
