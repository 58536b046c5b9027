#pragma once

#include "apps/CInstallDialogModel.h"
#include "apps/CInstallLosses.h"

#include <QString>

// How the install command asks the operator: the application browser and the
// install dialog in the program, options in tovictl, scripted answers in tests.
// Each answers false when cancelled.
class CInstallPrompt
{
public:
    virtual ~CInstallPrompt() = default;

    // The application browser opened at startPath (a folder, or empty);
    // folderName keys its kept window state. path receives the chosen file.
    virtual bool ChooseApplication(const QString& startPath, const QString& folderName, QString& path) = 0;
    // The install dialog.
    virtual bool AskInstall(const CInstallDialogInput& input, CInstallDialogResult& result) = 0;
    // Whether the operator is asked once more when the install takes values or datasets from machines (the
    // window); the running applications are then fetched before anything is sent where the install fetches
    // them anyway, so that their datasets can be named.
    virtual bool ConfirmsLosses() const { return false; }
    // Asked after the install dialog, before anything is sent, when there is something to lose.
    virtual bool ConfirmLosses(const CInstallLosses& losses)
    {
        Q_UNUSED(losses);
        return true;
    }
};
