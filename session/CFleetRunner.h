#pragma once

#include "machines/CMachineList.h"
#include "session/CFleetObserver.h"
#include "session/CRestartProof.h"
#include "session/CRolloutPlan.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionRunner.h"
#include "session/SessionProtocol.h"
#include "session/SessionTypes.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class CMachine;
class CSocketTovi;

// Serves the machines of a run, up to N at once, each in a session of its own on the event loop it is
// started from; the runner window and tovictl drive it. Each distinct machine is served once. The command's
// configure step is applied to each machine's session. Texts go to the rows' CSessionRunner; the progress
// counts machines done (kUnitsPerMachine each).
//
// Beyond serving: after an operation that restarts a machine it can wait for the machine to answer and
// check what it runs (CRestartProof), the machine keeping its place among the N meanwhile; a rollout plan
// serves the machines in batches and stops a run once enough of them failed; a skip check leaves out
// machines that already run what would be sent; Cancel ends everything at once.
class CFleetRunner : public QObject, public CSessionRunner
{
    Q_OBJECT

public:
    using Configure = CSessionLauncher::Configure;
    // Whether a machine ended well, asked once its session and proof are done; by default its row did not
    // fail.
    using Verdict = std::function<bool(const CMachine& machine)>;
    // Asked between two batches when the plan pauses, with the batches done so far, their number and the
    // failures so far; false stops the run.
    using BatchGate = std::function<bool(int done, int batches, int failures)>;
    // The row text of a machine that is not to be sent anything; empty: serve it.
    using SkipCheck = std::function<QString(const CMachine& machine)>;

    static constexpr int kUnitsPerMachine = 2;
    // tovictl's --jobs goes up to 64; the window offers up to 32.
    static constexpr int kMaxJobs = 64;

    explicit CFleetRunner(CSessionRunner& rows, QObject* parent = nullptr);
    ~CFleetRunner() override;

    void SetJobs(int count) { jobs = qBound(1, count, kMaxJobs); }
    int Jobs() const { return jobs; }
    void SetPort(quint16 value) { port = value; }
    quint16 Port() const { return port; }
    void SetTimeouts(const SessionTimeouts& value) { timeouts = value; }
    const SessionTimeouts& Timeouts() const { return timeouts; }
    // Batches and failure limit of the runs that follow (none by default).
    void SetRollout(const CRolloutPlan& plan) { rollout = plan; }
    // Changes the failure limit of the run under way (and of later runs); 0: none. The failures so far
    // count: a limit already reached stops the run.
    void SetFailureLimit(int failures);
    // Read each time a machine is about to start, so that it may change during a run.
    void SetSkipCheck(SkipCheck check) { skipCheck = std::move(check); }
    void SetVerdict(Verdict value) { verdict = std::move(value); }
    void SetBatchGate(BatchGate gate) { batchGate = std::move(gate); }
    // Called with each machine's session as it ends, before it is destroyed.
    using SessionEnd = std::function<void(const CMachine& machine, const CSocketTovi& session)>;
    void SetSessionEnd(SessionEnd value) { sessionEnd = std::move(value); }
    // Told of each machine's start and end (none by default); not owned.
    void SetObserver(CFleetObserver* value) { observer = value; }
    // Waits, after each machine whose job restarted it, until it is back and runs what was sent.
    void SetRestartProof(bool on, const CRestartProof::Timing& timing = {});
    bool ProvesRestarts() const { return proveRestarts; }

    // Starts a run; returns at once, and `finished` follows from the event loop.
    void Start(const CMachineList& machines, const QString& password, const Configure& configure);
    // Stops starting machines and ends the running sessions and waits at once: their rows end "Cancelled",
    // the machines not started "Skipped: cancelled". `finished` follows from the event loop.
    void Cancel();
    // Starts no other machine; those under way go on to their end. The machines not started are then
    // "Skipped: run stopped".
    void StopStarting();

    bool IsRunning() const { return running; }
    // The last run served every machine, with no login refused, nothing skipped and no cancel.
    bool AllServed() const { return allServed; }
    bool WasCancelled() const { return cancelled; }
    int MachineCount() const { return int(pending.size()); }
    int MachinesDone() const { return machinesDone; }
    int Failures() const { return failures; }
    // Whether the machine's row of the last run got a failure text.
    bool Failed(const CMachine* machine) const { return failed.contains(machine); }

    // CSessionRunner: the sessions' and proofs' texts, passed on to the rows.
    void SetStatus(const CMachine* machine, const QString& text) override;
    void SetFailureStatus(const CMachine* machine, const QString& text) override;
    void AddProgress(int) override {}
    void CompleteProgress() override {}

signals:
    // A machine's session is about to start.
    void machineStarted(const CMachine* machine);
    void machineDone(int done, int total);
    // The runner is done with the machine: served, failed or skipped.
    void machineEnded(const CMachine* machine);
    void finished();

private:
    struct Slot;

    void StartNext(Slot& slot);
    void SessionEnded(Slot& slot);
    void Release(Slot& slot);
    // Starts the check the machine's job left for after its proof; false when there is none.
    bool StartCheck(Slot& slot, CMachine& machine);
    void MachineDone(const CMachine* machine);
    // Every place is free: the next batch starts, or the run ends with the machines not started skipped.
    void BatchEnded();
    void Finish();
    bool Succeeded(const CMachine& machine) const;
    void SkipRest(const QString& text);
    // Stops starting machines once the failures reach the limit.
    void StopAtFailureLimit();
    // Ends the slot's session and proof without a word; they are kept in `ended` until it is safe to
    // destroy them.
    void Drop(Slot& slot);

    CSessionRunner& rows;
    int jobs = 1;
    quint16 port = SessionProtocol::kPort;
    SessionTimeouts timeouts;
    CRolloutPlan rollout;
    int failureLimitOverride = -1; // set by SetFailureLimit; -1: the plan's
    SkipCheck skipCheck;
    Verdict verdict;
    BatchGate batchGate;
    SessionEnd sessionEnd;
    CFleetObserver* observer = nullptr;
    bool proveRestarts = false;
    CRestartProof::Timing proofTiming;

    // The run under way.
    std::vector<std::unique_ptr<Slot>> places;
    std::vector<std::unique_ptr<QObject>> ended;
    CMachineList pending;
    qsizetype nextMachine = 0;
    qsizetype batchEnd = 0; // the current batch ends before this machine
    int batchSize = 1;
    int failureLimit = 0;
    int failures = 0;
    int failuresAtStop = 0; // the failures that reached the limit
    int machinesDone = 0;
    int busy = 0;
    bool running = false;
    bool stopped = false;       // no machine is started any more
    bool stoppedByGate = false; // by the operator between batches
    bool stoppedByOperator = false;
    bool cancelled = false;
    bool allServed = true;
    quint64 generation = 0; // told to the queued calls of a run, so that those of an ended run do nothing
    QSet<const CMachine*> failed;
    QHash<const CMachine*, QString> lastText; // each row's latest text, for the observer
    QString password;
    Configure configure;
};
