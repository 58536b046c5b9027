#pragma once

#include "machines/CMachineList.h"
#include "session/CReconfigureCheck.h"
#include "session/CommandBroadcast.h"
#include "session/SessionTypes.h"

#include <optional>

class CSessionLauncher;
class CSessionPrompt;

// Configure: asks new network settings for the single selected machine and, when they differ from the
// record, sends the Reconfigure document: by broadcast to a machine seen by discovery, else in a
// session logged in with the dialog's admin password.
class CConfigureCommand
{
public:
    CConfigureCommand(CSessionPrompt& prompt, CSessionLauncher& launcher, CommandBroadcast broadcast)
        : prompt(prompt), launcher(launcher), broadcast(std::move(broadcast))
    {
    }
    CommandOutcome Run(const CMachineList& selection);
    // After a run that broadcast the document: what to check once the network is asked again.
    const std::optional<CReconfigureCheck>& Check() const { return check; }

private:
    std::optional<CReconfigureCheck> check;
    CSessionPrompt& prompt;
    CSessionLauncher& launcher;
    CommandBroadcast broadcast;
};
