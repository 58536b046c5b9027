/*
 * Runs the configure command for the first selected machine. It starts from the machine's current
 * settings and asks the user to edit them. It sends a Reconfigure document only when something
 * changed, by broadcast or through a session.
 */
#include "session/CConfigureCommand.h"

#include "machines/CMachine.h"
#include "session/CCommandDocuments.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionPrompt.h"
#include "session/CSocketTovi.h"

CommandOutcome CConfigureCommand::Run(const CMachineList& selection)
{
    // Only the first machine of the selection is configured.
    CMachine* machine = selection.isEmpty() ? nullptr : selection.first();
    if (!machine)
        return CommandOutcome::NothingToDo;
    CConfigureSettings settings = CConfigureSettings::FromMachine(*machine);
    if (!prompt.AskConfigure(settings))
        return CommandOutcome::Cancelled;
    // Unchanged settings send nothing.
    if (settings.SameAs(*machine))
        return CommandOutcome::NothingToDo;
    const QString document = CCommandDocuments::Reconfigure(*machine, settings);
    // A machine found by broadcast gets the document by broadcast, and its expected settings are
    // stored in `check`.
    if (machine->seenByBroadcast) {
        if (broadcast)
            broadcast(document);
        check.emplace(*machine, settings);
        return CommandOutcome::Broadcast;
    }
    const bool ok =
        launcher.Run(CMachineList{machine}, settings.adminPassword, [&document](CSocketTovi& session) {
            session.SetOperation(SessionOperation::Command);
            session.SetCommandText(document);
        });
    return ok ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}
