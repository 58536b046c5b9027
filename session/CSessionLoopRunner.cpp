/*
 * Runs one session over the distinct queued machines in a local event loop, and records the rows
 * and progress that the session reports back through the CSessionRunner methods. Run configures
 * the session, runs the loop until the session's finished signal or Cancel quits it, then gives
 * each machine's last row to the job's epilogue. Cancel can only reach the session and loop while
 * Run is inside them, because the pointers are cleared once the loop returns.
 */
#include "session/CSessionLoopRunner.h"

#include "machines/CMachine.h"
#include "session/CJobEpilogue.h"
#include "session/CSessionJob.h"
#include "session/CSocketTovi.h"

#include <QEventLoop>
#include <QTimer>

bool CSessionLoopRunner::Run(const CMachineList& queued, const QString& password, const Configure& configure)
{
    const CMachineList machines = queued.Distinct();
    rows.BeginRun(machines);
    progress = 0;
    unitsAdded = 0;
    // Two units per distinct machine: three machines give a maximum of 6.
    progressMaximum = 2 * int(machines.size());
    succeeded = false;
    cancelled = false;

    CSocketTovi session(*this);
    session.SetPort(port);
    session.SetTimeouts(timeouts);
    session.SetPassword(password);
    session.Enqueue(machines);
    if (configure)
        configure(session);
    if (sessionObserver)
        sessionObserver(session);

    QEventLoop loop;
    QTimer timer;
    timer.setInterval(timeouts.checkPeriod);
    QObject::connect(&timer, &QTimer::timeout, &session, [&session] { session.CheckTimeout(); });
    QObject::connect(&session, &CSocketTovi::finished, &loop, &QEventLoop::quit);
    running = &session;
    runningLoop = &loop;
    session.ConnectNext(0);
    // The session can finish inside ConnectNext, or a Cancel from configure or the observer may
    // already have come; exec would then wait for a finished signal that was already emitted.
    if (!session.IsFinished() && !cancelled) {
        timer.start();
        loop.exec();
    }
    running = nullptr;
    runningLoop = nullptr;
    // No restart proof here: each machine's outcome is its row's last text.
    if (CSessionJob* job = session.Job()) {
        for (CMachine* machine : machines) {
            if (std::unique_ptr<CJobEpilogue> epilogue = job->Epilogue(*machine)) {
                const Row* row = rows.LastRow(machine);
                // A machine with no row counts as failed, with empty text.
                epilogue->Conclude(!row || row->failed, row ? row->status : QString());
            }
        }
    }
    succeeded = session.IsFinished() && !session.LoginFailed() && !cancelled;
    return succeeded;
}

void CSessionLoopRunner::Cancel()
{
    cancelled = true;
    if (running)
        running->Close();
    if (runningLoop)
        runningLoop->quit();
}

void CSessionLoopRunner::SetStatus(const CMachine* machine, const QString& text)
{
    rows.SetStatus(machine, text);
}

void CSessionLoopRunner::SetFailureStatus(const CMachine* machine, const QString& text)
{
    rows.SetFailureStatus(machine, text);
}

void CSessionLoopRunner::AddProgress(int units)
{
    progress += units;
    unitsAdded += units;
}

void CSessionLoopRunner::CompleteProgress()
{
    progress = progressMaximum;
}
