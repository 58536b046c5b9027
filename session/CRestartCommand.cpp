/*
 * Restart runs over the distinct selection. It shows the Remote System dialog, then launches a
 * session configured for Restart with its restart parameter. When one machine is selected and its
 * field text was changed to an address, that address is restarted instead, through a record made
 * for this run.
 */
#include "session/CRestartCommand.h"

#include "machines/CMachine.h"
#include "session/CRemoteSystemTarget.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionPrompt.h"
#include "session/CSocketTovi.h"

#include <memory>

CommandOutcome CRestartCommand::Run(const CMachineList& selection)
{
    CMachineList machines = selection.Distinct();
    if (machines.isEmpty())
        return CommandOutcome::NothingToDo;
    const CRemoteSystemTarget shown = CRemoteSystemTarget::ForMachines(machines);
    CRemoteSystemRequest request;
    request.target = shown.text;
    // Fixed only with several machines, so a single machine's address stays editable even though
    // ForMachines would fix it.
    request.targetFixed = machines.size() > 1;
    CRemoteSystemTarget::Describe(request, SessionOperation::Restart, int(machines.size()), QString());
    CRemoteSystemAnswer answer;
    if (!prompt.AskRemoteSystem(request, answer))
        return CommandOutcome::Cancelled;

    // One machine: the address in the field when OK was pressed is the one restarted.
    std::unique_ptr<CMachine> typed;
    const QString target = answer.target.trimmed();
    // A blank or unchanged field keeps the selected machine.
    if (machines.size() == 1 && !target.isEmpty() && target != shown.text) {
        CIpAddress address;
        if (!address.FromText(target)) {
            prompt.ShowMessage(
                QStringLiteral("Restart"),
                QStringLiteral("\"%1\" is not an IP address (such as 198.18.1.7): nothing was restarted.")
                    .arg(target));
            // An invalid address ends the run as Cancelled, before any session starts.
            return CommandOutcome::Cancelled;
        }
        // typed owns the record that the list points to, and it lives until launcher.Run returns.
        typed = std::make_unique<CMachine>(address, false);
        machines = CMachineList{typed.get()};
    }
    const bool ok = launcher.Run(machines, answer.adminPassword, [](CSocketTovi& session) {
        session.SetOperation(SessionOperation::Restart);
        session.SetRestartParameter(SessionProtocol::RestartCommand);
    });
    return ok ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}
