#pragma once

#include "sim/CSimRequestReader.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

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
    void Command(const SimRequest& request);
    // Uploads and downloads are not served yet: a begin upload is refused with "file type
    // unsupported", a data chunk out of an upload likewise, and a file or log request ends the
    // connection (a file reply has no refusal form).
    void BeginUpload(const SimRequest& request);
    void DataChunk(const SimRequest& request);
    void GetFile(const SimRequest& request, const char* what);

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
    QByteArray splitQueue; // bytes of a split reply still to write, one per tick
    QTimer splitTimer;
};
