/*
 * Carries out one machine's I/O firmware update inside its session. On login it checks the machine
 * and the local file, refuses a zipped image for a machine with a board model, and starts the
 * upload. Once the upload is answered, it sends the upgrade request and marks the job started,
 * which AfterRestart uses to decide whether the machine is expected back.
 */
#include "session/CIoFirmwareJob.h"

#include "machines/CMachine.h"
#include "session/CSocketTovi.h"

#include <QFile>
#include <QFileInfo>

bool CIoFirmwareJob::IsZipped(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened, or is shorter than four bytes, reads as not zipped.
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\x03\x04", 4);
}

CSessionJob::Answer CIoFirmwareJob::OnStep(CSocketTovi& session, SessionStep step)
{
    switch (step) {
    case SessionStep::LoginReply: {
        const CMachine* machine = session.CurrentMachine();
        if (!machine)
            return Abandon;
        if (!QFileInfo(sourcePath).isFile()) {
            session.SetFailureStatus(QStringLiteral("Can't open local file"));
            return Abandon;
        }
        if (machine->boardModel != CMachine::BoardNone && IsZipped(sourcePath)) {
            const QString text = kZippedText.toString();
            if (showMessage)
                showMessage(text);
            session.SetFailureStatus(text);
            return Abandon;
        }
        if (!session.BeginUploadFile(sourcePath, UploadKind::IoFirmware)) {
            session.SetFailureStatus(QStringLiteral("Can't open local file"));
            return Abandon;
        }
        return Wait;
    }
    case SessionStep::UploadReply:
        // Sent as Unawaited, so the job ends at once with Done instead of waiting for a reply.
        session.SendRequest(SessionProtocol::RuntimeControl, SessionProtocol::StartIoUpgrade,
                            SessionStep::Unawaited);
        session.SetStatus(QStringLiteral("Ok. IO Upgrade Started."));
        started = true;
        return Done;
    default:
        return Abandon;
    }
}

CRestartExpectation CIoFirmwareJob::AfterRestart(const CMachine& machine) const
{
    CRestartExpectation expectation;
    if (started && !machine.ioFirmware.isEmpty())
        expectation.kind = CRestartExpectation::Back;
    return expectation;
}
