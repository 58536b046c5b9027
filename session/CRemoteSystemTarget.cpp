#include "session/CRemoteSystemTarget.h"

#include "machines/CMachine.h"
#include "machines/CMachineList.h"
#include "session/CSessionPrompt.h"

CRemoteSystemTarget CRemoteSystemTarget::ForMachines(const CMachineList& machines)
{
    if (machines.isEmpty())
        return {};
    if (machines.size() == 1)
        return {machines.first()->address.ToText(), true};
    return {kMultiple.toString(), true};
}

std::unique_ptr<CMachine> CRemoteSystemTarget::TypedMachine(const CMachineList& machines,
                                                            const QString& typed)
{
    CIpAddress address;
    if (!machines.isEmpty() || !address.FromText(typed))
        return nullptr;
    return std::make_unique<CMachine>(address, false);
}

bool CRemoteSystemTarget::Ask(CSessionPrompt& prompt, CMachineList& machines,
                              std::unique_ptr<CMachine>& typed, QString& adminPassword)
{
    const CRemoteSystemTarget shown = ForMachines(machines);
    CRemoteSystemRequest request;
    request.target = shown.text;
    request.targetFixed = shown.fixed;
    CRemoteSystemAnswer answer;
    if (!prompt.AskRemoteSystem(request, answer))
        return false;
    typed = TypedMachine(machines, answer.target);
    if (typed)
        machines.append(typed.get());
    adminPassword = answer.adminPassword;
    return true;
}

CommandOutcome CRemoteSystemTarget::AskAndRun(CSessionPrompt& prompt, CSessionLauncher& launcher,
                                              const CMachineList& selection,
                                              const CSessionLauncher::Configure& configure)
{
    CMachineList machines = selection;
    std::unique_ptr<CMachine> typed;
    QString password;
    if (!Ask(prompt, machines, typed, password))
        return CommandOutcome::Cancelled;
    return launcher.Run(machines, password, configure) ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}
