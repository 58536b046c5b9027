#pragma once

#include "session/CSessionJob.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class CMachine;

// A Restore's steps on one machine: the stored backup (the session's source file) is sent exactly as it was
// stored, every section and dataset as they are, nothing built, re-packed or carried over; then the machine
// installs it, stops its runtime and restarts with every setting group the application carries taking the
// application's values. Once the machine is back and runs the stored application, the check the command
// gives (a fetch of what it runs, compared with the backup) decides the row's last text.
class CRestoreJob : public CSessionJob
{
public:
    using Check = std::function<std::unique_ptr<CJobEpilogue>(const CMachine& machine)>;

    struct Settings
    {
        qint64 backupId = 0;
        uint32_t appSettingsFlags = 0; // the setting groups the stored application carries
        QString appName;               // what the machine reports once it runs the backup
        QString appVersion;
        Check check; // none: the restart proof alone
    };

    explicit CRestoreJob(Settings settings) : settings(std::move(settings)) {}

    Answer OnStep(CSocketTovi& session, SessionStep step) override;
    CRestartExpectation AfterRestart(const CMachine& machine) const override;
    std::unique_ptr<CJobEpilogue> Epilogue(const CMachine& machine) override;
    // "restore" of "backup #12", not "install" of a temporary file.
    JournalNames Journal() const override;

    // The options word of the last request: the application's values for every group it carries.
    static uint64_t Options(uint32_t appSettingsFlags);
    // Custom on firmware 5 carries the options word; older firmware acts on New Install's code.
    static int32_t InstallType(const CMachine& machine);

private:
    Settings settings;
    bool restarted = false; // the current machine's install ended with its restart
};
