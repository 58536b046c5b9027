/*
 * Drives one device session per machine in the queue. ConnectNext opens a connection through
 * CSessionTransport, whose signals come back to OnConnected, OnFileBegun, OnFilePiece and
 * HandleReply. HandleReply dispatches on `step`, which each send sets first. Replies move a
 * machine through its description, then its login, then the job's own steps via RunStep. Uploads
 * and downloads loop on their chunk or piece replies with progress in the row. Each machine ends
 * through EndJob, which drops the queue head and calls ConnectNext again until the queue is empty
 * and `finished` is emitted.
 */
#include "session/CSocketTovi.h"

#include "base/TextCodec.h"
#include "machines/CMachine.h"
#include "platform/COutputFile.h"
#include "session/CCommandJob.h"
#include "session/CRestartJob.h"
#include "session/CSessionRunner.h"
#include "session/CSessionTransport.h"
#include "session/SessionLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <algorithm>
#include <cstring>
#include <utility>

using namespace SessionProtocol;

namespace {

// WSAENOTCONN: a connection reported made whose descriptor is gone.
constexpr int kNotConnected = 10057;
// WSAETIMEDOUT: the connection attempt took longer than its limit.
constexpr int kTimedOut = 10060;

// The login payload: the MD5 digest of the password's UTF-8 bytes as 32 lowercase hexadecimal
// characters. An empty password sends the digest of the empty text, as every other password does.
QByteArray LoginDigest(const QString& password)
{
    // The hex text is what goes out as the login payload: 32 bytes, with no terminating zero.
    return QCryptographicHash::hash(ToUtf8(password), QCryptographicHash::Md5).toHex();
}

// The length given to each QByteArray is one more than the word's letters, so the payload carries
// the text's terminating zero byte; e.g. "UPDATE" goes out as 7 bytes.
QByteArray UploadKindText(UploadKind kind)
{
    switch (kind) {
    case UploadKind::Update:
        return QByteArray("UPDATE", 7);
    case UploadKind::IoFirmware:
        return QByteArray("IOFIRMWARE", 11);
    case UploadKind::Application:
        return QByteArray("APPLICATION", 12);
    }
    // Reached only for a value outside the enumeration: the begin upload then has an empty
    // payload.
    return {};
}

int Percent(qint64 total, qint64 remaining)
{
    // A 0-byte file is wholly there at once.
    if (total <= 0)
        return 100;
    // Truncates toward zero: total 1000 with 255 remaining gives 74, and 100 is shown only once
    // remaining reaches 0.
    return int(double(total - remaining) * 100.0 / double(total));
}

} // namespace

// The transport is a child of this object, so Qt deletes it with the session; the four connections
// are the only way replies and connection results reach the session.
CSocketTovi::CSocketTovi(CSessionRunner& runner, QObject* parent) : QObject(parent), runner(runner)
{
    transport = new CSessionTransport(this);
    connect(transport, &CSessionTransport::connected, this, &CSocketTovi::OnConnected);
    connect(transport, &CSessionTransport::fileBegun, this, &CSocketTovi::OnFileBegun);
    connect(transport, &CSessionTransport::filePiece, this, &CSocketTovi::OnFilePiece);
    connect(transport, &CSessionTransport::replied, this, &CSocketTovi::HandleReply);
}

CSocketTovi::~CSocketTovi()
{
    // Discards a partly written download and closes an upload's file before the connection goes.
    ReleaseSocket();
}

void CSocketTovi::Enqueue(const CMachineList& machines)
{
    // Appends after the machines already queued; the head stays the current machine.
    queue.append(machines);
}

void CSocketTovi::SetOperation(Operation kind)
{
    // Any other kind leaves the current job in place, so SetJob may be called before or after
    // this.
    operation = kind;
    if (kind == Operation::Restart)
        job = std::make_unique<CRestartJob>();
    else if (kind == Operation::Command)
        job = std::make_unique<CCommandJob>();
}

void CSocketTovi::SetJob(std::unique_ptr<CSessionJob> newJob)
{
    job = std::move(newJob);
}

void CSocketTovi::SetCommandText(const QString& text)
{
    commandText = text;
    hasCommandText = true;
}

QString CSocketTovi::TakeCommandText()
{
    hasCommandText = false;
    // The stored text is left empty, and HasCommandText reports false from here on.
    return std::exchange(commandText, QString());
}

void CSocketTovi::SetStatus(const QString& text)
{
    // Resetting to -1 makes the next ShowProgress write its percentage even if it equals the one
    // shown before this text.
    shownPercent = -1; // a percentage after this text is shown again
    runner.SetStatus(CurrentMachine(), text);
}

void CSocketTovi::SetFailureStatus(const QString& text)
{
    // Marks the row as failed so RunStep does not overwrite this text with a plain "Failed".
    machineFailed = true;
    shownPercent = -1;
    runner.SetFailureStatus(CurrentMachine(), text);
}

QString CSocketTovi::ConnectionErrorText(int winsockError)
{
    switch (winsockError) {
    case 10014:
        return QStringLiteral("The lpSockAddrLen argument is incorrect.");
    case 10022:
        return QStringLiteral("The socket is already bound to an address.");
    case 10024:
        return QStringLiteral("No more file descriptors are available.");
    case 10038:
        return QStringLiteral("The descriptor is a file, not a socket.");
    case 10039:
        return QStringLiteral("A destination address is required.");
    case 10047:
        return QStringLiteral("Addresses in the specified family cannot be used with this socket.");
    case 10048:
        return QStringLiteral("The specified address is already in use.");
    case 10049:
        return QStringLiteral("The specified address is not available from the local machine.");
    case 10051:
        return QStringLiteral("The network cannot be reached from this host at this time.");
    case 10055:
        return QStringLiteral("No buffer space is available. The socket cannot be connected.");
    case 10056:
        return QStringLiteral("The socket is already connected.");
    case 10057:
        return QStringLiteral("The socket is not connected.");
    case 10060:
        return QStringLiteral("The attempt to connect timed out without establishing a connection.");
    case 10061:
        return QStringLiteral("The attempt to connect was forcefully rejected.");
    default:
        return QString();
    }
}

// Code 0 and any code above 4 both get a text; only the latter shows the number.
QString CSocketTovi::UploadErrorText(quint16 code)
{
    switch (code) {
    case 0:
        return QStringLiteral("Tovi refused connection. Bad Password?");
    case 1:
        return QStringLiteral("Incorrect password");
    case 2:
        return QStringLiteral("Invalid application type (runcode mismatch)");
    case 3:
        return QStringLiteral("Incompatible target (FRAM mismatch)");
    case 4:
        return QStringLiteral("File type unsupported");
    default:
        return QStringLiteral("Unknown error code : %1").arg(code);
    }
}

void CSocketTovi::ConnectNext(int progressUnits)
{
    if (progressUnits != 0)
        runner.AddProgress(progressUnits);
    // The read notifier stays armed for the next connection's descriptor, which usually has the closed
    // one's number; every way out below that adopts none disarms it.
    ReleaseSocket(true);
    // A machine whose attempt fails at once is removed here and the loop tries the next head, so a
    // run of such machines is handled without returning to the event loop.
    while (!queue.isEmpty()) {
        CMachine* machine = queue.first();
        machineFailed = false;
        // Written straight to the runner, so machineFailed cleared above stays false and
        // shownPercent is not reset.
        runner.SetStatus(machine, QStringLiteral("Connecting"));
        step = Step::Connecting;
        int error = 0;
        const CSessionTransport::Attempt attempt = transport->Connect(machine->address, port, error);
        if (attempt == CSessionTransport::Attempt::Waiting)
            return; // OnConnected follows
        if (attempt == CSessionTransport::Attempt::Open) {
            StartExchange();
            return;
        }
        // Failed at once: the row says why instead of keeping "Connecting".
        qCDebug(lcSession) << "connection to" << machine->address.ToText() << "failed at once:" << error;
        const QString failure = ConnectionFailureText(error, transport->LastErrno());
        machine->answerState = CMachine::AnswerWaiting;
        runner.AddProgress(2);
        runner.SetFailureStatus(machine, failure);
        queue.removeFirst();
    }
    // Reached only with an empty queue: the socket was closed for a next connection that will not
    // come, so the transport is told to settle.
    transport->Settle();
    step = Step::Finished;
    runner.CompleteProgress();
    emit finished();
}

QString CSocketTovi::ConnectionFailureText(int winsockError, int systemError)
{
    QString text = ConnectionErrorText(winsockError);
    // Example: 10061 takes the table's text; 12345 with a C library error of 0 gives "Connection
    // failed (error 12345)".
    if (text.isEmpty()) {
        text = systemError != 0 ? QString::fromLocal8Bit(std::strerror(systemError))
                                : QStringLiteral("Connection failed (error %1)").arg(winsockError);
    }
    return text;
}

void CSocketTovi::OnConnected(int winsockError)
{
    CMachine* machine = CurrentMachine();
    // Ignores a result arriving after the session moved on, e.g. once the queue emptied or a
    // timeout already failed the machine.
    if (!machine || step != Step::Connecting)
        return;
    if (winsockError != 0) {
        qCDebug(lcSession) << "connection to" << machine->address.ToText() << "failed:" << winsockError;
        machine->answerState = CMachine::AnswerWaiting;
        FailJob(ConnectionFailureText(winsockError, transport->LastErrno()), 2);
        return;
    }
    // A connection reported made can still be gone by the time it is taken; that case is shown
    // with the not-connected text.
    if (!transport->Open()) {
        machine->answerState = CMachine::AnswerWaiting;
        FailJob(ConnectionFailureText(kNotConnected, 0), 2);
        return;
    }
    StartExchange();
}

void CSocketTovi::StartExchange()
{
    runner.AddProgress(1);
    SendRequest(Info, 0, Step::InfoReply);
}

bool CSocketTovi::SendRequest(quint16 code, quint16 parameter, Step nextStep, const QByteArray& payload)
{
    // The 32-bit counter is cut to 16 bits for the header, so 65536 goes out as sequence 0.
    ++counter;
    lastRequest = code;
    // The length field has 16 bits: a longer request is not sent, and the reply timeout ends the job.
    if (payload.size() > 0xFFFF - kHeaderSize) {
        qCWarning(lcSession) << "request" << code << "of" << payload.size() << "bytes is too long to send";
        // The empty request still sets the step and arms the reply timer, so the job ends by
        // timeout instead of stalling.
        return SendAwaiting(QByteArray(), nextStep, code);
    }
    // The header's length field counts header and payload together, unlike a data chunk's.
    return SendAwaiting(Header(quint16(counter), code, quint16(payload.size() + kHeaderSize), parameter) +
                            payload,
                        nextStep, code);
}

bool CSocketTovi::SendAwaiting(const QByteArray& bytes, Step nextStep, quint16 code)
{
    // The step is set here so that HandleReply dispatches the coming reply on it.
    step = nextStep;
    return transport->SendAwaiting(bytes, nextStep, quint16(counter), code);
}

bool CSocketTovi::BeginUploadFile(const QString& path, UploadKind kind)
{
    // One descriptor serves the whole upload (CUploadSource).
    if (!upload.OpenFile(path))
        return false;
    endSent = false;
    shownPercent = -1;
    // The offset of each chunk is derived from these two: totalBytes minus bytesRemaining.
    totalBytes = bytesRemaining = upload.Size();
    SendRequest(BeginUpload, 0, Step::UploadReply, UploadKindText(kind));
    return true;
}

void CSocketTovi::BeginUploadImage(const QByteArray& image, UploadKind kind)
{
    upload.SetImage(image);
    endSent = false;
    shownPercent = -1;
    totalBytes = bytesRemaining = image.size();
    SendRequest(BeginUpload, 0, Step::UploadReply, UploadKindText(kind));
}

void CSocketTovi::BeginDownload(quint16 code, const QByteArray& payload, const QString& path)
{
    // Kept for OnFileBegun, which opens the sink at this path once the file reply begins.
    outputPath = path;
    SendRequest(code, 0, Step::FileReply, payload);
}

void CSocketTovi::CheckTimeout()
{
    // The return keeps a failed attempt from also being judged as an overdue reply in the same
    // tick.
    if (step == Step::Connecting && transport->AbandonOverdueAttempt(timeouts.connect)) {
        // Goes through OnConnected while the step is still Connecting, so the row shows the
        // timed-out text and 2 progress units are added.
        OnConnected(kTimedOut);
        return;
    }
    if (transport->ReplyOverdue(timeouts.reply)) {
        // Adds no progress units.
        FailJob(QStringLiteral("Timeout"), 0);
    }
}

int CSocketTovi::SlowestReplyMs() const
{
    return transport->SlowestReplyMs();
}

void CSocketTovi::Close()
{
    ReleaseSocket();
}

void CSocketTovi::ReleaseSocket(bool forNext)
{
    // Order matters only in that the files are settled before the transport can start the next
    // machine's connection.
    download.Discard();
    upload.Close();
    transport->Close(forNext);
}

void CSocketTovi::OnFileBegun()
{
    // The size comes from the file reply's header as the framer read it.
    totalBytes = bytesRemaining = transport->Framer().FileSize();
    download.Begin(outputPath);
    shownPercent = -1;
    // An empty file: the output file is still made.
    if (bytesRemaining == 0)
        WriteDownload(nullptr, 0);
}

void CSocketTovi::OnFilePiece(const char* data, qsizetype size)
{
    // Updated before the write so that the last piece arrives with the completion flag set.
    bytesRemaining = transport->Framer().FileRemaining();
    WriteDownload(data, size);
}

void CSocketTovi::HandleReply()
{
    switch (step) {
    case Step::InfoReply:
        HandleInfoReply();
        break;
    case Step::LoginReply:
        HandleLoginReply();
        break;
    case Step::UploadReply:
        HandleUploadReply();
        break;
    case Step::StopReply:
        HandleResultReply(QStringLiteral("Runtime stopped"), QStringLiteral("Couldn't stop runtime"));
        break;
    case Step::RestartReply:
        HandleResultReply(QStringLiteral("Restart Sent Successfully"), QStringLiteral("Restart Failed"));
        break;
    case Step::InstallReply:
        HandleResultReply(QStringLiteral("App Installed Successfully"), QStringLiteral("App Install Failed"));
        break;
    case Step::CommandReply:
        // A job's own nonempty failure text for this step takes the place of "Reconfigure Failed".
        HandleResultReply(QStringLiteral("Reconfigured"), job && !job->FailureText(step).isEmpty()
                                                              ? job->FailureText(step)
                                                              : QStringLiteral("Reconfigure Failed"));
        break;
    case Step::FileReply:
        // Receivers see the finished file before the job's next step runs.
        emit fileReceived();
        RunStep();
        break;
    // A reply arriving at any other step is dropped without advancing the session.
    default:
        break;
    }
}

void CSocketTovi::HandleInfoReply()
{
    CMachine* machine = CurrentMachine();
    QString error;
    // The reply is parsed into the machine's record; on rejection the error text from the parser
    // becomes the row's failure text.
    if (!ReadMachineDescription(transport->Framer().Reply(), *machine, error)) {
        qCDebug(lcSession) << "machine description rejected:" << error;
        FailJob(error, 2);
        return;
    }
    machine->answerState = CMachine::AnswerAnswered;
    SetStatus(QStringLiteral("Up"));
    // A poll ends with the description and never logs in.
    if (operation == Operation::Poll) {
        EndJob(1);
        return;
    }
    SendRequest(Login, 0, Step::LoginReply, LoginDigest(password));
}

void CSocketTovi::HandleLoginReply()
{
    switch (ReadLoginReply(transport->Framer().Reply(), protocolLevel)) {
    case LoginVerdict::Refused:
        // Kept across machines: LoginFailed stays true for the rest of the session.
        loginFailed = true;
        FailJob(QStringLiteral("Bad password"), 2);
        break;
    case LoginVerdict::TooOld:
        loginFailed = true;
        FailJob(QStringLiteral("Connection failed. Only v4+ firmware supported"), 2);
        break;
    case LoginVerdict::Accepted:
        RunStep();
        break;
    }
}

void CSocketTovi::HandleUploadReply()
{
    quint16 errorCode = 0;
    // endSent is passed so the reader can tell a reply to the end marker from one to a data chunk.
    const UploadVerdict verdict = ReadUploadReply(transport->Framer().Reply(), endSent, errorCode);
    if (verdict == UploadVerdict::SendNext) {
        SendNextChunk();
        return;
    }
    // Every verdict other than SendNext ends the transfer, so the file is released before the job
    // goes on or fails.
    upload.Close();
    if (verdict == UploadVerdict::Complete)
        RunStep();
    else if (verdict == UploadVerdict::Refused)
        FailJob(UploadErrorText(errorCode), 1);
    else
        FailJob(QStringLiteral("Upload not confirmed"), 1);
}

void CSocketTovi::HandleResultReply(const QString& okText, const QString& failText)
{
    if (IsAccepted(transport->Framer().Reply())) {
        SetStatus(okText);
        RunStep();
    } else {
        FailJob(failText, 1);
    }
}

void CSocketTovi::SendNextChunk()
{
    // Shown before this chunk goes out: with 1000 total and 1000 remaining the first chunk shows
    // 0%.
    ShowProgress("Sending %02d%%");
    const qint64 chunk = ChunkSize(CurrentMachine()->boardModel);
    const char* data = nullptr;
    qint64 size = 0;
    if (bytesRemaining <= 0) {
        // The end marker: a chunk without data. Whatever the device answers now ends the upload.
        upload.Close();
        endSent = true;
    } else {
        // Example: 2500 bytes with a chunk of 1024 go out as 1024, 1024 and 452, then the empty
        // end marker.
        size = std::min(bytesRemaining, chunk);
        switch (upload.Chunk(totalBytes - bytesRemaining, size, chunk, totalBytes, data)) {
        case CUploadSource::Status::Ok:
            break;
        case CUploadSource::Status::NotOpen:
            FailJob(QStringLiteral("Can't open local file"), 1);
            return;
        case CUploadSource::Status::FileChanged:
            FailJob(QStringLiteral("Local file changed during upload"), 1);
            return;
        case CUploadSource::Status::ReadError:
            FailJob(QStringLiteral("Data read error"), 1);
            return;
        }
    }
    // A data chunk's length field counts its data bytes only; header and data leave in one send call.
    ++counter;
    // The buffer is reused for every chunk; only its size changes.
    sendBuffer.resize(kHeaderSize + qsizetype(size));
    WriteHeader(sendBuffer.data(), quint16(counter), DataChunk, quint16(size), 0);
    if (size > 0)
        std::memcpy(sendBuffer.data() + kHeaderSize, data, size_t(size));
    // Subtracted only after a successful read, so a failed chunk leaves the count unchanged.
    bytesRemaining -= size;
    // Every chunk waits for its reply under the reply timer, so a device that stops answering times out.
    // The step stays UploadReply, and the last request code that of the begin upload.
    SendAwaiting(sendBuffer, Step::UploadReply, lastRequest);
}

void CSocketTovi::ShowProgress(const char* format)
{
    // The row changes only when the whole percentage does, not for every chunk or piece.
    const int percent = Percent(totalBytes, bytesRemaining);
    // shownPercent of -1 never equals a computed percentage (0 to 100), so after a reset the next
    // call always writes.
    if (percent == shownPercent)
        return;
    shownPercent = percent;
    runner.SetStatus(CurrentMachine(), QString::asprintf(format, percent));
}

bool CSocketTovi::WriteDownload(const char* data, qsizetype size)
{
    // The final flag is true when the framer reports no bytes left, which lets the sink complete
    // the file.
    if (!download.Write(data, size, bytesRemaining == 0)) {
        qCDebug(lcSession) << "cannot write" << outputPath << download.ErrorString();
        const QString refusal = COutputFile::Refusal(outputPath);
        // COutputFile's own reason for refusing the path is preferred; otherwise a generic text
        // with the path in native separators.
        FailJob(refusal.isEmpty()
                    ? QStringLiteral("Can't write local file %1").arg(QDir::toNativeSeparators(outputPath))
                    : refusal,
                1);
        return false;
    }
    ShowProgress("Got %02d%%");
    return true;
}

void CSocketTovi::RunStep()
{
    // A session with no job abandons the machine once it reaches its first job step.
    CSessionJob::Answer answer = job ? job->OnStep(*this, step) : CSessionJob::Abandon;
    // A job that waits must have a reply coming; a last request whose reply is not read ends the job.
    if (answer == CSessionJob::Wait && !transport->IsAwaiting())
        answer = step == Step::Unawaited ? CSessionJob::Done : CSessionJob::Abandon;
    if (answer == CSessionJob::Done) {
        EndJob(1);
    } else if (answer == CSessionJob::Abandon) {
        // The row must not keep a step text that reads like success ("Up", "Runtime stopped").
        if (!machineFailed)
            SetFailureStatus(QStringLiteral("Failed"));
        EndJob(2);
    }
}

void CSocketTovi::EndJob(int progressUnits)
{
    // OnEnd is skipped when the queue is already empty, so it is never given a machine that is not
    // there.
    if (job && CurrentMachine())
        job->OnEnd(*this);
    // Removing the head makes the next machine current before ConnectNext adds the progress and
    // connects.
    if (!queue.isEmpty())
        queue.removeFirst();
    ConnectNext(progressUnits);
}

void CSocketTovi::FailJob(const QString& text, int progressUnits)
{
    // Sets machineFailed before EndJob, so the job's OnEnd can see the failure.
    SetFailureStatus(text);
    EndJob(progressUnits);
}
