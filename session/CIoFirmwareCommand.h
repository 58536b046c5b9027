#pragma once

#include "machines/CMachineList.h"
#include "session/CSessionPrompt.h"
#include "session/SessionTypes.h"

#include <QString>

class CSessionLauncher;

// Update I/O Firmware: asks for the raw binary image and the Remote System details, then each machine
// gets the image and starts its I/O upgrade (CIoFirmwareJob).
class CIoFirmwareCommand
{
public:
    CIoFirmwareCommand(CSessionPrompt& prompt, CSessionLauncher& launcher)
        : prompt(prompt), launcher(launcher)
    {
    }

    // `folder` is where the file dialog starts; once a file is chosen it holds that file's folder.
    CommandOutcome Run(const CMachineList& selection, QString& folder);

    static CFileRequest FileChoice(const QString& folder);

private:
    CSessionPrompt& prompt;
    CSessionLauncher& launcher;
};
