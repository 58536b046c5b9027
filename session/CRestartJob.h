#pragma once

#include "session/CSessionJob.h"

// The Restart operation's steps: stop the runtime, then restart it with the session's restart parameter.
class CRestartJob : public CSessionJob
{
public:
    Answer OnStep(CSocketTovi& session, SessionStep step) override;
    CRestartExpectation AfterRestart(const CMachine& machine) const override;

private:
    bool restarted = false; // the restart was acknowledged
};
