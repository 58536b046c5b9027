#include "cli/CParallelRunner.h"

#include "cli/SessionCommandLine.h"
#include "session/CSocketTovi.h"

#include <QEventLoop>

// Every --jobs that tovictl takes runs that many sessions at once.
static_assert(SessionCommandLine::kMaxJobs <= CFleetRunner::kMaxJobs);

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
