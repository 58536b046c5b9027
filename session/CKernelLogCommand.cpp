/*
 * Runs Get Kernel Log. It asks where to save, then hands the selection to CRemoteSystemTarget,
 * whose per-machine configure step gives each session a CKernelLogJob that writes to that path.
 */
#include "session/CKernelLogCommand.h"
#include "platform/CRecentFolder.h"

#include "machines/CMachine.h"
#include "session/CKernelLogJob.h"
#include "session/CRemoteSystemTarget.h"
#include "session/CRunFileNames.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionPrompt.h"
#include "session/CSocketTovi.h"

CFileRequest CKernelLogCommand::SaveRequest(bool perMachine)
{
    CFileRequest request;
    request.caption = perMachine
                          ? QStringLiteral("Get Kernel Log (each machine's log is saved under this name "
                                           "with _ and its system ID before the extension)")
                          : QStringLiteral("Get Kernel Log");
    request.filters = {QStringLiteral("log Files (*.log)"), QStringLiteral("All Files (*.*)")};
    request.kind = CRecentFolder::kExports;
    request.defaultSuffix = QStringLiteral("log");
    request.confirmOverwrite = true;
    return request;
}

CommandOutcome CKernelLogCommand::Run(const CMachineList& selection)
{
    // This is decided from the selection alone. With nothing selected the operator types one
    // machine, and a single machine writes straight to the chosen file.
    const bool perMachine = selection.size() > 1;
    QString path;
    if (!prompt.AskSaveFile(SaveRequest(perMachine), path) || path.isEmpty())
        return CommandOutcome::Cancelled;
    // One name registry serves the whole run and is shared by every job, so two machines that map
    // to the same file name still get distinct files.
    const auto names = std::make_shared<CRunFileNames>();
    return CRemoteSystemTarget::AskAndRun(
        prompt, launcher, selection, SessionOperation::KernelLog, [&](CSocketTovi& session) {
            session.SetOperation(SessionOperation::KernelLog);
            session.SetOutputPath(path);
            session.SetJob(std::make_unique<CKernelLogJob>(path, perMachine, names));
        });
}
