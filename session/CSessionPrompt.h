#pragma once

#include "session/CConfigureSettings.h"

#include <QString>
#include <QStringList>

// What the Remote System dialog is asked to show.
struct CRemoteSystemRequest
{
    QString title = QStringLiteral("Remote System");
    QString label = QStringLiteral("Name/IP Address");
    int maxLength = 64;
    QString target;           // an address, "<multiple>" or empty
    bool targetFixed = false; // the target field cannot be edited
    bool askPassword = true;  // the admin password row is shown
    // What the password is for, shown over the fields: "Update Firmware: 20 machines" and the file's name
    // ("File: CPU_5v3r1-R.zip"); empty: nothing is shown.
    QString operation;
    QString file;
};

// What the operator gave in the Remote System dialog.
struct CRemoteSystemAnswer
{
    QString target; // the target field's text after OK
    QString adminPassword;
};

// What a file dialog is asked to show. Filters are in the form "Description (*.ext)", the first being
// the one selected at first.
struct CFileRequest
{
    QString caption;
    QString folder;        // where the dialog starts; empty: wherever the dialog likes
    QStringList filters;   // e.g. "log Files (*.log)", "All Files (*.*)"
    QString defaultSuffix; // added to a typed name without one, e.g. "log"
    bool confirmOverwrite = false;
    // The kind of file (a CRecentFolder key): the desktop's dialog starts in the folder last used for it.
    QString kind;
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

    // A folder picker (the backup folder); `folder` is where it starts (empty: no initial folder) and, after
    // OK, the choice.
    virtual bool AskFolder(const QString& caption, QString& folder)
    {
        Q_UNUSED(caption);
        Q_UNUSED(folder);
        return false;
    }
    // An open dialog for an existing file.
    virtual bool AskOpenFile(const CFileRequest& request, QString& path)
    {
        Q_UNUSED(request);
        Q_UNUSED(path);
        return false;
    }
    // A save dialog.
    virtual bool AskSaveFile(const CFileRequest& request, QString& path)
    {
        Q_UNUSED(request);
        Q_UNUSED(path);
        return false;
    }
    // A warning for a local problem found before (or while) a session runs, captioned with the command's
    // name ("Update Firmware").
    virtual void ShowMessage(const QString& caption, const QString& text)
    {
        Q_UNUSED(caption);
        Q_UNUSED(text);
    }
};
