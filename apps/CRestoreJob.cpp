/*
 * Drives one machine through a restore: upload the stored file, install it, stop the runtime, then
 * send the final request with the restore install type and options. The job then answers Done and
 * marks the machine as restarted. Only then do AfterRestart and Epilogue expect the stored
 * application and run the command's check. Any other step, or a session without a current machine,
 * abandons.
 */
#include "apps/CRestoreJob.h"

#include "apps/CInstallJob.h"
#include "apps/CInstallType.h"
#include "apps/CRestoreInstallPrompt.h"
#include "machines/CMachine.h"
#include "session/CSocketTovi.h"

#include <QDir>
#include <QFileInfo>

using namespace SessionProtocol;

uint64_t CRestoreJob::Options(uint32_t appSettingsFlags)
{
    return CRestoreInstallPrompt::RestoreOptions(appSettingsFlags);
}

int32_t CRestoreJob::InstallType(const CMachine& machine)
{
    // Example: fwMajor 5 gives Custom's code 8, and fwMajor 4 gives New Install's code 1.
    return machine.fwMajor >= 5 ? CInstallType::kCustomCode5 : CInstallType::kNewInstallCode;
}

CSessionJob::Answer CRestoreJob::OnStep(CSocketTovi& session, SessionStep step)
{
    const CMachine* machine = session.CurrentMachine();
    if (!machine)
        return Abandon;
    switch (step) {
    case SessionStep::LoginReply:
        // The flag is per machine, so it is cleared at each login before a new install starts.
        restarted = false;
        session.SetStatus(QStringLiteral("Sending App."));
        // The stored bytes themselves: the session reads the file as it sends it.
        if (!session.BeginUploadFile(session.SourcePath(), UploadKind::Application)) {
            session.SetFailureStatus(QStringLiteral("Can't read local file %1")
                                         .arg(QDir::toNativeSeparators(session.SourcePath())));
            return Abandon;
        }
        return Wait;
    case SessionStep::UploadReply:
        // The upload has finished, so the uploaded file is installed next.
        session.SendRequest(RuntimeControl, InstallUploaded, SessionStep::InstallReply);
        session.SetStatus(QStringLiteral("Installing App."));
        return Wait;
    case SessionStep::InstallReply:
        session.SendRequest(RuntimeControl, StopRuntime, SessionStep::StopReply);
        return Wait;
    case SessionStep::StopReply: {
        const CInstallJob::FinalRequest last =
            CInstallJob::LastRequest(*machine, InstallType(*machine), Options(settings.appSettingsFlags));
        // The final request is sent without awaiting a reply, and the job ends with Done straight
        // after sending it.
        session.SendRequest(RuntimeControl, last.parameter, SessionStep::Unawaited, last.payload);
        session.SetStatus(last.status);
        restarted = true;
        return Done;
    }
    default:
        return Abandon;
    }
}

CRestartExpectation CRestoreJob::AfterRestart(const CMachine&) const
{
    CRestartExpectation expectation;
    // Without the final request the default expectation is returned, asking for no particular
    // application.
    if (!restarted)
        return expectation;
    expectation.kind = CRestartExpectation::Application;
    expectation.appName = settings.appName;
    expectation.appVersion = settings.appVersion;
    return expectation;
}

std::unique_ptr<CJobEpilogue> CRestoreJob::Epilogue(const CMachine& machine)
{
    // Gives nullptr when the restart was not reached or no check was given, leaving the restart
    // proof alone.
    return restarted && settings.check ? settings.check(machine) : nullptr;
}

CSessionJob::JournalNames CRestoreJob::Journal() const
{
    JournalNames names;
    names.operation = QStringLiteral("restore");
    names.parameters.insert(QStringLiteral("backup"), settings.backupId);
    // Example: backupId 12 gives "backup #12".
    names.sentName = QStringLiteral("backup #%1").arg(settings.backupId);
    return names;
}
