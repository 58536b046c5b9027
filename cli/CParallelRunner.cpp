#include "cli/CParallelRunner.h"

#include "machines/CMachine.h"
#include "session/CSocketTovi.h"

#include <QEventLoop>
#include <QTimer>

// One of the N places: the session of the machine it serves and that session's timeout clock.
struct CParallelRunner::Slot
{
    std::unique_ptr<CSocketTovi> session;
    QTimer timer;
    CMachine* machine = nullptr;
};

CParallelRunner::CParallelRunner() = default;
CParallelRunner::~CParallelRunner() = default;

bool CParallelRunner::Run(const CMachineList& queued, const QString& runPassword,
                          const Configure& runConfigure)
{
    const CMachineList machines = queued.Distinct();
    rows.BeginRun(machines);
    pending = machines;
    nextMachine = 0;
    batchSize = rollout.BatchSize(int(machines.size()));
    batchEnd = qMin(qsizetype(batchSize), machines.size());
    failureLimit = rollout.FailureLimit(int(machines.size()));
    failures = 0;
    stopped = false;
    stoppedByGate = false;
    busy = 0;
    allServed = true;
    password = runPassword;
    configure = &runConfigure;

    QEventLoop loop;
    quit = [&loop] { loop.quit(); };
    places.clear();
    for (int i = 0; i < jobs && i < machines.size(); ++i) {
        places.push_back(std::make_unique<Slot>());
        Slot& slot = *places.back();
        slot.timer.setInterval(timeouts.checkPeriod);
        QObject::connect(&slot.timer, &QTimer::timeout, &context, [&slot] {
            if (slot.session)
                slot.session->CheckTimeout();
        });
    }
    for (auto& slot : places)
        StartNext(*slot);
    if (busy > 0)
        loop.exec();
    places.clear();
    quit = nullptr;
    configure = nullptr;
    return allServed;
}

void CParallelRunner::StartNext(Slot& slot)
{
    if (stopped || nextMachine >= batchEnd)
        return;
    CMachine* machine = pending[nextMachine++];
    ++busy;
    slot.machine = machine;
    slot.session = std::make_unique<CSocketTovi>(*this);
    CSocketTovi& session = *slot.session;
    session.SetPort(port);
    session.SetTimeouts(timeouts);
    session.SetPassword(password);
    session.Enqueue(CMachineList{machine});
    if (configure && *configure)
        (*configure)(session);
    // The session's end is handled from the event loop, never inside its own signal.
    QObject::connect(
        &session, &CSocketTovi::finished, &context, [this, &slot] { SessionEnded(slot); },
        Qt::QueuedConnection);
    slot.timer.start();
    session.ConnectNext(0);
}

void CParallelRunner::SessionEnded(Slot& slot)
{
    if (!slot.session)
        return;
    slot.timer.stop();
    if (!slot.session->IsFinished() || slot.session->LoginFailed())
        allServed = false;
    CMachine* machine = slot.machine;
    rows.SetOutputPath(machine, slot.session->OutputPath());
    slot.session.reset();
    auto release = [this, &slot, machine] {
        slot.machine = nullptr;
        --busy;
        MachineDone(machine);
        StartNext(slot);
        if (busy == 0)
            BatchEnded();
    };
    if (follow && machine) {
        follow(*machine, release);
        return;
    }
    release();
}

bool CParallelRunner::Succeeded(const CMachine& machine) const
{
    if (verdict)
        return verdict(machine);
    const Row* row = rows.LastRow(&machine);
    return row && !row->failed;
}

void CParallelRunner::MachineDone(const CMachine* machine)
{
    if (!machine || Succeeded(*machine))
        return;
    ++failures;
    if (failureLimit > 0 && failures >= failureLimit)
        stopped = true;
}

void CParallelRunner::BatchEnded()
{
    if (!stopped && nextMachine < pending.size()) {
        const int batches = int((pending.size() + batchSize - 1) / batchSize);
        const int done = int(nextMachine / batchSize);
        if (rollout.pause && batchGate && !batchGate(done, batches, failures)) {
            stopped = true;
            stoppedByGate = true;
        } else {
            batchEnd = qMin(batchEnd + batchSize, pending.size());
            for (auto& slot : places)
                StartNext(*slot);
            if (busy > 0)
                return;
        }
    }
    if (nextMachine < pending.size()) {
        allServed = false;
        const QString text =
            stoppedByGate ? QStringLiteral("Skipped: rollout stopped") : CRolloutPlan::SkippedText(failures);
        for (; nextMachine < pending.size(); ++nextMachine)
            rows.SetFailureStatus(pending[nextMachine], text);
    }
    if (quit)
        quit();
}
