#pragma once

#include "machines/CMachineList.h"
#include "session/CBackupJob.h"
#include "session/SessionTypes.h"

class CSessionLauncher;
class CSessionPrompt;

// Get a Backup of the Running Application: asks for a folder and the Remote System details, then fetches
// each machine's running application into that folder (CBackupJob). Stored only: no folder is asked for and
// no file is kept; the backup history, which every backup goes into, has them.
class CBackupCommand
{
public:
    CBackupCommand(CSessionPrompt& prompt, CSessionLauncher& launcher, CBackupJob::Clock clock = {})
        : prompt(prompt), launcher(launcher), clock(std::move(clock))
    {
    }
    CommandOutcome Run(const CMachineList& selection, bool storedOnly = false);

private:
    CSessionPrompt& prompt;
    CSessionLauncher& launcher;
    CBackupJob::Clock clock;
};
