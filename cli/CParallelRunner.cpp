#include "cli/CParallelRunner.h"

#include "session/CSocketTovi.h"

#include <QEventLoop>

CParallelRunner::CParallelRunner() : fleet(*this)
{
    fleet.SetSessionEnd([this](const CMachine& machine, const CSocketTovi& session) {
        rows.SetOutputPath(&machine, session.OutputPath());
    });
}

CParallelRunner::~CParallelRunner() = default;

bool CParallelRunner::Run(const CMachineList& machines, const QString& password, const Configure& configure)
{
    rows.BeginRun(machines.Distinct());
    QEventLoop loop;
    QObject::connect(&fleet, &CFleetRunner::finished, &loop, &QEventLoop::quit);
    fleet.Start(machines, password, configure);
    loop.exec();
    return fleet.AllServed();
}
