/*
 * Keeps the settings sent in a broadcast Reconfigure, minus the admin password, along with a
 * display name for the machine, and later compares them with the machine's fresh record.
 */
#include "session/CReconfigureCheck.h"

#include "machines/CMachine.h"

CReconfigureCheck::CReconfigureCheck(const CMachine& machine, const CConfigureSettings& settings)
    : systemId(machine.systemId), port(machine.port), sent(settings)
{
    // The password is dropped before storing, so the copy kept for comparison holds none.
    sent.adminPassword.clear();
    const QString address = machine.address.ToText();
    name = machine.hostName.isEmpty() ? address : QStringLiteral("%1 (%2)").arg(machine.hostName, address);
}

bool CReconfigureCheck::Confirmed(const CMachine* found) const
{
    return found && sent.SameAs(*found);
}

QString CReconfigureCheck::Text(const CMachine* found) const
{
    if (Confirmed(found))
        return QStringLiteral("%1 shows the new settings.").arg(name);
    if (!found)
        return QStringLiteral("%1 did not answer after the reconfigure: not confirmed: check the password.")
            .arg(name);
    return QStringLiteral("%1 does not show the new settings: not confirmed: check the password.").arg(name);
}
