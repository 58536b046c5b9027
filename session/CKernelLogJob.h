#pragma once

#include "session/CSessionJob.h"

#include <QString>

class CMachine;

// The KernelLog operation's steps: fetch the machine's kernel log ("SYSLOG") into a file. A run of one
// machine writes the chosen file; a run of several keeps every machine's log, each in the chosen name
// with "_" and the machine's system ID before the extension.
class CKernelLogJob : public CSessionJob
{
public:
    // `perMachine`: the run serves more than one machine.
    CKernelLogJob(QString chosenPath, bool perMachine)
        : chosenPath(std::move(chosenPath)), perMachine(perMachine)
    {
    }
    Answer OnStep(CSocketTovi& session, SessionStep step) override;

    // "logs/kernel.log" becomes "logs/kernel_S1.log" for system ID S1 when perMachine is set.
    static QString LogPath(const QString& chosenPath, const CMachine& machine, bool perMachine);

private:
    QString chosenPath;
    bool perMachine;
};
