#pragma once

#include "machines/CMachineList.h"
#include "session/CBackupJob.h"
#include "session/SessionTypes.h"

class CSessionLauncher;
class CSessionPrompt;

// Get a Backup of the Running Application: asks for a folder and the Remote System details, then fetches
// each machine's running application into that folder (CBackupJob).
class CBackupCommand
{
public:
    CBackupCommand(CSessionPrompt& prompt, CSessionLauncher& launcher, CBackupJob::Clock clock = {})
        : prompt(prompt), launcher(launcher), clock(std::move(clock))
    {
    }
    CommandOutcome Run(const CMachineList& selection);

private:
    CSessionPrompt& prompt;
    CSessionLauncher& launcher;
    CBackupJob::Clock clock;
};
