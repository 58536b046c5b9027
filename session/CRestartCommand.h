#pragma once

#include "machines/CMachineList.h"
#include "session/SessionTypes.h"

class CSessionLauncher;
class CSessionPrompt;

// Restart: asks the Remote System details for the first selected machine, then stops its runtime and
// restarts it (restart parameter 4).
class CRestartCommand
{
public:
    CRestartCommand(CSessionPrompt& prompt, CSessionLauncher& launcher) : prompt(prompt), launcher(launcher)
    {
    }
    CommandOutcome Run(const CMachineList& selection);

private:
    CSessionPrompt& prompt;
    CSessionLauncher& launcher;
};
