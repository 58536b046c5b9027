/*
 * Fetches each machine's running application by running the backup steps in one session run, and
 * records per machine the file its application went to. CFetchJob wraps a CBackupJob and passes
 * every step straight through. It adds an entry to the shared map only when a file reply
 * completes. Run clears that map first, so PathOf sees only the latest run's paths.
 */
#include "compare/CRunningAppFetch.h"

#include "session/CBackupJob.h"
#include "session/CRemoteSystemTarget.h"
#include "session/CRunFileNames.h"
#include "session/CSocketTovi.h"

namespace {

// The backup's steps, noting which file each machine's application went to once it arrived whole.
class CFetchJob : public CSessionJob
{
public:
    CFetchJob(const QString& folder, std::shared_ptr<CRunFileNames> names,
              std::shared_ptr<QHash<const CMachine*, QString>> fetched)
        : backup(folder, {}, std::move(names)), fetched(std::move(fetched))
    {
    }

    Answer OnStep(CSocketTovi& session, SessionStep step) override
    {
        const Answer answer = backup.OnStep(session, step);
        // A machine counts as fetched only when the file reply step answers Done and the session
        // knows its current machine; a later Done for the same machine replaces the path.
        if (step == SessionStep::FileReply && answer == Done && session.CurrentMachine())
            fetched->insert(session.CurrentMachine(), session.OutputPath());
        return answer;
    }

    // Not a backup: the journal says what the fetch was for.
    JournalNames Journal() const override { return {QStringLiteral("fetch for compare"), {}, {}}; }

private:
    CBackupJob backup;
    std::shared_ptr<QHash<const CMachine*, QString>> fetched;
};

} // namespace

CommandOutcome CRunningAppFetch::Run(const CMachineList& machines, const QString& folder)
{
    fetched->clear();
    const auto names = std::make_shared<CRunFileNames>();
    return CRemoteSystemTarget::AskAndRun(prompt, launcher, machines, [&](CSocketTovi& session) {
        session.SetOperation(SessionOperation::Backup);
        session.SetBackupFolder(folder);
        session.SetJob(std::make_unique<CFetchJob>(folder, names, fetched));
    });
}
