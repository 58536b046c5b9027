#pragma once

#include "records/CJournalRecorder.h"
#include "session/CFleetRunner.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionRows.h"
#include "session/CSessionRunner.h"

#include <QList>
#include <QString>

class CMachine;

// The runner of tovictl's session, file and install commands: CFleetRunner driven in a local event loop,
// with one row per machine kept for the command's result and every status change reported to an observer.
// With one job the machines are served one after another. Every machine served goes into the operations
// journal under the tovictl command's name; a journal that cannot be written gives one warning.
class CParallelRunner : public CSessionLauncher, public CSessionRunner
{
public:
    using Row = CSessionRows::Row;
    using StatusObserver = CSessionRows::StatusObserver;

    CParallelRunner();
    ~CParallelRunner() override;

    // The engine's options: jobs, port, time-outs, rollout plan, verdict, batch gate, restart proof.
    CFleetRunner& Fleet() { return fleet; }
    void SetJobs(int count) { fleet.SetJobs(count); }
    void SetPort(quint16 value) { fleet.SetPort(value); }
    void SetTimeouts(const SessionTimeouts& value) { fleet.SetTimeouts(value); }
    void SetStatusObserver(StatusObserver observer) { rows.SetObserver(std::move(observer)); }
    void SetRollout(const CRolloutPlan& plan) { fleet.SetRollout(plan); }
    void SetVerdict(CFleetRunner::Verdict value) { fleet.SetVerdict(std::move(value)); }
    void SetBatchGate(CFleetRunner::BatchGate gate) { fleet.SetBatchGate(std::move(gate)); }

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
    // The fleet records of the runs: what became of each machine's backup in the history.
    const CJournalRecorder& Records() const { return journal; }

private:
    CSessionRows rows;
    CJournalRecorder journal;
    CFleetRunner fleet;
};
