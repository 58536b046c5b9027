#include "session/CBackupCommand.h"

#include "machines/CMachine.h"
#include "session/CRemoteSystemTarget.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionPrompt.h"
#include "session/CSocketTovi.h"

CommandOutcome CBackupCommand::Run(const CMachineList& selection)
{
    QString folder;
    if (!prompt.AskFolder(QStringLiteral("Get a Backup of the Running Application"), folder) ||
        folder.isEmpty())
        return CommandOutcome::Cancelled;
    CMachineList machines = selection;
    std::unique_ptr<CMachine> typed;
    QString password;
    if (!CRemoteSystemTarget::Ask(prompt, machines, typed, password))
        return CommandOutcome::Cancelled;
    const bool ok = launcher.Run(machines, password, [&](CSocketTovi& session) {
        session.SetOperation(SessionOperation::Backup);
        session.SetBackupFolder(folder);
        session.SetJob(std::make_unique<CBackupJob>(folder, clock));
    });
    return ok ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}
