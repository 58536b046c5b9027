#pragma once

#include "machines/CMachineList.h"
#include "session/SessionTypes.h"

#include <QString>

class CSessionLauncher;
class CSessionPrompt;
struct CFileRequest;

// Get Kernel Log: asks for the file to save to and the Remote System details, then fetches each
// machine's kernel log (CKernelLogJob). With several machines every machine keeps its own log, and the
// save dialog's caption says how they are named.
class CKernelLogCommand
{
public:
    CKernelLogCommand(CSessionPrompt& prompt, CSessionLauncher& launcher) : prompt(prompt), launcher(launcher)
    {
    }
    CommandOutcome Run(const CMachineList& selection);

    // The save dialog for a run of one machine or of several.
    static CFileRequest SaveRequest(bool perMachine);

private:
    CSessionPrompt& prompt;
    CSessionLauncher& launcher;
};
