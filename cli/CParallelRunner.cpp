#include "cli/CParallelRunner.h"

#include "cli/CCommandResult.h"
#include "cli/SessionCommandLine.h"
#include "cli/TerminalText.h"
#include "platform/CTerminationSignals.h"
#include "session/CSocketTovi.h"

#include <QCoreApplication>
#include <QEventLoop>

// Every --jobs that tovictl takes runs that many sessions at once.
static_assert(SessionCommandLine::kMaxJobs <= CFleetRunner::kMaxJobs);

CParallelRunner::CParallelRunner() : fleet(*this)
{
    fleet.SetSessionEnd([this](const CMachine& machine, const CSocketTovi& session) {
        rows.SetOutputPath(&machine, session.OutputPath());
    });
    journal.SetOperationName(QCoreApplication::arguments().value(1));
    journal.SetWarning([](const QString& text) {
        TerminalText::Error(
            QStringLiteral("warning: not recorded in the operations journal or the backup history: %1")
                .arg(text));
        CCommandResult::SetNotRecorded(text);
    });
    fleet.SetObserver(&journal);
}

CParallelRunner::~CParallelRunner() = default;

bool CParallelRunner::Run(const CMachineList& machines, const QString& password, const Configure& configure)
{
    // Once SIGINT or SIGTERM came, nothing more starts; a run under way is cancelled, its sessions end
    // and their files go, and the program ends by the signal (main).
    if (CTerminationSignals::Received() != 0)
        return false;
    rows.BeginRun(machines.Distinct());
    QEventLoop loop;
    QObject::connect(&fleet, &CFleetRunner::finished, &loop, &QEventLoop::quit);
    QMetaObject::Connection interrupted;
    if (CTerminationSignals* termination = CTerminationSignals::Installed())
        interrupted =
            QObject::connect(termination, &CTerminationSignals::received, &fleet, &CFleetRunner::Cancel);
    fleet.Start(machines, password, configure);
    loop.exec();
    QObject::disconnect(interrupted);
    journal.Flush(); // the run's records are written before its output says whether they were
    return fleet.AllServed();
}
