#pragma once

#include "machines/CMachineList.h"
#include "session/CSessionPrompt.h"
#include "session/SessionTypes.h"

#include <QString>
#include <optional>

class CSessionLauncher;

// Update Firmware: the first selected machine's board model chooses the file dialog; the chosen file is
// checked (readable, named for version 4 or 5 firmware, and for the boards an Intel HEX file the
// reader accepts) before the Remote System details are asked; then each machine gets the firmware and
// is restarted (CFirmwareJob).
class CFirmwareCommand
{
public:
    CFirmwareCommand(CSessionPrompt& prompt, CSessionLauncher& launcher) : prompt(prompt), launcher(launcher)
    {
    }

    // `folder` is where the file dialog starts; once a file is chosen it holds that file's folder.
    CommandOutcome Run(const CMachineList& selection, QString& folder);

    // The open dialog for a board model; none for a model that has no firmware file.
    static std::optional<CFileRequest> FileChoice(int boardModel, const QString& folder);
    // The message that refuses a firmware file's name for the board model, or the empty text.
    static QString NameCheck(int boardModel, const QString& fileName);

private:
    CSessionPrompt& prompt;
    CSessionLauncher& launcher;
};
