#include "session/CRestartCommand.h"

#include "machines/CMachine.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionPrompt.h"
#include "session/CSocketTovi.h"

CommandOutcome CRestartCommand::Run(const CMachineList& selection)
{
    CMachine* machine = selection.isEmpty() ? nullptr : selection.first();
    if (!machine)
        return CommandOutcome::NothingToDo;
    CRemoteSystemRequest request;
    request.target = machine->address.ToText();
    CRemoteSystemAnswer answer;
    if (!prompt.AskRemoteSystem(request, answer))
        return CommandOutcome::Cancelled;
    // The target typed in the dialog is not used: the selected machine is restarted.
    const bool ok = launcher.Run(CMachineList{machine}, answer.adminPassword, [](CSocketTovi& session) {
        session.SetOperation(SessionOperation::Restart);
        session.SetRestartParameter(SessionProtocol::RestartCommand);
    });
    return ok ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}
