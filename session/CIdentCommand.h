#pragma once

#include "machines/CMachineList.h"
#include "session/CommandBroadcast.h"
#include "session/SessionTypes.h"

class CSessionLauncher;
class CSessionPrompt;

// Strobe Ident Lights: sends the Identify document to each selected machine in turn, by broadcast to
// machines seen by discovery, else in a session after the password question. A cancelled question
// skips that machine and every later one.
class CIdentCommand
{
public:
    // The row's text once a machine reached by a session took the command.
    static constexpr QStringView kDoneText = u"Ident lights strobing";

    CIdentCommand(CSessionPrompt& prompt, CSessionLauncher& launcher, CommandBroadcast broadcast)
        : prompt(prompt), launcher(launcher), broadcast(std::move(broadcast))
    {
    }
    CommandOutcome Run(const CMachineList& selection);

private:
    CSessionPrompt& prompt;
    CSessionLauncher& launcher;
    CommandBroadcast broadcast;
};
