/*
 * Answers the session prompts without a dialog. Passwords come from the shared CPasswordSource,
 * and the Configure Machine settings are the command-line values laid over the machine's current
 * ones, normalised, then checked by the dialog's own confirm rule.
 */
#include "cli/CTerminalPrompt.h"

#include "cli/CPasswordSource.h"
#include "machines/CIpAddress.h"

namespace {

// The dialog's address field: a text that does not read shows 0.0.0.0.
CIpAddress AddressOf(const QString& text)
{
    CIpAddress address;
    address.FromText(text);
    return address;
}

} // namespace

bool CTerminalPrompt::AskRemoteSystem(const CRemoteSystemRequest& request, CRemoteSystemAnswer& answer)
{
    answer.target = request.target;
    // When the request asks for no password, none is read and the call succeeds; the target is
    // copied in either case.
    return !request.askPassword || passwords.Get(answer.adminPassword, error);
}

bool CTerminalPrompt::AskPassword(const QString&, QString& password)
{
    return passwords.Get(password, error);
}

bool CTerminalPrompt::AskConfigure(CConfigureSettings& settings)
{
    const bool ipOptions = configure.ip1 || configure.netmask1 || configure.gateway1;
    // --dhcp forces DHCP, and any of --ip1, --netmask1 or --gateway1 forces Static. Otherwise the
    // machine's current mode stays, so a DHCP machine given only --ip1 becomes Static.
    const bool dhcp = configure.dhcp || (!ipOptions && settings.dhcp == u"DHCP");
    settings.dhcp = dhcp ? QStringLiteral("DHCP") : QStringLiteral("Static");
    settings.ip1 = configure.ip1.value_or(settings.ip1);
    settings.netmask1 = configure.netmask1.value_or(settings.netmask1);
    settings.gateway1 = configure.gateway1.value_or(settings.gateway1);
    settings.ip2 = configure.ip2.value_or(settings.ip2);
    settings.netmask2 = configure.netmask2.value_or(settings.netmask2);
    // A longer comment is cut to kMaxComment characters rather than refused.
    settings.comment = configure.comment.value_or(settings.comment).left(CConfigureSettings::kMaxComment);
    // Every address is read and written back through CIpAddress, so each field takes the dialog's
    // text form before the check below.
    for (QString* text :
         {&settings.ip1, &settings.netmask1, &settings.gateway1, &settings.ip2, &settings.netmask2})
        *text = AddressOf(*text).ToText();
    if (!passwords.Get(settings.adminPassword, error))
        return false;
    // The length is checked before CanConfirm, so an overlong password gets its own message.
    if (settings.adminPassword.size() > CConfigureSettings::kMaxPassword) {
        error = QStringLiteral("the admin password is longer than %1 characters")
                    .arg(CConfigureSettings::kMaxPassword);
        return false;
    }
    if (!CConfigureSettings::CanConfirm(dhcp, AddressOf(settings.ip1).Value(),
                                        AddressOf(settings.ip2).Value(), settings.adminPassword)) {
        // The message is chosen by whether the password is empty; otherwise the static addresses
        // are blamed.
        error = settings.adminPassword.isEmpty()
                    ? QStringLiteral("an admin password is needed to change the settings")
                    : QStringLiteral("with static addressing interface 1 needs an address other than 0.0.0.0 "
                                     "and other than interface 2's");
        return false;
    }
    return true;
}
