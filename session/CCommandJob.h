#pragma once

#include "session/CSessionJob.h"

// The Command operation's steps: send the session's command text as an XML command; the session shows
// "Reconfigured" or "Reconfigure Failed" from the reply.
class CCommandJob : public CSessionJob
{
public:
    Answer OnStep(CSocketTovi& session, SessionStep step) override;
};
