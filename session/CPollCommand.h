#pragma once

#include "machines/CMachineList.h"
#include "session/SessionTypes.h"

class CSessionLauncher;

// Poll for Details: each selected machine is connected and asked for its description, which refreshes
// its record; no login. The caller then shows every polled machine's row again, whatever the outcome.
class CPollCommand
{
public:
    explicit CPollCommand(CSessionLauncher& launcher) : launcher(launcher) {}
    CommandOutcome Run(const CMachineList& selection);

private:
    CSessionLauncher& launcher;
};
