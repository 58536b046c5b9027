#pragma once

#include "cli/CStatusLines.h"
#include "session/CSessionLoopRunner.h"

#include <cstdio>

// The runner of tovictl: sessions run in a local event loop, and each status change of a machine's
// row is one line on the stream ("198.18.1.7  Up").
class CTerminalRunner : public CSessionLoopRunner
{
public:
    explicit CTerminalRunner(std::FILE* stream = stderr);

private:
    CStatusLines lines;
};
