#include "cli/CParallelRunner.h"

#include "machines/CMachine.h"
#include "session/CSocketTovi.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

CParallelRunner::CParallelRunner(int jobs, std::FILE* stream) : jobs(std::max(1, jobs)), stream(stream) {}

bool CParallelRunner::Run(const CMachineList& machines, const QString& password, const Configure& configure)
{
    firstRow = rows.size();
    for (CMachine* machine : machines)
        rows.append(Row{machine, machine->address, QString(), false});
    const qsizetype count = std::min<qsizetype>(jobs, machines.size());
    std::vector<CMachineList> shares(static_cast<size_t>(count));
    for (qsizetype i = 0; i < machines.size(); ++i)
        shares[size_t(i % count)].append(machines[i]);

    QEventLoop loop;
    std::vector<std::unique_ptr<CSocketTovi>> sessions;
    int running = 0;
    for (const CMachineList& share : shares) {
        auto session = std::make_unique<CSocketTovi>(*this);
        session->SetPort(port);
        session->SetTimeouts(timeouts);
        session->SetPassword(password);
        session->Enqueue(share);
        if (configure)
            configure(*session);
        QObject::connect(session.get(), &CSocketTovi::finished, &loop, [&running, &loop] {
            if (--running == 0)
                loop.quit();
        });
        sessions.push_back(std::move(session));
    }
    QTimer timer;
    timer.setInterval(timeouts.checkPeriod);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&sessions] {
        for (const auto& session : sessions) {
            if (!session->IsFinished())
                session->CheckTimeout();
        }
    });
    running = int(sessions.size());
    for (const auto& session : sessions)
        session->ConnectNext(0);
    if (running > 0) {
        timer.start();
        loop.exec();
    }
    bool ok = true;
    for (const auto& session : sessions)
        ok = ok && session->IsFinished() && !session->LoginFailed();
    return ok;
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

const CParallelRunner::Row* CParallelRunner::LastRow(CIpAddress address) const
{
    for (qsizetype i = rows.size(); i-- > 0;) {
        if (rows[i].address == address)
            return &rows[i];
    }
    return nullptr;
}

void CParallelRunner::SetStatus(const CMachine* machine, const QString& text)
{
    if (Row* row = FindRow(machine); row && row->status != text) {
        row->status = text;
        Print(*row);
    }
}

void CParallelRunner::SetFailureStatus(const CMachine* machine, const QString& text)
{
    if (Row* row = FindRow(machine)) {
        row->status = text;
        row->failed = true;
        row->machine = nullptr;
        Print(*row);
    }
}

void CParallelRunner::Print(const Row& row)
{
    if (!stream)
        return;
    std::fprintf(stream, "%s  %s\n", qPrintable(row.address.ToText()), qPrintable(row.status));
    std::fflush(stream);
}
