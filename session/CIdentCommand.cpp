/*
 * Sends each selected machine the Identify document: machines found by broadcast discovery get it
 * through the broadcast callback, and the others get it through a password-protected session,
 * launched one machine at a time. The outcome sums up only the sessions, so a run where every
 * machine went by broadcast reports Broadcast.
 */
#include "session/CIdentCommand.h"

#include "machines/CMachine.h"
#include "session/CCommandDocuments.h"
#include "session/CCommandJob.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionPrompt.h"
#include "session/CSocketTovi.h"

CommandOutcome CIdentCommand::Run(const CMachineList& selection)
{
    if (selection.isEmpty())
        return CommandOutcome::NothingToDo;
    bool sentBySession = false;
    bool allOk = true;
    for (CMachine* machine : selection) {
        const QString document = CCommandDocuments::Identify(*machine);
        if (machine->seenByBroadcast) {
            if (broadcast)
                broadcast(document);
            continue;
        }
        QString password;
        if (!prompt.AskPassword(machine->address.ToText(), password))
            return sentBySession && !allOk ? CommandOutcome::Failed : CommandOutcome::Cancelled;
        sentBySession = true;
        // Run is placed before allOk in the && so that each later machine still gets its session
        // after an earlier one failed.
        allOk = launcher.Run(CMachineList{machine}, password, [&document](CSocketTovi& session) {
            session.SetOperation(SessionOperation::Command);
            session.SetJob(std::make_unique<CCommandJob>(kDoneText.toString()));
            session.SetCommandText(document);
        }) && allOk;
    }
    if (!sentBySession)
        return CommandOutcome::Broadcast;
    return allOk ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}
