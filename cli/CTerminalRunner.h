#pragma once

#include "session/CSessionLoopRunner.h"

#include <QHash>
#include <cstdio>

// The runner of tovictl: sessions run in a local event loop, and each status change of a machine's
// row is one line on the stream ("198.18.1.7  Up").
class CTerminalRunner : public CSessionLoopRunner
{
public:
    explicit CTerminalRunner(std::FILE* stream = stderr);

    // The last row of the machine at the address, over every run; none when it was never queued.
    const Row* LastRow(CIpAddress address) const;

private:
    void Print(const Row& row);

    std::FILE* stream;
    QHash<uint32_t, QString> shown; // the last line printed per address
};
