#include "sim/CSimSession.h"

#include "base/TextCodec.h"
#include "sim/CSimCommandHandler.h"
#include "sim/CSimMachine.h"
#include "sim/CSimSessionService.h"
#include "sim/SimSessionWire.h"

#include <QTcpSocket>

using namespace SimSessionWire;
using Fault = CSimMachine::SessionFault;

namespace {

// A client-supplied name for the log: ASCII up to its NUL, printable characters only, bounded.
QString LogName(const QByteArray& payload)
{
    QString name;
    for (char c : payload.left(64)) {
        if (c == '\0')
            break;
        name.append(c >= 0x20 && c < 0x7F ? QLatin1Char(c) : QLatin1Char('?'));
    }
    return name;
}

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
    default:
        return QStringLiteral("not served");
    }
}

} // namespace

CSimSession::CSimSession(QTcpSocket* socket, CSimMachine& machine, CSimSessionService& service, QString tag)
    : QObject(&service), socket(socket), machine(machine), service(service), tag(std::move(tag))
{
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A client that floods the machine waits in the kernel rather than in our memory.
    socket->setReadBufferSize(kMaxPayload * 4);
    connect(socket, &QTcpSocket::readyRead, this, &CSimSession::OnReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(&splitTimer, &QTimer::timeout, this, &CSimSession::SendNextByte);
    // Bytes that arrived with the connection are read at once.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &CSimSession::OnReadyRead, Qt::QueuedConnection);
}

void CSimSession::OnReadyRead()
{
    if (closing)
        return;
    reader.Feed(socket->readAll());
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
            if (closing)
                return;
            break;
        }
    }
}

void CSimSession::Handle(const SimRequest& request)
{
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
        GetFile(request, "get file");
        break;
    case kGetLog:
        GetFile(request, "get log");
        break;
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
    document.append('\0');
    const qsizetype length = kHeaderSize + document.size();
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
    const bool matches = request.payload.size() == kDigestSize && request.payload == machine.PasswordDigest();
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
    const QString name = QStringLiteral("runtime control %1 (%2)").arg(what).arg(RuntimeControlName(what));
    bool done = false;
    QString outcome;
    if (!loggedIn) {
        outcome = QStringLiteral("refused, not logged in");
    } else if (what == kStopRuntime) {
        done = !machine.sessionFaults.testFlag(Fault::RefuseStop);
        if (done)
            machine.runtimeRunning = false;
        outcome = done ? QStringLiteral("runtime stopped") : QStringLiteral("refused (fault)");
    } else if (what >= kRestartClearTotals && what <= kRestart) {
        done = !machine.sessionFaults.testFlag(Fault::RefuseRestart);
        if (done) {
            machine.runtimeRunning = true;
            ++machine.restarts;
        }
        outcome = done ? QStringLiteral("runtime restarted, restart count %1").arg(machine.restarts)
                       : QStringLiteral("refused (fault)");
    } else {
        outcome = QStringLiteral("refused");
    }
    Log(QStringLiteral("%1: %2").arg(name, outcome));
    Reply(request, done ? 1 : 0, kHeaderSize, 0);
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
        done = service.Commands().ApplyInSession(machine, FromUtf8(text));
    }
    Reply(request, done ? 1 : 0, kHeaderSize, 0);
}

void CSimSession::BeginUpload(const SimRequest& request)
{
    Log(QStringLiteral("begin upload %1: refused, %2")
            .arg(LogName(request.payload),
                 loggedIn ? QStringLiteral("not served here") : QStringLiteral("not logged in")));
    Reply(request, 1, kUploadRefused, loggedIn ? kErrorFileTypeUnsupported : kErrorIncorrectPassword);
}

void CSimSession::DataChunk(const SimRequest& request)
{
    Log(QStringLiteral("data chunk of %1 bytes: refused, no upload under way").arg(request.payload.size()));
    Reply(request, 1, kUploadRefused, kErrorFileTypeUnsupported);
}

void CSimSession::GetFile(const SimRequest& request, const char* what)
{
    HangUp(QStringLiteral("%1 %2: not served here").arg(QLatin1String(what), LogName(request.payload)));
}

void CSimSession::Reply(const SimRequest& request, uint16_t result, uint16_t third, uint16_t fourth,
                        const QByteArray& payload)
{
    if (machine.sessionFaults.testFlag(Fault::Mute))
        return;
    const uint16_t sequence = machine.sessionFaults.testFlag(Fault::WrongSequence)
                                  ? uint16_t(request.sequence + 1)
                                  : request.sequence;
    const QByteArray bytes = ReplyHeader(sequence, result, third, fourth) + payload;
    if (machine.sessionFaults.testFlag(Fault::Slow)) {
        QTimer::singleShot(service.SlowDelay(), this, [this, bytes] { Send(bytes); });
        return;
    }
    Send(bytes);
}

void CSimSession::Send(const QByteArray& bytes)
{
    if (closing)
        return;
    if (!machine.sessionFaults.testFlag(Fault::Split)) {
        socket->write(bytes);
        return;
    }
    splitQueue.append(bytes);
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
    socket->write(splitQueue.constData(), 1);
    socket->flush();
    splitQueue.remove(0, 1);
}

void CSimSession::HangUp(const QString& why)
{
    Log(QStringLiteral("%1; hanging up").arg(why));
    closing = true;
    splitTimer.stop();
    socket->abort();
    deleteLater();
}

void CSimSession::Log(const QString& line) const
{
    service.Log(QStringLiteral("%1: %2").arg(tag, line));
}
