/*
 * A text-entry dialog whose target comes from the machine list through CRemoteSystemTarget; on OK,
 * a machine named by the typed text joins that list.
 */
#include "session/gui/CDlgRemoteMachine.h"

#include "machines/CMachine.h"
#include "machines/CMachineList.h"
#include "session/CRemoteSystemTarget.h"
#include "ui/CGBCGPEdit.h"

CDlgRemoteMachine::CDlgRemoteMachine(const QString& title, const QString& label, int maxLength,
                                     CMachineList& machines, QWidget* parent)
    : CDlgTextEntry(title, label, maxLength, parent), machines(machines)
{
    const CRemoteSystemTarget shown = CRemoteSystemTarget::ForMachines(machines);
    SetTarget(shown.text);
    SetTargetFixed(shown.fixed);
}

CDlgRemoteMachine::~CDlgRemoteMachine() = default;

void CDlgRemoteMachine::accept()
{
    // The lookup runs only while typedMachine is empty, so a repeated accept appends no second
    // entry.
    if (!typedMachine) {
        typedMachine = CRemoteSystemTarget::TypedMachine(machines, TargetField()->Text());
        if (typedMachine)
            machines.append(typedMachine.get());
    }
    CDlgTextEntry::accept();
}
