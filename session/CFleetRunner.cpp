/*
 * Serves a run's machines through a fixed set of slots, each holding one machine's session, then
 * its restart proof, then its epilogue check. Each session's finished signal reaches SessionEnded
 * through a queued call. SessionEnded either releases the slot or starts a CRestartProof; Release
 * reports the machine and pulls the next one. Machines start only up to batchEnd, and when no slot
 * is busy BatchEnded opens the next batch or skips the rest. A generation counter, raised by each
 * Start, makes an earlier run's queued callbacks do nothing.
 */
#include "session/CFleetRunner.h"

#include "machines/CMachine.h"
#include "session/CJobEpilogue.h"
#include "session/CSessionJob.h"
#include "session/CSocketTovi.h"

#include <QTimer>

// One of the N places: the session or the restart proof of the machine it serves, and the session's
// timeout clock.
struct CFleetRunner::Slot
{
    std::unique_ptr<CSocketTovi> session;
    std::unique_ptr<CRestartProof> proof;
    std::unique_ptr<CJobEpilogue> epilogue; // what the job left for after its session
    // The timer ticks only while a session runs and calls its CheckTimeout; the proof and check
    // stages are not timed by it.
    QTimer timer;
    CMachine* machine = nullptr;
    QString outputPath; // the file the machine's session received
};

CFleetRunner::CFleetRunner(CSessionRunner& rows, QObject* parent) : QObject(parent), rows(rows) {}

CFleetRunner::~CFleetRunner()
{
    // Live sessions and proofs are closed and moved to ended, then ended is cleared, which
    // destroys them with the runner.
    for (auto& slot : places)
        Drop(*slot);
    ended.clear();
}

void CFleetRunner::SetRestartProof(bool on, const CRestartProof::Timing& timing)
{
    proveRestarts = on;
    proofTiming = timing;
}

void CFleetRunner::SetFailureLimit(int limit)
{
    // A negative limit becomes 0, meaning no limit. During a run the new limit applies at once:
    // with 3 failures so far, a new limit of 2 stops starting machines.
    failureLimitOverride = qMax(0, limit);
    if (!running)
        return;
    failureLimit = failureLimitOverride;
    StopAtFailureLimit();
}

void CFleetRunner::StopAtFailureLimit()
{
    if (stopped || failureLimit <= 0 || failures < failureLimit)
        return;
    stopped = true;
    // The sessions under way may still fail; the rows never started name the failures that stopped it.
    failuresAtStop = failures;
}

void CFleetRunner::Start(const CMachineList& machines, const QString& runPassword,
                         const Configure& runConfigure)
{
    // The previous run's sessions are dropped and ended is cleared right after, which destroys
    // them at once.
    for (auto& slot : places)
        Drop(*slot);
    places.clear();
    ended.clear();
    ++generation;
    // Distinct leaves each machine once, so a machine listed twice is served once.
    pending = machines.Distinct();
    nextMachine = 0;
    batchSize = rollout.BatchSize(int(pending.size()));
    // For example, a plan giving batch size 10 for 25 machines ends the first batch before index
    // 10; BatchEnded later moves the end to 20, then 25.
    batchEnd = qMin(qsizetype(batchSize), pending.size());
    // A limit set through SetFailureLimit, including 0 for none, wins over the plan's limit.
    failureLimit =
        failureLimitOverride >= 0 ? failureLimitOverride : rollout.FailureLimit(int(pending.size()));
    failures = 0;
    failuresAtStop = 0;
    machinesDone = 0;
    busy = 0;
    running = true;
    stopped = false;
    stoppedByGate = false;
    stoppedByOperator = false;
    cancelled = false;
    allServed = true;
    failed.clear();
    lastText.clear();
    password = runPassword;
    configure = runConfigure;

    // Only min(jobs, machines) slots are made, so 3 jobs for 2 machines give 2 slots. Each Slot
    // sits in a unique_ptr, so references captured by its lambdas stay valid while places grows.
    for (int i = 0; i < jobs && i < pending.size(); ++i) {
        places.push_back(std::make_unique<Slot>());
        Slot& slot = *places.back();
        slot.timer.setInterval(timeouts.checkPeriod);
        connect(&slot.timer, &QTimer::timeout, this, [&slot] {
            if (slot.session)
                slot.session->CheckTimeout();
        });
    }
    for (auto& slot : places)
        StartNext(*slot);
    // Every machine of the first batch was skipped, so no session will call Release, and the batch
    // ends here.
    if (busy == 0)
        BatchEnded();
}

void CFleetRunner::StartNext(Slot& slot)
{
    // Each call starts at most one session, looping past skipped machines. A skipped machine
    // counts as done at once, and the verdict decides whether it is also a failure.
    while (!stopped && nextMachine < batchEnd) {
        CMachine* machine = pending[nextMachine++];
        const QString skipText = skipCheck ? skipCheck(*machine) : QString();
        if (!skipText.isEmpty()) {
            SetStatus(machine, skipText);
            if (observer)
                observer->MachineSkipped(*machine, skipText);
            MachineDone(machine);
            continue;
        }
        ++busy;
        slot.machine = machine;
        slot.outputPath.clear();
        slot.session = std::make_unique<CSocketTovi>(*this);
        CSocketTovi& session = *slot.session;
        session.SetPort(port);
        session.SetTimeouts(timeouts);
        session.SetPassword(password);
        // Each session serves a one-machine list; the command's configure step runs after the
        // runner's own settings, so its settings come last.
        session.Enqueue(CMachineList{machine});
        if (configure)
            configure(session);
        // The session's end is handled from the event loop, never inside its own signal.
        connect(
            &session, &CSocketTovi::finished, this,
            [this, &slot, run = generation] {
                // A finished signal queued by a run that has since ended or restarted is ignored.
                if (run == generation)
                    SessionEnded(slot);
            },
            Qt::QueuedConnection);
        connect(&session, &CSocketTovi::fileReceived, this, [this, machine, &session] {
            if (observer)
                observer->MachineReceived(*machine, session);
        });
        slot.timer.start();
        emit machineStarted(machine);
        if (observer)
            observer->MachineStarted(*machine, session);
        session.ConnectNext(0);
        return;
    }
}

void CFleetRunner::SessionEnded(Slot& slot)
{
    if (!slot.session || !slot.machine)
        return;
    slot.timer.stop();
    CSocketTovi& session = *slot.session;
    CMachine* machine = slot.machine;
    // A session that did not finish, or whose login was refused, marks the run not fully served,
    // even when its row did not fail.
    if (!session.IsFinished() || session.LoginFailed())
        allServed = false;
    if (sessionEnd)
        sessionEnd(*machine, session);
    slot.outputPath = session.OutputPath();
    const CRestartProof::Timing timing = proofTiming.ForReplyTime(session.SlowestReplyMs());
    CRestartExpectation expectation;
    // No proof is expected for a machine already marked failed, so a failed upload is not followed
    // by a wait.
    if (proveRestarts && session.Job() && !failed.contains(machine))
        expectation = session.Job()->AfterRestart(*machine);
    if (session.Job())
        slot.epilogue = session.Job()->Epilogue(*machine);
    slot.session.reset();
    // No restart means the slot is released at once, and the epilogue's check is not started
    // either.
    if (!expectation.Restarts()) {
        Release(slot);
        return;
    }
    SetStatus(machine, CRestartProof::WaitingText());
    slot.proof = std::make_unique<CRestartProof>(*machine, expectation, timing, port);
    slot.proof->Start([this, &slot, machine, run = generation](bool ok, const QString& text) {
        if (run != generation)
            return;
        if (ok)
            SetStatus(machine, text);
        else
            SetFailureStatus(machine, text);
        // The proof is still in its own call: it goes once that has returned.
        QMetaObject::invokeMethod(
            this,
            [this, &slot, machine, ok, run] {
                if (run != generation)
                    return;
                slot.proof.reset();
                // The epilogue's check runs only after a proof that passed; a failed proof, or no
                // check to start, releases the slot.
                if (!ok || !StartCheck(slot, *machine))
                    Release(slot);
            },
            Qt::QueuedConnection);
    });
}

bool CFleetRunner::StartCheck(Slot& slot, CMachine& machine)
{
    if (!slot.epilogue)
        return false;
    const CJobEpilogue::Context context{port, timeouts, password};
    const bool started = slot.epilogue->StartCheck(
        machine, context, [this, &slot, &machine, run = generation](bool ok, const QString& text) {
            if (run != generation)
                return;
            if (ok)
                SetStatus(&machine, text);
            else
                SetFailureStatus(&machine, text);
            QMetaObject::invokeMethod(
                this,
                [this, &slot, run] {
                    if (run == generation)
                        Release(slot);
                },
                Qt::QueuedConnection);
        });
    // The checking text shows only when the check really started; the callback's text replaces it
    // later.
    if (started)
        SetStatus(&machine, slot.epilogue->CheckingText());
    return started;
}

void CFleetRunner::Release(Slot& slot)
{
    CMachine* machine = slot.machine;
    // A slot with no machine was already released or cancelled, so a second call does nothing and
    // busy is not lowered twice.
    if (!machine)
        return;
    slot.machine = nullptr;
    --busy;
    const bool ok = Succeeded(*machine);
    // The epilogue concludes with the failure flag and the row's last text, and the report goes to
    // the observer.
    const QString report = slot.epilogue ? slot.epilogue->Conclude(!ok, lastText.value(machine)) : QString();
    slot.epilogue.reset();
    if (observer)
        observer->MachineEnded(*machine, {lastText.value(machine), !ok, false, slot.outputPath, report});
    MachineDone(machine);
    // The freed slot takes the next machine of the batch; once no slot is busy, the batch ends.
    StartNext(slot);
    if (busy == 0)
        BatchEnded();
}

bool CFleetRunner::Succeeded(const CMachine& machine) const
{
    return verdict ? verdict(machine) : !failed.contains(&machine);
}

void CFleetRunner::MachineDone(const CMachine* machine)
{
    ++machinesDone;
    // Each machine that passes through here adds kUnitsPerMachine to the rows' progress, whether
    // served, failed or left out by the skip check.
    rows.AddProgress(kUnitsPerMachine);
    emit machineEnded(machine);
    emit machineDone(machinesDone, int(pending.size()));
    if (!machine || Succeeded(*machine))
        return;
    ++failures;
    StopAtFailureLimit();
}

void CFleetRunner::BatchEnded()
{
    if (!stopped && nextMachine < pending.size()) {
        const int batches = int((pending.size() + batchSize - 1) / batchSize);
        const int done = int(nextMachine / batchSize);
        // For example, 25 machines in batches of 10 give the gate done = 10 / 10 = 1 and batches =
        // (25 + 9) / 10 = 3 after the first batch.
        if (rollout.pause && batchGate && !batchGate(done, batches, failures)) {
            stopped = true;
            stoppedByGate = true;
        } else {
            batchEnd = qMin(batchEnd + batchSize, pending.size());
            for (auto& slot : places) {
                if (!slot->machine)
                    StartNext(*slot);
            }
            // Sessions were started, so the last Release to bring busy back to 0 calls BatchEnded
            // again.
            if (busy > 0)
                return;
            if (nextMachine < pending.size() && !stopped)
                return BatchEnded(); // the whole batch was skipped
        }
    }
    // An operator stop gives its own text, then a gate stop; otherwise the failure limit was
    // reached, and the text names failuresAtStop.
    if (nextMachine < pending.size())
        SkipRest(stoppedByOperator ? QStringLiteral("Skipped: run stopped")
                 : stoppedByGate   ? QStringLiteral("Skipped: rollout stopped")
                                   : CRolloutPlan::SkippedText(failuresAtStop));
    Finish();
}

void CFleetRunner::SkipRest(const QString& text)
{
    if (nextMachine >= pending.size())
        return;
    // Machines skipped here do not pass through MachineDone, so they add no progress units and no
    // failures; Finish completes the rows' progress unless the run was cancelled.
    allServed = false;
    for (; nextMachine < pending.size(); ++nextMachine) {
        SetFailureStatus(pending[nextMachine], text);
        if (observer)
            observer->MachineSkipped(*pending[nextMachine], text);
    }
}

void CFleetRunner::Finish()
{
    running = false;
    if (!cancelled)
        rows.CompleteProgress();
    // finished is emitted from the event loop, and only if no new run has started meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, run = generation] {
            if (run == generation)
                emit finished();
        },
        Qt::QueuedConnection);
}

void CFleetRunner::StopStarting()
{
    // A run stopped by the failure limit or the gate ignores this call, so its own skip text
    // stays.
    if (!running || stopped)
        return;
    stopped = true;
    stoppedByOperator = true;
    if (busy == 0)
        BatchEnded();
}

void CFleetRunner::Cancel()
{
    if (!running)
        return;
    cancelled = true;
    stopped = true;
    allServed = false;
    // Each busy slot ends failed and cancelled: its epilogue check is stopped and concluded, the
    // observer is told, and the session and proof are dropped.
    for (auto& slot : places) {
        if (!slot->machine)
            continue;
        SetFailureStatus(slot->machine, QStringLiteral("Cancelled"));
        if (slot->epilogue)
            slot->epilogue->StopCheck();
        const QString report =
            slot->epilogue ? slot->epilogue->Conclude(true, QStringLiteral("Cancelled")) : QString();
        if (observer)
            observer->MachineEnded(*slot->machine,
                                   {QStringLiteral("Cancelled"), true, true, slot->outputPath, report});
        Drop(*slot);
        // With the session moved out and the machine cleared, a queued SessionEnded or Release for
        // this slot returns at its first check.
        slot->machine = nullptr;
    }
    // busy is zeroed directly because no Release will run for these slots.
    busy = 0;
    SkipRest(QStringLiteral("Skipped: cancelled"));
    // Cancel may come from inside a session's call: the ended objects go from the event loop.
    QMetaObject::invokeMethod(
        this, [this] { ended.clear(); }, Qt::QueuedConnection);
    Finish();
}

void CFleetRunner::Drop(Slot& slot)
{
    // The session and proof are moved to ended rather than destroyed, because Drop may run inside
    // one of their own calls. ended is cleared by Start, by the destructor or by Cancel's queued
    // call.
    slot.timer.stop();
    if (slot.session) {
        slot.session->Close();
        ended.push_back(std::move(slot.session));
    }
    if (slot.proof) {
        slot.proof->Stop();
        ended.push_back(std::move(slot.proof));
    }
    if (slot.epilogue) {
        slot.epilogue->StopCheck();
        slot.epilogue.reset();
    }
}

void CFleetRunner::SetStatus(const CMachine* machine, const QString& text)
{
    // Every text is kept in lastText for Release and the observer. A machine added to failed by
    // SetFailureStatus stays there after a later SetStatus.
    lastText.insert(machine, text);
    rows.SetStatus(machine, text);
}

void CFleetRunner::SetFailureStatus(const CMachine* machine, const QString& text)
{
    failed.insert(machine);
    lastText.insert(machine, text);
    rows.SetFailureStatus(machine, text);
}
