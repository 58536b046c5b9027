/*
 * Drives one machine's firmware session. At login it starts the upload, either of the board image
 * or of the file from disk. When the upload is acknowledged, it sends the restart without awaiting
 * a reply and reports Done. AfterRestart then tells the runner which release to look for, but only
 * once that restart was sent.
 */
#include "session/CFirmwareJob.h"

#include "machines/CMachine.h"
#include "session/CIntelHexReader.h"
#include "session/CSocketTovi.h"

CSessionJob::Answer CFirmwareJob::OnStep(CSocketTovi& session, SessionStep step)
{
    switch (step) {
    case SessionStep::LoginReply: {
        const CMachine* machine = session.CurrentMachine();
        if (!machine)
            return Abandon;
        if (machine->IsBoard()) {
            // With no image from the command, the HEX file is read here and kept in boardImage, so
            // it is not read again.
            if (!boardImage) {
                CIntelHexReader reader;
                if (!reader.ReadFile(sourcePath)) {
                    session.SetFailureStatus(reader.Error());
                    return Abandon;
                }
                boardImage = reader.Image();
            }
            session.BeginUploadImage(*boardImage, UploadKind::Update);
            return Wait;
        }
        // Controllers and RPI machines get the file from disk; a file that no longer opens ends
        // this machine with a failure text.
        if (!session.BeginUploadFile(sourcePath, UploadKind::Update)) {
            session.SetFailureStatus(QStringLiteral("Can't open local file"));
            return Abandon;
        }
        return Wait;
    }
    case SessionStep::UploadReply:
        // The device has the whole file. The reply to the restart is never read: the machine restarts.
        session.SendRequest(SessionProtocol::RuntimeControl, SessionProtocol::RestartAfterFirmware,
                            SessionStep::Unawaited);
        session.SetStatus(QStringLiteral("Ok. Restarted."));
        restarted = true;
        return Done;
    default:
        return Abandon;
    }
}

CRestartExpectation CFirmwareJob::AfterRestart(const CMachine&) const
{
    CRestartExpectation expectation;
    // Before the restart is sent, the default expectation asks for no proof.
    if (!restarted)
        return expectation;
    expectation.kind = CRestartExpectation::Firmware;
    // A name without the CPU_ or RPI_ release pattern, such as a board's HEX name, gives an
    // unknown release, which RunsOn never passes.
    expectation.firmware = CFirmwareRelease::FromFileName(sourcePath);
    return expectation;
}
