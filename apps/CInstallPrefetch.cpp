/*
 * Fetches each machine's running application into a temporary folder by giving sessions a backup
 * job. The job also records the file path of every machine whose file reply completed. Run empties
 * the map first, which is the same map Fetched hands out. It returns false when the temporary
 * folder could not be created, and shares one CRunFileNames among all the jobs it creates.
 */
#include "apps/CInstallPrefetch.h"

#include "session/CBackupJob.h"
#include "session/CRunFileNames.h"
#include "session/CSessionLauncher.h"
#include "session/CSocketTovi.h"

namespace {

// The backup's steps, noting each machine's file once it arrived whole.
class CPrefetchJob : public CSessionJob
{
public:
    CPrefetchJob(const QString& folder, std::shared_ptr<CRunFileNames> names,
                 std::shared_ptr<CInstallPrefetch::Files> files)
        : backup(folder, {}, std::move(names)), files(std::move(files))
    {
    }

    Answer OnStep(CSocketTovi& session, SessionStep step) override
    {
        const Answer answer = backup.OnStep(session, step);
        // Only a completed file reply records an entry, so a machine whose backup waited, failed
        // or was abandoned has no file in the map.
        if (step == SessionStep::FileReply && answer == Done && session.CurrentMachine())
            files->insert(session.CurrentMachine(), session.OutputPath());
        return answer;
    }

    // The journal names this a fetch for the install, not a backup.
    JournalNames Journal() const override { return {QStringLiteral("fetch for install"), {}, {}}; }

private:
    CBackupJob backup;
    std::shared_ptr<CInstallPrefetch::Files> files;
};

} // namespace

bool CInstallPrefetch::Run(CSessionLauncher& launcher, const CMachineList& machines, const QString& password)
{
    files->clear();
    if (!folder.isValid())
        return false;
    const auto names = std::make_shared<CRunFileNames>();
    // The callback turns each session it is given into a backup into the temporary folder, driven
    // by a prefetch job that writes into this object's map.
    launcher.Run(machines, password, [&](CSocketTovi& session) {
        session.SetOperation(SessionOperation::Backup);
        session.SetBackupFolder(folder.path());
        session.SetJob(std::make_unique<CPrefetchJob>(folder.path(), names, files));
    });
    return true;
}
