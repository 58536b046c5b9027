/*
 * Serves one TCP connection to a simulated machine. OnReadyRead feeds the socket's bytes to the
 * request reader, and Handle sends each whole request to one handler per request code. Those
 * handlers read and change the shared CSimMachine state: login, runtime state, pending uploads,
 * restarts and versions. Every answer goes through Reply or SendFile, which apply the machine's
 * session faults (silence, wrong sequence, delay, byte splitting) before Send writes to the
 * socket. HangUp is the one way a bad or refused request ends the session; it sets closing so that
 * no later step writes again.
 */
#include "sim/CSimSession.h"

#include "base/TextCodec.h"
#include "sim/CSimApplication.h"
#include "sim/CSimCommandHandler.h"
#include "sim/CSimDownload.h"
#include "sim/CSimFirmwareArchive.h"
#include "sim/CSimKernelLog.h"
#include "sim/CSimMachine.h"
#include "sim/CSimSessionService.h"
#include "sim/SimSessionWire.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTcpSocket>

using namespace SimSessionWire;
using Fault = CSimMachine::SessionFault;

namespace {

// A client-supplied name for the log: ASCII up to its NUL, printable characters only, bounded.
QString LogName(const QByteArray& payload)
{
    QString name;
    // Only the first 64 bytes are looked at, so a name without a NUL is cut there; a NUL at the
    // start gives an empty name.
    for (char c : payload.left(64)) {
        if (c == '\0')
            break;
        name.append(c >= 0x20 && c < 0x7F ? QLatin1Char(c) : QLatin1Char('?'));
    }
    return name;
}

// Gives only the log text for a runtime control parameter. What each parameter does is decided in
// RuntimeControl, which can refuse one that is named here.
QString RuntimeControlName(uint16_t parameter)
{
    switch (parameter) {
    case kStopRuntime:
        return QStringLiteral("stop runtime");
    case kRestartClearTotals:
        return QStringLiteral("restart, clear totals");
    case kRestartAfterFirmware:
        return QStringLiteral("restart after firmware");
    case kRestartPlain:
    case kRestart:
        return QStringLiteral("restart");
    case kInstallApplication:
        return QStringLiteral("install the application");
    case kStartIoUpgrade:
        return QStringLiteral("start the I/O upgrade");
    // Parameters 8, 9 and 10 have no named constant; RuntimeControl treats them as plain restarts.
    case 8:
    case 9:
    case 10:
        return QStringLiteral("restart with install type %1").arg(parameter);
    default:
        return QStringLiteral("not served");
    }
}

} // namespace

CSimSession::CSimSession(QTcpSocket* socket, CSimMachine& machine, CSimSessionService& service, QString tag)
    : QObject(&service), socket(socket), machine(machine), service(service), tag(std::move(tag))
{
    // With the socket as a child, it is deleted along with the session.
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A client that floods the machine waits in the kernel rather than in our memory.
    socket->setReadBufferSize(kMaxPayload * 4);
    connect(socket, &QTcpSocket::readyRead, this, &CSimSession::OnReadyRead);
    // A remote close deletes the session later, from the event loop, so no handler is left running
    // on a deleted object.
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // The timer drives byte-by-byte sending of replies while the split fault is on.
    connect(&splitTimer, &QTimer::timeout, this, &CSimSession::SendNextByte);
    // Bytes that arrived with the connection are read at once.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &CSimSession::OnReadyRead, Qt::QueuedConnection);
}

void CSimSession::OnReadyRead()
{
    // After HangUp, bytes still buffered or arriving are ignored, because the session is about to
    // be deleted.
    if (closing)
        return;
    reader.Feed(socket->readAll());
    // One read can hold several requests, so the loop goes on until the reader needs more bytes,
    // finds a malformed request, or a handler closed the session.
    for (;;) {
        SimRequest request;
        switch (reader.Next(request)) {
        case CSimRequestReader::Result::NeedMore:
            return;
        case CSimRequestReader::Result::Invalid:
            HangUp(reader.Error());
            return;
        case CSimRequestReader::Result::Request:
            Handle(request);
            // A handler that hung up has aborted the socket, so no further request of this read
            // may be served.
            if (closing)
                return;
            break;
        }
    }
}

void CSimSession::Handle(const SimRequest& request)
{
    // The hang-up fault ends the connection on any request, even one the machine would otherwise
    // answer.
    if (machine.sessionFaults.testFlag(Fault::HangUp)) {
        HangUp(QStringLiteral("request %1 (fault)").arg(request.code));
        return;
    }
    switch (request.code) {
    case kInfo:
        Info(request);
        break;
    case kLogin:
        Login(request);
        break;
    case kRuntimeControl:
        RuntimeControl(request);
        break;
    case kXmlCommand:
        Command(request);
        break;
    case kBeginUpload:
        BeginUpload(request);
        break;
    case kDataChunk:
        DataChunk(request);
        break;
    case kGetFile:
        GetFile(request);
        break;
    case kGetLog:
        GetLog(request);
        break;
    // An unknown code gets no refusal reply; the connection is closed.
    default:
        HangUp(QStringLiteral("unknown request %1").arg(request.code));
        break;
    }
}

void CSimSession::Info(const SimRequest& request)
{
    // The session's info document is the discovery reply's; a machine with a reply fault shows it here too.
    QByteArray document = machine.fault == CSimMachine::Fault::Silent ? ToUtf8(machine.ReplyText(false))
                                                                      : machine.ReplyDatagram(false);
    // The document goes out NUL-terminated, so its length includes that byte.
    document.append('\0');
    const qsizetype length = kHeaderSize + document.size();
    // The whole reply length travels in a 16-bit header field, so header plus document must be at
    // most 65535 bytes. For example, a 200-byte document plus its NUL gives kHeaderSize + 201.
    if (length > 0xFFFF) {
        HangUp(QStringLiteral("info request: the document does not fit a reply"));
        return;
    }
    Log(QStringLiteral("info request: %1 bytes").arg(length));
    Reply(request, 1, uint16_t(length), 0, document);
}

void CSimSession::Login(const SimRequest& request)
{
    const int level = machine.ReportedProtocolLevel();
    const bool refused = machine.sessionFaults.testFlag(Fault::BadLogin);
    // The digest must have the exact size and bytes. The payload is compared but never logged.
    const bool matches = request.payload.size() == kDigestSize && request.payload == machine.PasswordDigest();
    // Each login request sets loggedIn again, so a failed login after a good one logs the session
    // out.
    loggedIn = !refused && matches;
    Log(QStringLiteral("login: %1, protocol level %2")
            .arg(refused   ? QStringLiteral("refused (fault)")
                 : matches ? QStringLiteral("accepted")
                           : QStringLiteral("refused, wrong password"))
            .arg(level));
    // From level 7 on the reply carries 37 more bytes after its header.
    const QByteArray tail(level >= kLongLoginLevel ? kLongLoginReplySize - kHeaderSize : 0, '\0');
    Reply(request, loggedIn ? 1 : 0, uint16_t(level), 0, tail);
}

void CSimSession::RuntimeControl(const SimRequest& request)
{
    const uint16_t what = request.parameter;
    // The parameter and payload are logged whole, so that tests can check the install options sent.
    QString name = QStringLiteral("runtime control %1 (%2)").arg(what).arg(RuntimeControlName(what));
    if (!request.payload.isEmpty())
        name += QStringLiteral(", payload %1").arg(QLatin1String(request.payload.left(64).toHex()));
    bool done = false;
    QString outcome;
    if (!loggedIn) {
        outcome = QStringLiteral("refused, not logged in");
    } else {
        // These are recorded before the switch, so even refused or unknown parameters from a
        // logged-in client can be checked afterwards.
        machine.lastRuntimeParameter = what;
        machine.lastRuntimePayload = request.payload;
        switch (what) {
        case kStopRuntime:
            // Stopping clears runtimeRunning; the restart cases set it again.
            done = !machine.sessionFaults.testFlag(Fault::RefuseStop);
            if (done)
                machine.runtimeRunning = false;
            outcome = done ? QStringLiteral("runtime stopped") : QStringLiteral("refused (fault)");
            break;
        case kRestartAfterFirmware:
            done = RestartAfterFirmware(outcome);
            break;
        case kInstallApplication:
            done = InstallApplication(outcome);
            break;
        case kStartIoUpgrade:
            done = StartIoUpgrade(outcome);
            break;
        case kRestartClearTotals:
        case kRestartPlain:
        case kRestart:
        case 8:
        case 9:
        case 10:
            // All of these count as plain restarts. Only the restart after a firmware upload also
            // applies a pending version.
            done = !machine.sessionFaults.testFlag(Fault::RefuseRestart);
            if (done) {
                machine.runtimeRunning = true;
                ++machine.restarts;
            }
            // The restart count is the machine's own, so it goes on across connections. For
            // example, a second restart shows "restart count 2".
            outcome = done ? QStringLiteral("runtime restarted, restart count %1%2")
                                 .arg(machine.restarts)
                                 .arg(GoAwayIfEveryRestart())
                           : QStringLiteral("refused (fault)");
            break;
        default:
            outcome = QStringLiteral("refused");
            break;
        }
    }
    Log(QStringLiteral("%1: %2").arg(name, outcome));
    // The third header field carries the reply length, which is just the header here.
    Reply(request, done ? 1 : 0, kHeaderSize, 0);
}

bool CSimSession::RestartAfterFirmware(QString& outcome)
{
    if (machine.sessionFaults.testFlag(Fault::RefuseRestart)) {
        outcome = QStringLiteral("refused (fault)");
        return false;
    }
    const QString before = machine.version;
    // The version changes only if an update with a named release is pending and the keep-version
    // fault is off. For example, version "1.0" with "1.1" pending becomes "1.1", and the outcome
    // ends "firmware 1.1, was 1.0".
    if (machine.firmwarePending && !machine.pendingVersion.isEmpty() &&
        !machine.sessionFaults.testFlag(Fault::KeepVersion))
        machine.version = machine.pendingVersion;
    // The pending state is cleared even when the version was kept, so a second restart does not
    // apply it.
    machine.firmwarePending = false;
    machine.pendingVersion.clear();
    machine.runtimeRunning = true;
    ++machine.restarts;
    outcome = QStringLiteral("restarting (%1), firmware %2%3")
                  .arg(GoAway(), machine.version,
                       machine.version == before ? QStringLiteral(" (unchanged)")
                                                 : QStringLiteral(", was %1").arg(before));
    return true;
}

QString CSimSession::GoAway()
{
    // The machine is away while it restarts; a stay-down fault keeps it away.
    if (machine.sessionFaults.testFlag(Fault::StayDown)) {
        // A deadline that never expires keeps the machine away until something else resets
        // restartDone.
        machine.restartDone = QDeadlineTimer(QDeadlineTimer::Forever);
        return QStringLiteral("not coming back (fault)");
    }
    // With the default delay of 2000 ms, the outcome reads "back in 2000 ms".
    machine.restartDone = QDeadlineTimer(service.RestartDelay());
    return QStringLiteral("back in %1 ms").arg(service.RestartDelay());
}

QString CSimSession::GoAwayIfEveryRestart()
{
    return service.EveryRestartAway() ? QStringLiteral(", restarting (%1)").arg(GoAway()) : QString();
}

bool CSimSession::InstallApplication(QString& outcome)
{
    // The upload path is looked up before the pending flag is checked. An empty path means the
    // store folder could not be made.
    const QString uploaded =
        service.Store().FilePath(machine, CSimUpload::KindName(CSimUpload::Kind::Application));
    CSimApplication::Identity identity;
    // Both an upload-complete event and a stored file are needed; the flag is set only by
    // UploadComplete.
    if (!machine.applicationPending || uploaded.isEmpty()) {
        outcome = QStringLiteral("refused, no application uploaded");
        return false;
    }
    if (!CSimApplication::ReadIdentity(uploaded, identity)) {
        outcome = QStringLiteral("refused, the upload is no application file");
        return false;
    }
    const QString current = service.Store().FilePath(machine, QStringLiteral("zlrt.zlk"));
    // QFile::copy will not overwrite an existing file, so the installed application is removed
    // first. If the copy fails, the machine has no installed file until CurrentApplication makes
    // one again.
    QFile::remove(current);
    if (!QFile::copy(uploaded, current)) {
        outcome = QStringLiteral("refused, cannot store the application");
        return false;
    }
    machine.applicationPending = false;
    machine.config = identity.name;
    machine.appGuid = identity.identifier;
    machine.appVersion = identity.version;
    // An application that names no dataset keeps the machine's current setup, and the outcome
    // shows whichever setup is in force.
    if (!identity.dataset.isEmpty())
        machine.setup = identity.dataset;
    ++machine.installs;
    outcome = QStringLiteral("installed %1, identifier %2, version %3, dataset %4")
                  .arg(identity.name, identity.identifier, identity.version, machine.setup);
    return true;
}

bool CSimSession::StartIoUpgrade(QString& outcome)
{
    // Each image uploaded allows exactly one upgrade start. No fault refuses this control.
    if (!machine.ioFirmwarePending) {
        outcome = QStringLiteral("refused, no I/O image uploaded");
        return false;
    }
    machine.ioFirmwarePending = false;
    ++machine.ioUpgrades;
    outcome = QStringLiteral("I/O upgrade %1 started%2").arg(machine.ioUpgrades).arg(GoAwayIfEveryRestart());
    return true;
}

void CSimSession::Command(const SimRequest& request)
{
    bool done = false;
    if (!loggedIn) {
        Log(QStringLiteral("XML command: refused, not logged in"));
    } else {
        // The text ends at its NUL, or with the payload when there is none.
        const qsizetype end = request.payload.indexOf('\0');
        const QByteArray text = end < 0 ? request.payload : request.payload.left(end);
        Log(QStringLiteral("XML command: %1 bytes").arg(text.size()));
        // The result of applying the command is the reply's result field. A command that cannot be
        // applied still gets a normal reply with result 0.
        done = service.Commands().ApplyInSession(machine, FromUtf8(text));
    }
    // Result 0 covers both not logged in and a failed command.
    Reply(request, done ? 1 : 0, kHeaderSize, 0);
}

void CSimSession::BeginUpload(const SimRequest& request)
{
    CSimUpload::Kind kind;
    if (!loggedIn) {
        RefuseUpload(request, kErrorIncorrectPassword, QStringLiteral("not logged in"));
        return;
    }
    if (!CSimUpload::KindFromPayload(request.payload, kind)) {
        RefuseUpload(request, kErrorFileTypeUnsupported,
                     QStringLiteral("unknown kind %1").arg(LogName(request.payload)));
        return;
    }
    // A non-negative uploadError is a configured refusal code. It also drops any upload already
    // under way, so later data chunks find none.
    if (machine.uploadError >= 0) {
        upload.Abort();
        RefuseUpload(request, uint16_t(machine.uploadError),
                     QStringLiteral("%1 (fault)").arg(CSimUpload::KindName(kind)));
        return;
    }
    QString error;
    const QString target = service.Store().FilePath(machine, CSimUpload::KindName(kind));
    // An empty target means there was no store folder. Begin may also refuse and fill error
    // itself; MaxUpload bounds the size it accepts.
    if (target.isEmpty() || !upload.Begin(kind, target, service.MaxUpload(), error)) {
        RefuseUpload(request, kErrorFileTypeUnsupported,
                     error.isEmpty() ? QStringLiteral("no store folder") : error);
        return;
    }
    Log(QStringLiteral("begin upload %1: accepted").arg(CSimUpload::KindName(kind)));
    // kUploadMore in the third field asks the client for the first data chunk.
    Reply(request, 1, kUploadMore, 0);
}

void CSimSession::DataChunk(const SimRequest& request)
{
    if (!upload.Active()) {
        RefuseUpload(
            request, kErrorFileTypeUnsupported,
            QStringLiteral("data chunk of %1 bytes, no upload under way").arg(request.payload.size()));
        return;
    }
    switch (upload.Append(request.payload)) {
    case CSimUpload::Result::Refused:
        RefuseUpload(request, kErrorFileTypeUnsupported, upload.Error());
        return;
    case CSimUpload::Result::Complete:
        UploadComplete(request);
        return;
    case CSimUpload::Result::More:
        break;
    }
    // The mute-upload fault lets exactly two chunks be answered. The third and all later replies
    // of this connection, file replies included, are then dropped through silenced.
    if (machine.sessionFaults.testFlag(Fault::MuteUpload) && upload.Chunks() == 2) {
        Log(QStringLiteral("upload %1: %2 bytes in; no more replies (fault)")
                .arg(CSimUpload::KindName(upload.GetKind()))
                .arg(upload.Received()));
        // Setting silenced skips this chunk's reply, which is what makes the reply count stop at
        // two.
        silenced = true;
        return;
    }
    Reply(request, 1, kUploadMore, 0);
}

void CSimSession::RefuseUpload(const SimRequest& request, uint16_t code, const QString& why)
{
    Log(QStringLiteral("upload refused with error code %1: %2").arg(code).arg(why));
    // A refusal still has result 1; kUploadRefused in the third field and the code in the fourth
    // tell the client why.
    Reply(request, 1, kUploadRefused, code);
}

void CSimSession::UploadComplete(const SimRequest& request)
{
    const CSimUpload::Kind kind = upload.GetKind();
    const QString name = CSimUpload::KindName(kind);
    switch (kind) {
    case CSimUpload::Kind::Update: {
        QString version;
        // Only the update kind is read as an archive. The board and current version are passed in
        // so the reader can judge whether the release fits this machine.
        switch (CSimFirmwareArchive::Read(upload.Target(), machine.board, machine.version, version)) {
        case CSimFirmwareArchive::Result::WrongKind:
            QFile::remove(upload.Target());
            RefuseUpload(request, kErrorIncompatibleTarget,
                         QStringLiteral("%1: a release for another kind of machine").arg(name));
            return;
        case CSimFirmwareArchive::Result::NoVersion:
            // With no named release, pendingVersion stays empty, so RestartAfterFirmware keeps the
            // current version.
            version.clear();
            break;
        case CSimFirmwareArchive::Result::Version:
            break;
        }
        // A newer update replaces any version still pending from an earlier one.
        machine.firmwarePending = true;
        machine.pendingVersion = version;
        Log(QStringLiteral("upload %1 complete: %2 bytes, %3")
                .arg(name)
                .arg(upload.Received())
                .arg(version.isEmpty() ? QStringLiteral("no release named inside")
                                       : QStringLiteral("release %1").arg(version)));
        break;
    }
    case CSimUpload::Kind::IoFirmware:
        machine.ioFirmwarePending = true;
        Log(QStringLiteral("upload %1 complete: %2 bytes").arg(name).arg(upload.Received()));
        break;
    case CSimUpload::Kind::Application:
        machine.applicationPending = true;
        Log(QStringLiteral("upload %1 complete: %2 bytes").arg(name).arg(upload.Received()));
        break;
    }
    Reply(request, 1, kUploadComplete, 0);
}

void CSimSession::GetFile(const SimRequest& request)
{
    if (!loggedIn) {
        HangUp(QStringLiteral("get file: not logged in"));
        return;
    }
    // The path ends at its NUL; no payload asks for the application the machine runs.
    const qsizetype end = request.payload.indexOf('\0');
    const QByteArray path = end < 0 ? request.payload : request.payload.left(end);
    // Only the running application can be fetched; any other path closes the connection, because a
    // file reply has no refusal form.
    if (!path.isEmpty() && path != "target/zlrt.zlk") {
        HangUp(QStringLiteral("get file %1: no such file").arg(LogName(request.payload)));
        return;
    }
    QString error;
    const QString file = service.CurrentApplication(machine, error);
    // CurrentApplication fills error whenever it returns an empty path, so the hang-up reason is
    // never blank.
    if (file.isEmpty()) {
        HangUp(QStringLiteral("get file: %1").arg(error));
        return;
    }
    SendFile(request, file,
             path.isEmpty() ? QStringLiteral("get file (current application)")
                            : QStringLiteral("get file target/zlrt.zlk"));
}

void CSimSession::GetLog(const SimRequest& request)
{
    if (!loggedIn) {
        HangUp(QStringLiteral("get log: not logged in"));
        return;
    }
    const qsizetype end = request.payload.indexOf('\0');
    if ((end < 0 ? request.payload : request.payload.left(end)) != "SYSLOG") {
        HangUp(QStringLiteral("get log %1: no such log").arg(LogName(request.payload)));
        return;
    }
    // The log served is kept in the store, so that what arrived can be compared with it. It replaces the
    // last one in one step: a download of it still under way keeps reading the old file.
    const QString path = service.Store().FilePath(machine, QStringLiteral("SYSLOG"));
    // QSaveFile writes to a temporary file and renames it on commit, which gives the one-step
    // replacement described above.
    QSaveFile file(path);
    const QByteArray text = CSimKernelLog::Text(machine, service.KernelLogSize());
    // A short write or a failed commit leaves the previous log file in place.
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(text) != text.size() ||
        !file.commit()) {
        HangUp(QStringLiteral("get log SYSLOG: cannot write %1").arg(path));
        return;
    }
    SendFile(request, path, QStringLiteral("get log SYSLOG"));
}

void CSimSession::SendFile(const SimRequest& request, const QString& path, const QString& what)
{
    const qint64 size = QFileInfo(path).size();
    // The file reply header carries the size as a 32-bit value, so a file larger than 4294967295
    // bytes cannot be described.
    if (size > qint64(UINT32_MAX)) {
        HangUp(QStringLiteral("%1: %2 bytes do not fit a file reply").arg(what).arg(size));
        return;
    }
    CSimDownload::Options options;
    QString how;
    // Only one cut applies: if both faults are set, mute wins over hang-up.
    if (machine.sessionFaults.testFlag(Fault::MuteDownload)) {
        options.cut = CSimDownload::Options::Cut::Mute;
        how = QStringLiteral(", silent after half (fault)");
    } else if (machine.sessionFaults.testFlag(Fault::HangUpDownload)) {
        options.cut = CSimDownload::Options::Cut::HangUp;
        how = QStringLiteral(", hanging up after half (fault)");
    }
    // Trickling combines with either cut. A configured piece size of 0 or less becomes 1 byte.
    if (machine.sessionFaults.testFlag(Fault::Trickle)) {
        options.pieceBytes = qMax(1, service.TrickleBytes());
        options.pauseMs = service.TrickleInterval();
        how += QStringLiteral(", in pieces of %1 bytes every %2 ms")
                   .arg(options.pieceBytes)
                   .arg(options.pauseMs);
    }
    Log(QStringLiteral("%1: %2 bytes%3").arg(what).arg(size).arg(how));
    // The request is logged even when the mute fault or an earlier silencing drops the reply, so
    // tests can still see it arrived.
    if (machine.sessionFaults.testFlag(Fault::Mute) || silenced)
        return;
    // The wrong-sequence fault shifts the number by one, wrapping in 16 bits, so sequence 65535 is
    // answered as 0.
    const uint16_t sequence = machine.sessionFaults.testFlag(Fault::WrongSequence)
                                  ? uint16_t(request.sequence + 1)
                                  : request.sequence;
    // One download object is made per session and reused for each file request on this connection.
    if (!download) {
        download = new CSimDownload(socket, this);
        // disconnectFromHost, unlike abort, first writes what is already queued, so the half of
        // the file sent so far reaches the client.
        connect(download, &CSimDownload::hangUp, this, [this] {
            Log(QStringLiteral("download cut half way; hanging up (fault)"));
            closing = true;
            socket->disconnectFromHost();
        });
    }
    const QByteArray header = FileReplyHeader(sequence, uint32_t(size));
    if (const int delay = ReplyDelay(); delay > 0) {
        QTimer::singleShot(delay, this, [this, header, path, size, options] {
            // A hang-up during the delay must stop the late start. The timer is tied to this
            // session, so it does not fire once the session is deleted.
            if (!closing)
                download->Start(header, path, size, options);
        });
        return;
    }
    download->Start(header, path, size, options);
}

void CSimSession::Reply(const SimRequest& request, uint16_t result, uint16_t third, uint16_t fourth,
                        const QByteArray& payload)
{
    // Replies are dropped whole but the request's side effects stay, so the machine's state
    // changes without the client hearing about it.
    if (machine.sessionFaults.testFlag(Fault::Mute) || silenced)
        return;
    // Same shifted-sequence rule as for file replies.
    const uint16_t sequence = machine.sessionFaults.testFlag(Fault::WrongSequence)
                                  ? uint16_t(request.sequence + 1)
                                  : request.sequence;
    const QByteArray bytes = ReplyHeader(sequence, result, third, fourth) + payload;
    if (const int delay = ReplyDelay(); delay > 0) {
        QTimer::singleShot(delay, this, [this, bytes] { Send(bytes); });
        return;
    }
    Send(bytes);
}

int CSimSession::ReplyDelay() const
{
    // A negative latency counts as 0. For example, a latency of 50 ms with the slow fault and the
    // default slow delay of 3000 ms gives 3050 ms.
    return qMax(0, machine.latencyMs) +
           (machine.sessionFaults.testFlag(Fault::Slow) ? service.SlowDelay() : 0);
}

void CSimSession::Send(const QByteArray& bytes)
{
    if (closing)
        return;
    // Whether to split is checked when the reply is sent, not when it was queued, so a delayed
    // reply follows the fault as it stands then.
    if (!machine.sessionFaults.testFlag(Fault::Split)) {
        socket->write(bytes);
        return;
    }
    splitQueue.append(bytes);
    // The first byte goes out at once, then one byte per timer tick. For example, a 3-byte reply
    // takes two ticks, and a third tick finds the queue empty and stops the timer. Replies queued
    // while the timer runs are appended, so their order is kept.
    if (!splitTimer.isActive()) {
        SendNextByte();
        splitTimer.start(service.SplitInterval());
    }
}

void CSimSession::SendNextByte()
{
    if (splitQueue.isEmpty() || closing) {
        splitTimer.stop();
        return;
    }
    // Flushing each byte asks the socket to write it at once, so the client sees it as a separate
    // segment rather than merged with the next.
    socket->write(splitQueue.constData(), 1);
    socket->flush();
    splitQueue.remove(0, 1);
}

void CSimSession::HangUp(const QString& why)
{
    Log(QStringLiteral("%1; hanging up").arg(why));
    closing = true;
    splitTimer.stop();
    // abort drops any queued output and closes at once; deleteLater lets the current handler
    // finish before the session goes.
    socket->abort();
    deleteLater();
}

void CSimSession::Log(const QString& line) const
{
    // The tag, made of the called address and connection number, starts every line, so the lines
    // of concurrent sessions can be told apart.
    service.Log(QStringLiteral("%1: %2").arg(tag, line));
}
