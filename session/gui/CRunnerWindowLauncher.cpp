#include "session/gui/CRunnerWindowLauncher.h"

#include "session/CSilentSessionRunner.h"
#include "session/CSocketTovi.h"
#include "session/gui/CDlgSocketTovi.h"

void CRunnerWindowLauncher::SetParallelSessions(int count)
{
    parallelSessions = qBound(1, count, kMaxParallelSessions);
}

bool CRunnerWindowLauncher::Run(const CMachineList& machines, const QString& password,
                                const Configure& configure)
{
    // What the run does decides what the window offers: the command's configure step is tried on a session
    // that never connects.
    CSilentSessionRunner silent;
    CSocketTovi probe(silent);
    if (configure)
        configure(probe);
    const SessionOperation kind = probe.GetOperation();
    const bool rollout = kind == SessionOperation::Firmware || kind == SessionOperation::InstallApp;

    CDlgSocketTovi::Options options;
    options.parallelSessions = parallelSessions;
    options.port = port;
    options.timeouts = timeouts;
    options.proof = proof;
    options.offerFailureLimit = rollout;
    options.failureLimit = failureLimit;
    if (kind == SessionOperation::Firmware)
        options.skipRelease = CFirmwareRelease::FromFileName(probe.SourcePath());
    options.skipCurrent = skipCurrent;

    CDlgSocketTovi window(machines, password, configure, options, parent);
    if (journalWarning)
        QObject::connect(&window, &CDlgSocketTovi::notRecorded, journalWarning);
    if (windowObserver)
        windowObserver(window);
    window.exec();
    if (window.StopAfterBox())
        failureLimit = window.FailureLimit();
    if (window.SkipCurrentBox())
        skipCurrent = window.SkipsCurrent();
    return window.Success();
}
