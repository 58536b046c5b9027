#pragma once

#include "apps/CAppKeys.h"
#include "apps/CInstallJob.h"
#include "machines/CMachineList.h"
#include "session/SessionTypes.h"

#include <QString>
#include <cstdint>

class CInstallPrompt;
class CInstallTypeMemory;
struct CInstallLosses;
class CLogSink;
class CMachineMap;
class COperatorPrompt;
class CSessionLauncher;

// Install Application: the operator picks an application file in the browser,
// the file and the selected machines are checked, the install dialog collects
// the dataset, type and options, and the session serves each machine with the
// install job.
class CInstallCommand
{
public:
    CInstallCommand(COperatorPrompt& messages, CInstallPrompt& prompt, CSessionLauncher& launcher)
        : messages(messages), prompt(prompt), launcher(launcher)
    {
    }

    // The application file last chosen; reduced to its folder once an install
    // started from it.
    void SetAppPath(const QString& path) { appPath = path; }
    const QString& AppPath() const { return appPath; }
    // The map that owns the selected records: a typed target changes a record's
    // address, which the map then indexes again.
    void SetMachineMap(CMachineMap* map) { machineMap = map; }
    void SetKeys(const CAppKeys& value) { keys = value; }
    // The job settings the dialog does not give (fetch path, backup folder,
    // clock); the dialog's dataset, options and type and the report go over them.
    void SetJobSettings(const CInstallJob::Settings& value) { jobSettings = value; }
    // Where the install type last used for each application is kept (the window's); none: not kept.
    void SetTypeMemory(const CInstallTypeMemory* memory) { typeMemory = memory; }

    // Opens the browser at the remembered folder and installs the chosen file;
    // nothing happens when the browser is cancelled. customOptions in and out.
    CommandOutcome InstallApplication(const CMachineList& selection, CLogSink* logWindow,
                                      uint64_t& customOptions, const QString& folderName);
    // From a chosen file to the runner.
    CommandOutcome InstallFromFile(const QString& path, const CMachineList& selection, CLogSink* logWindow,
                                   uint64_t& customOptions);

    // What the dialog is told about the machines.
    struct Targets
    {
        bool upgradePossible = true;
        bool allFirmware5 = true;
        QString defaultDataset;
    };
    static Targets ReadTargets(const CMachineList& machines, const QString& appIdentifier);
    // The datasets of a running application (the file) that are not `sent`, in file order.
    static QStringList DatasetsLost(const QString& runningApp, const QString& sent, const CAppKeys& keys);
    // The machine's name in a question: its device name, else its address.
    static QString MachineName(const CMachine& machine);

private:
    COperatorPrompt& messages;
    CInstallPrompt& prompt;
    CSessionLauncher& launcher;
    QString appPath;
    CMachineMap* machineMap = nullptr;
    CAppKeys keys = CAppKeys::Defaults();
    CInstallJob::Settings jobSettings;
    const CInstallTypeMemory* typeMemory = nullptr;
};
