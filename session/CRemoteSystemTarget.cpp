/*
 * Asks the operator which Remote System a command targets and with which admin password, then runs
 * the launcher over the result. ForMachines fills the dialog's target from the selection, Describe
 * adds the operation title and file name, and TypedMachine turns a typed address into a machine
 * only when nothing was selected. Both AskAndRun overloads go through Ask and map the launcher's
 * result to Succeeded or Failed.
 */
#include "session/CRemoteSystemTarget.h"

#include "machines/CMachine.h"
#include "machines/CMachineList.h"
#include "session/CRunDescription.h"
#include "session/CSessionPrompt.h"

#include <QFileInfo>

CRemoteSystemTarget CRemoteSystemTarget::ForMachines(const CMachineList& machines)
{
    // With nothing selected, a default-constructed target is returned for the operator to fill.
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
    // A typed target is used only with an empty selection and only when it parses as an address;
    // otherwise no machine is added.
    if (!machines.isEmpty() || !address.FromText(typed))
        return nullptr;
    return std::make_unique<CMachine>(address, false);
}

void CRemoteSystemTarget::Describe(CRemoteSystemRequest& request, SessionOperation operation, int machines,
                                   const QString& file)
{
    // With nothing selected the operator types one machine.
    request.operation = CRunDescription::Title(operation, qMax(machines, 1));
    request.file = file.isEmpty() ? QString() : QFileInfo(file).fileName();
}

bool CRemoteSystemTarget::Ask(CSessionPrompt& prompt, CMachineList& machines,
                              std::unique_ptr<CMachine>& typed, QString& adminPassword,
                              std::optional<SessionOperation> operation, const QString& file)
{
    const CRemoteSystemTarget shown = ForMachines(machines);
    CRemoteSystemRequest request;
    request.target = shown.text;
    request.targetFixed = shown.fixed;
    // Distinct() counts a machine listed twice only once in the title.
    if (operation)
        Describe(request, *operation, int(machines.Distinct().size()), file);
    CRemoteSystemAnswer answer;
    if (!prompt.AskRemoteSystem(request, answer))
        return false;
    typed = TypedMachine(machines, answer.target);
    // The list only points at the typed machine; the caller's unique_ptr owns it and must outlive
    // the run.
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
    // Holds the typed machine for the duration of launcher.Run, which reaches it through a raw
    // pointer in machines.
    std::unique_ptr<CMachine> typed;
    QString password;
    if (!Ask(prompt, machines, typed, password))
        return CommandOutcome::Cancelled;
    return launcher.Run(machines, password, configure) ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}

CommandOutcome CRemoteSystemTarget::AskAndRun(CSessionPrompt& prompt, CSessionLauncher& launcher,
                                              const CMachineList& selection, SessionOperation operation,
                                              const CSessionLauncher::Configure& configure,
                                              const QString& file)
{
    CMachineList machines = selection;
    std::unique_ptr<CMachine> typed;
    QString password;
    if (!Ask(prompt, machines, typed, password, operation, file))
        return CommandOutcome::Cancelled;
    return launcher.Run(machines, password, configure) ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}
