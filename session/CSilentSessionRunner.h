#pragma once

#include "session/CSessionRunner.h"

// Takes a session's texts and progress and shows none of them: for a session that is only configured,
// never run, and for code that drives the session's observers itself.
class CSilentSessionRunner : public CSessionRunner
{
public:
    void SetStatus(const CMachine*, const QString&) override {}
    void SetFailureStatus(const CMachine*, const QString&) override {}
    void AddProgress(int) override {}
    void CompleteProgress() override {}
};
