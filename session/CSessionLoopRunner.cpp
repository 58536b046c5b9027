#include "session/CSessionLoopRunner.h"

#include "machines/CMachine.h"
#include "session/CSocketTovi.h"

#include <QEventLoop>
#include <QTimer>

bool CSessionLoopRunner::Run(const CMachineList& machines, const QString& password,
                             const Configure& configure)
{
    firstRow = rows.size();
    for (CMachine* machine : machines)
        rows.append(Row{machine, machine->address, QString(), false});
    progress = 0;
    unitsAdded = 0;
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
    if (!session.IsFinished() && !cancelled) {
        timer.start();
        loop.exec();
    }
    running = nullptr;
    runningLoop = nullptr;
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

CSessionLoopRunner::Row* CSessionLoopRunner::FindRow(const CMachine* machine)
{
    if (!machine)
        return nullptr;
    for (qsizetype i = firstRow; i < rows.size(); ++i) {
        if (rows[i].machine == machine)
            return &rows[i];
    }
    return nullptr;
}

void CSessionLoopRunner::SetStatus(const CMachine* machine, const QString& text)
{
    if (Row* row = FindRow(machine)) {
        row->status = text;
        if (statusObserver)
            statusObserver(*row);
    }
}

void CSessionLoopRunner::SetFailureStatus(const CMachine* machine, const QString& text)
{
    if (Row* row = FindRow(machine)) {
        row->status = text;
        row->failed = true;
        row->machine = nullptr;
        if (statusObserver)
            statusObserver(*row);
    }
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
