/*
 * Runs the backup command: it asks for a target folder unless storedOnly is set, then hands the
 * selection to CRemoteSystemTarget::AskAndRun. Each machine's session is set up for a backup with
 * a CBackupJob, and all jobs share one CRunFileNames.
 */
#include "session/CBackupCommand.h"

#include "machines/CMachine.h"
#include "session/CRemoteSystemTarget.h"
#include "session/CRunFileNames.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionPrompt.h"
#include "session/CSocketTovi.h"

CommandOutcome CBackupCommand::Run(const CMachineList& selection, bool storedOnly)
{
    QString folder;
    // In stored-only mode the folder stays empty, which makes CBackupJob use a temporary folder.
    // Cancelling the prompt or choosing an empty folder ends the command.
    if (!storedOnly &&
        (!prompt.AskFolder(QStringLiteral("Get a Backup of the Running Application"), folder) ||
         folder.isEmpty()))
        return CommandOutcome::Cancelled;
    // One CRunFileNames serves every job of the run, so two machines that produce the same stem
    // get different file names.
    const auto names = std::make_shared<CRunFileNames>();
    return CRemoteSystemTarget::AskAndRun(
        prompt, launcher, selection, SessionOperation::Backup, [&](CSocketTovi& session) {
            session.SetOperation(SessionOperation::Backup);
            session.SetBackupFolder(folder);
            session.SetJob(std::make_unique<CBackupJob>(folder, clock, names));
        });
}
