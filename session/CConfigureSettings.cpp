#include "session/CConfigureSettings.h"

#include "machines/CIpAddress.h"
#include "machines/CMachine.h"

namespace {

// Two address texts are equal only when both are given and both read as the same address; a text that
// does not read counts as 0.0.0.0.
bool SameAddress(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    CIpAddress first;
    CIpAddress second;
    first.FromText(a);
    second.FromText(b);
    return first == second;
}

} // namespace

CConfigureSettings CConfigureSettings::FromMachine(const CMachine& machine)
{
    CConfigureSettings settings;
    settings.dhcp = machine.dhcp[0];
    settings.ip1 = machine.ip[0];
    settings.ip2 = machine.ip[1];
    settings.netmask1 = machine.netmask[0];
    settings.netmask2 = machine.netmask[1];
    settings.gateway1 = machine.gateway;
    settings.comment = machine.comment;
    return settings;
}

bool CConfigureSettings::CanConfirm(bool dhcpChecked, quint32 ip1, quint32 ip2, const QString& adminPassword)
{
    return !adminPassword.isEmpty() && (dhcpChecked || (ip1 != 0 && ip1 != ip2));
}

bool CConfigureSettings::SameAs(const CMachine& machine) const
{
    return dhcp == machine.dhcp[0] && comment == machine.comment && SameAddress(ip1, machine.ip[0]) &&
           SameAddress(netmask1, machine.netmask[0]) && SameAddress(gateway1, machine.gateway) &&
           SameAddress(ip2, machine.ip[1]) && SameAddress(netmask2, machine.netmask[1]);
}
