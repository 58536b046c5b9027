#pragma once

#include "apps/CInstallDialogModel.h"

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
};
