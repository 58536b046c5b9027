#pragma once

#include "machines/CMachineList.h"
#include "session/CDownloadSink.h"
#include "session/CSessionJob.h"
#include "session/CUploadSource.h"
#include "session/SessionProtocol.h"
#include "session/SessionTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class CMachine;
class CSessionRunner;
class CSessionTransport;

// One device session: serves a queue of machines one after another over the TCP session protocol.
// For each machine it connects, asks for the description, logs in (every kind but Poll) and hands the
// machine to its job's steps; the texts go to the runner's rows. It never blocks: it advances only on
// socket notifications and on the runner's CheckTimeout, all on the UI thread.
//
// The connection and its reply framing are CSessionTransport's; an upload's bytes come from CUploadSource,
// a download's file data are streamed to CDownloadSink. This class keeps the steps: the description, the
// login, uploads, downloads and the job's own.
class CSocketTovi : public QObject
{
    Q_OBJECT

public:
    using Operation = SessionOperation;
    using Step = SessionStep;

    explicit CSocketTovi(CSessionRunner& runner, QObject* parent = nullptr);
    ~CSocketTovi() override;

    // The queue: the machines still to be served, the head being the current one. Records are not owned.
    void Enqueue(const CMachineList& machines);
    const CMachineList& Queue() const { return queue; }
    CMachine* CurrentMachine() const { return queue.isEmpty() ? nullptr : queue.first(); }

    // The operation kind. Restart and Command bring their own job; other kinds need SetJob.
    void SetOperation(Operation kind);
    Operation GetOperation() const { return operation; }
    // Replaces the operation's job (the steps after the login).
    void SetJob(std::unique_ptr<CSessionJob> job);
    const CSessionJob* Job() const { return job.get(); }
    CSessionJob* Job() { return job.get(); }
    Step GetStep() const { return step; }

    // The operation's inputs.
    void SetPassword(const QString& text) { password = text; }
    void SetRestartParameter(quint16 value) { restartParameter = value; }
    quint16 RestartParameter() const { return restartParameter; }
    void SetCommandText(const QString& text);
    bool HasCommandText() const { return hasCommandText; }
    // The command text, which the session then no longer holds.
    QString TakeCommandText();
    void SetSourcePath(const QString& path) { sourcePath = path; }
    const QString& SourcePath() const { return sourcePath; }
    void SetOutputPath(const QString& path) { outputPath = path; }
    const QString& OutputPath() const { return outputPath; }
    void SetBackupFolder(const QString& path) { backupFolder = path; }
    const QString& BackupFolder() const { return backupFolder; }

    // The machines' session port (tests use a high one) and the time limits.
    void SetPort(quint16 value) { port = value; }
    quint16 Port() const { return port; }
    void SetTimeouts(const SessionTimeouts& value) { timeouts = value; }
    const SessionTimeouts& Timeouts() const { return timeouts; }

    // Adds the units to the progress, closes the connection and connects to the head of the queue; with
    // an empty queue the session is Finished. The runner calls it once with 0 to start.
    void ConnectNext(int progressUnits);
    // Called by the runner every checkPeriod: ends the machine's job when a reply or a connection
    // attempt is overdue.
    void CheckTimeout();
    bool IsFinished() const { return step == Step::Finished; }
    // Set when any machine refused the password or had too old a protocol level.
    bool LoginFailed() const { return loginFailed; }
    // Closes the connection; nothing is sent first.
    void Close();

    // For jobs. Sends one request (header and payload) and arms the reply timer; true when the socket
    // took every byte.
    bool SendRequest(quint16 code, quint16 parameter, Step nextStep, const QByteArray& payload = {});
    // Begins an upload of a file read chunk by chunk through one descriptor held until the upload ends;
    // false (nothing sent) when it cannot be opened. A file whose size or modification time changes
    // during the upload ends the job with "Local file changed during upload".
    bool BeginUploadFile(const QString& path, UploadKind kind);
    // Begins an upload of bytes prepared in memory.
    void BeginUploadImage(const QByteArray& image, UploadKind kind);
    // Sends a get-file or get-log request whose file reply is streamed into the output path. The file is
    // written under a temporary name beside the path and renamed onto it once it is complete.
    void BeginDownload(quint16 code, const QByteArray& payload, const QString& path);
    // The current machine's row.
    void SetStatus(const QString& text);
    void SetFailureStatus(const QString& text);
    CSessionRunner& Runner() const { return runner; }

    quint32 SequenceCounter() const { return counter; }
    // Sets where the counter stands (tests of its wrap-around).
    void SetSequenceCounter(quint32 value) { counter = value; }
    quint16 ProtocolLevel() const { return protocolLevel; }
    // The longest any reply of this session took (ms), 0 before the first.
    int SlowestReplyMs() const;

    // The status text of a connection error (Winsock numbering); the empty text for numbers the table
    // does not hold.
    static QString ConnectionErrorText(int winsockError);
    // The row text of a failed connection: the table's text, else the system's text of the C library
    // error number, else a text with the number; never empty.
    static QString ConnectionFailureText(int winsockError, int systemError);
    // The status text of a refused upload's error code.
    static QString UploadErrorText(quint16 code);

signals:
    // A download is complete: every byte is in the file at OutputPath(). Its step runs next.
    void fileReceived();
    // The queue is empty and the session is Finished.
    void finished();

private:
    void OnConnected(int winsockError);
    // On a connection just made: asks for the machine's description.
    void StartExchange();
    void OnFileBegun();
    void OnFilePiece(const char* data, qsizetype size);
    // Sends a request or data chunk whose reply the step frames, and arms the reply timer.
    bool SendAwaiting(const QByteArray& bytes, Step nextStep, quint16 code);
    void HandleReply();
    void HandleInfoReply();
    void HandleLoginReply();
    void HandleUploadReply();
    void HandleResultReply(const QString& okText, const QString& failText);
    void SendNextChunk();
    // Shows the transfer's percentage in the row (format "Sending %02d%%" or "Got %02d%%") when it
    // differs from the one shown last.
    void ShowProgress(const char* format);
    // Writes a piece of the file reply (none for an empty file); false when the job has ended.
    bool WriteDownload(const char* data, qsizetype size);
    void RunStep();
    void EndJob(int progressUnits);
    void FailJob(const QString& text, int progressUnits);
    // Closes the connection; forNext when the next one is adopted before control returns to the loop.
    void ReleaseSocket(bool forNext = false);

    CSessionRunner& runner;
    bool loginFailed = false;
    bool machineFailed = false; // the current machine's row has a failure status
    CMachineList queue;
    Operation operation = Operation::Poll;
    Step step = Step::Idle;
    quint16 restartParameter = 0;
    quint32 counter = 0;
    quint16 protocolLevel = 0;
    quint16 port = SessionProtocol::kPort;
    SessionTimeouts timeouts;
    QString password;
    QString sourcePath;
    CUploadSource upload;  // the file or image being uploaded
    bool endSent = false;  // the current upload's end marker has gone out
    QByteArray sendBuffer; // the data chunk being sent
    int shownPercent = -1; // the transfer percentage in the row, -1 for none
    QString commandText;
    bool hasCommandText = false;
    QString outputPath;
    QString backupFolder;
    qint64 bytesRemaining = 0;
    qint64 totalBytes = 0;
    std::unique_ptr<CSessionJob> job;

    CDownloadSink download; // the output file while a download is arriving
    quint16 lastRequest = 0;

    // The connection, its framing and time limits.
    CSessionTransport* transport = nullptr;
};
