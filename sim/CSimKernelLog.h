#pragma once

#include <QByteArray>

class CSimMachine;

// The kernel log ("SYSLOG") of a simulated machine: generated lines of boot and runtime messages
// naming the machine, cut to exactly the size asked for. The same machine and size give the same text.
class CSimKernelLog
{
public:
    static constexpr qsizetype kMaxSize = 256 * 1024 * 1024;

    static QByteArray Text(const CSimMachine& machine, qsizetype size);
};
