#pragma once

#include "cli/CRolloutPlan.h"
#include "machines/CIpAddress.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionRows.h"
#include "session/CSessionRunner.h"
#include "session/SessionProtocol.h"
#include "session/SessionTypes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class CMachine;
class CSocketTovi;

// The runner of tovictl's file commands: serves up to N machines at once, each in a session of its
// own, all in one local event loop. A command hands it the whole selection with its configure step,
// which is applied to each machine's session. With one job the machines are served one after another.
// Each distinct machine is served once (CMachineList::Distinct): one machine never takes two sessions at
// once. Keeps one row per machine and reports every status change to an observer. A rollout plan serves
// the machines in batches and stops a run once enough of them failed: the machines it never started end
// with a skipped row.
class CParallelRunner : public CSessionLauncher, public CSessionRunner
{
public:
    using Row = CSessionRows::Row;
    using StatusObserver = CSessionRows::StatusObserver;
    // Called when a machine's session has ended; the machine keeps its place among the N until `done`
    // is called (a firmware check that waits for the restart uses it).
    using FollowUp = std::function<void(CMachine& machine, std::function<void()> done)>;

    CParallelRunner();
    ~CParallelRunner() override;

    void SetJobs(int count) { jobs = qMax(1, count); }
    void SetPort(quint16 value) { port = value; }
    void SetTimeouts(const SessionTimeouts& value) { timeouts = value; }
    void SetStatusObserver(StatusObserver observer) { rows.SetObserver(std::move(observer)); }
    void SetFollowUp(FollowUp followUp) { follow = std::move(followUp); }
    // Batches and failure limit of the runs that follow (none by default).
    void SetRollout(const CRolloutPlan& plan) { rollout = plan; }
    // Whether a machine ended well, asked once its session and follow-up are done; by default its row
    // did not fail.
    using Verdict = std::function<bool(const CMachine& machine)>;
    void SetVerdict(Verdict value) { verdict = std::move(value); }
    // Asked between two batches when the plan pauses, with the batches done so far, their number and the
    // failures so far; false stops the run.
    using BatchGate = std::function<bool(int done, int batches, int failures)>;
    void SetBatchGate(BatchGate gate) { batchGate = std::move(gate); }

    // Answers whether every session ended with its machine served and no login refused.
    bool Run(const CMachineList& machines, const QString& password, const Configure& configure) override;

    void SetStatus(const CMachine* machine, const QString& text) override { rows.SetStatus(machine, text); }
    void SetFailureStatus(const CMachine* machine, const QString& text) override
    {
        rows.SetFailureStatus(machine, text);
    }
    void AddProgress(int) override {}
    void CompleteProgress() override {}

    // The last row queued for the record, over every run; none when it was never queued.
    const Row* LastRow(const CMachine* record) const { return rows.LastRow(record); }
    const QList<Row>& Rows() const { return rows.All(); }

private:
    struct Slot;

    void StartNext(Slot& slot);
    void SessionEnded(Slot& slot);
    void MachineDone(const CMachine* machine);
    // Every place is free: the next batch starts, or the run ends with the machines not started skipped.
    void BatchEnded();
    bool Succeeded(const CMachine& machine) const;

    int jobs = 1;
    quint16 port = SessionProtocol::kPort;
    SessionTimeouts timeouts;
    FollowUp follow;
    CRolloutPlan rollout;
    Verdict verdict;
    BatchGate batchGate;
    CSessionRows rows;

    // The run under way.
    QObject context;
    std::vector<std::unique_ptr<Slot>> places;
    CMachineList pending;
    qsizetype nextMachine = 0;
    qsizetype batchEnd = 0; // the current batch ends before this machine
    int batchSize = 1;
    int failureLimit = 0;
    int failures = 0;
    bool stopped = false;       // no machine is started any more
    bool stoppedByGate = false; // by the operator between batches
    int busy = 0;
    bool allServed = true;
    QString password;
    const Configure* configure = nullptr;
    std::function<void()> quit;
};
