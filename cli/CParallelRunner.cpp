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

bool CParallelRunner::Run(const CMachineList& machines, const QString& runPassword,
                          const Configure& runConfigure)
{
    firstRow = rows.size();
    for (CMachine* machine : machines)
        rows.append(Row{machine, machine->address, QString(), false, QString()});
    pending = machines;
    nextMachine = 0;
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
    if (nextMachine >= pending.size())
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
    for (qsizetype i = firstRow; i < rows.size(); ++i) {
        if (rows[i].address == machine->address && rows[i].outputPath.isEmpty())
            rows[i].outputPath = slot.session->OutputPath();
    }
    slot.session.reset();
    auto release = [this, &slot] {
        slot.machine = nullptr;
        --busy;
        StartNext(slot);
        if (busy == 0 && quit)
            quit();
    };
    if (follow && machine) {
        follow(*machine, release);
        return;
    }
    release();
}

CParallelRunner::Row* CParallelRunner::FindRow(const CMachine* machine)
{
    if (!machine)
        return nullptr;
    for (qsizetype i = firstRow; i < rows.size(); ++i) {
        if (rows[i].machine == machine)
            return &rows[i];
    }
    return nullptr;
}

void CParallelRunner::SetStatus(const CMachine* machine, const QString& text)
{
    if (Row* row = FindRow(machine)) {
        row->status = text;
        if (statusObserver)
            statusObserver(*row);
    }
}

void CParallelRunner::SetFailureStatus(const CMachine* machine, const QString& text)
{
    if (Row* row = FindRow(machine)) {
        row->status = text;
        row->failed = true;
        row->machine = nullptr;
        if (statusObserver)
            statusObserver(*row);
    }
}

const CParallelRunner::Row* CParallelRunner::LastRow(CIpAddress address) const
{
    for (qsizetype i = rows.size(); i-- > 0;) {
        if (rows[i].address == address)
            return &rows[i];
    }
    return nullptr;
}
