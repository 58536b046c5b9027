#pragma once

#include "session/CSessionPrompt.h"

#include <QString>
#include <optional>

class CPasswordSource;

// The session commands' questions answered from tovictl's options: the admin password from its
// source, the Configure Machine values from --dhcp, --ip1, ... on top of the machine's current ones.
class CTerminalPrompt : public CSessionPrompt
{
public:
    // The values given on the command line; what is not given keeps the machine's value.
    struct ConfigureOptions
    {
        bool dhcp = false;
        std::optional<QString> ip1, netmask1, gateway1, ip2, netmask2, comment;
    };

    explicit CTerminalPrompt(CPasswordSource& passwords) : passwords(passwords) {}
    void SetConfigureOptions(const ConfigureOptions& options) { configure = options; }

    bool AskRemoteSystem(const CRemoteSystemRequest& request, CRemoteSystemAnswer& answer) override;
    bool AskPassword(const QString& target, QString& password) override;
    // Applies the options as the dialog would take them: every address written back as
    // "%d.%d.%d.%d", DHCP "DHCP" or "Static"; false (with Error()) when the dialog's OK rule fails.
    bool AskConfigure(CConfigureSettings& settings) override;

    // Why the last question was not answered.
    const QString& Error() const { return error; }

private:
    CPasswordSource& passwords;
    ConfigureOptions configure;
    QString error;
};
