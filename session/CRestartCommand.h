#pragma once

#include "machines/CMachineList.h"
#include "session/SessionTypes.h"

class CSessionLauncher;
class CSessionPrompt;

// Restart: asks the Remote System details, then stops the runtime of every selected machine and restarts it
// (restart parameter 4). With one machine selected its address can be edited: the address typed is the
// machine restarted (a record made for this run when it differs); several machines show "<multiple>".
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
