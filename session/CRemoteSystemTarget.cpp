#include "session/CRemoteSystemTarget.h"

#include "machines/CMachine.h"
#include "machines/CMachineList.h"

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
