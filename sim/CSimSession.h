#pragma once

#include "sim/CSimRequestReader.h"
#include "sim/CSimUpload.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class CSimDownload;
class CSimMachine;
class CSimSessionService;
class QTcpSocket;

// One connection to one simulated machine: reads requests, answers them as the machine would and
// shows the machine's session faults. Lives as long as the connection.
class CSimSession : public QObject
{
    Q_OBJECT

public:
    // Takes the socket over; the session deletes itself when the connection ends.
    CSimSession(QTcpSocket* socket, CSimMachine& machine, CSimSessionService& service, QString tag);

private:
    void OnReadyRead();
    void Handle(const SimRequest& request);

    void Info(const SimRequest& request);
    void Login(const SimRequest& request);
    void RuntimeControl(const SimRequest& request);
    // Runtime controls that act on what was uploaded: restart after a firmware upload, install the
    // application, start the I/O upgrade. Each answers whether it was done and says what happened.
    bool RestartAfterFirmware(QString& outcome);
    bool InstallApplication(QString& outcome);
    bool StartIoUpgrade(QString& outcome);
    // The machine goes away for the restart delay, or for good with the stay-down fault; says which.
    QString GoAway();
    // Restarts other than the one after a firmware upload take the machine away when the service says so.
    QString GoAwayIfEveryRestart();
    // How long each reply waits: the machine's latency, and the slow fault's delay.
    int ReplyDelay() const;
    void Command(const SimRequest& request);
    // Uploads: the begin upload names the kind; data chunks follow, each answered with "next chunk",
    // and the empty end chunk with "complete". A refusal ends the upload with an error code.
    void BeginUpload(const SimRequest& request);
    void DataChunk(const SimRequest& request);
    void RefuseUpload(const SimRequest& request, uint16_t code, const QString& why);
    void UploadComplete(const SimRequest& request);
    // Downloads: "target/zlrt.zlk" or no path for the application the machine runs, "SYSLOG" for its
    // kernel log. A file reply has no refusal form: anything else ends the connection.
    void GetFile(const SimRequest& request);
    void GetLog(const SimRequest& request);
    void SendFile(const SimRequest& request, const QString& path, const QString& what);

    // Sends a reply to the request, with the sequence number the faults call for.
    void Reply(const SimRequest& request, uint16_t result, uint16_t third, uint16_t fourth,
               const QByteArray& payload = QByteArray());
    void Send(const QByteArray& bytes);
    void SendNextByte();
    void HangUp(const QString& why);
    void Log(const QString& line) const;

    QTcpSocket* socket;
    CSimMachine& machine;
    CSimSessionService& service;
    QString tag;
    CSimRequestReader reader;
    bool loggedIn = false;
    bool closing = false;
    bool silenced = false; // a fault stopped every reply of this connection
    CSimUpload upload;
    CSimDownload* download = nullptr;
    QByteArray splitQueue; // bytes of a split reply still to write, one per tick
    QTimer splitTimer;
};
