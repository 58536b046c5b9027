#pragma once

#include "session/CConfigureSettings.h"

#include <QString>

// What the Remote System dialog is asked to show.
struct CRemoteSystemRequest
{
    QString title = QStringLiteral("Remote System");
    QString label = QStringLiteral("Name/IP Address");
    int maxLength = 64;
    QString target;           // an address, "<multiple>" or empty
    bool targetFixed = false; // the target field cannot be edited
    bool askPassword = true;  // the admin password row is shown
};

// What the operator gave in the Remote System dialog.
struct CRemoteSystemAnswer
{
    QString target; // the target field's text after OK
    QString adminPassword;
};

// How the session commands ask the operator. The GUI implements it with the Remote System, Password
// Required and Configure Machine dialogs; tovictl with its options and a terminal prompt; tests with
// CScriptedSessionPrompt. Every Ask answers false when the operator cancelled.
class CSessionPrompt
{
public:
    virtual ~CSessionPrompt() = default;

    virtual bool AskRemoteSystem(const CRemoteSystemRequest& request, CRemoteSystemAnswer& answer) = 0;
    // The "Password Required" dialog; target is the machine's address text, for prompts that show it.
    virtual bool AskPassword(const QString& target, QString& password) = 0;
    // The Configure Machine dialog, filled from `settings`; after OK `settings` holds the new values.
    virtual bool AskConfigure(CConfigureSettings& settings) = 0;
};
