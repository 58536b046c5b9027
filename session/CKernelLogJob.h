#pragma once

#include "session/CSessionJob.h"

#include <QString>
#include <memory>

class CMachine;
class CRunFileNames;

// The KernelLog operation's steps: fetch the machine's kernel log ("SYSLOG") into a file. A run of one
// machine writes the chosen file; a run of several keeps every machine's log, each in the chosen name
// with "_" and the machine's system ID before the extension, and "_2", "_3" after it for a name the run
// has already written.
class CKernelLogJob : public CSessionJob
{
public:
    // `perMachine`: the run serves more than one machine. The jobs of one run share `names`.
    CKernelLogJob(QString chosenPath, bool perMachine, std::shared_ptr<CRunFileNames> names);
    Answer OnStep(CSocketTovi& session, SessionStep step) override;

    // A machine's file in a run of several: the chosen name's folder, stem and extension, the system
    // ID joined to the stem. The extension always stays whole, the system ID comes before the chosen
    // stem, and the stem leaves room for the run's counter.
    struct Parts
    {
        QString folder;
        QString stem;
        QString extension;
    };
    static Parts MachineParts(const QString& chosenPath, const CMachine& machine);
    // "logs/kernel.log" becomes "logs/kernel_S1.log" for system ID S1 when perMachine is set.
    static QString LogPath(const QString& chosenPath, const CMachine& machine, bool perMachine);

private:
    QString chosenPath;
    bool perMachine;
    std::shared_ptr<CRunFileNames> names;
};
