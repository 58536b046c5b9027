/*
 * Polls each selected machine in a session with no password and only the Poll operation set; an
 * empty selection does nothing.
 */
#include "session/CPollCommand.h"

#include "session/CSessionLauncher.h"
#include "session/CSocketTovi.h"

CommandOutcome CPollCommand::Run(const CMachineList& selection)
{
    if (selection.isEmpty())
        return CommandOutcome::NothingToDo;
    const bool ok = launcher.Run(selection, QString(),
                                 [](CSocketTovi& session) { session.SetOperation(SessionOperation::Poll); });
    return ok ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}
