/*
 * Runs a command's machines in the modal runner window, after a run summary when CRunChoices
 * offers one. Run first lets the command's configure step act on a probe session built over a
 * silent runner, to learn the operation and the source file. It builds the window's options from
 * the launcher's fields. For a summarised run it loads the operation's remembered choices from
 * QSettings, shows the summary, and saves what was chosen before the window opens. Once the window
 * closes, the failure limit and skip choice set there become the launcher's fields and are saved
 * again for the operation.
 */
#include "session/gui/CRunnerWindowLauncher.h"

#include "session/CSilentSessionRunner.h"
#include "session/CSocketTovi.h"
#include "session/gui/CDlgRunSummary.h"
#include "session/gui/CDlgSocketTovi.h"

#include "machines/CMachine.h"
#include "session/CRunChoices.h"
#include "session/CRunFileFacts.h"
#include "session/CSessionJob.h"

#include <QSettings>
#include <memory>

void CRunnerWindowLauncher::SetParallelSessions(int count)
{
    // Out-of-range counts are clamped rather than refused: 0 or -3 becomes 1, and 40 becomes 32.
    parallelSessions = qBound(1, count, kMaxParallelSessions);
}

bool CRunnerWindowLauncher::Run(const CMachineList& machines, const QString& password,
                                const Configure& configure)
{
    // What the run does decides what the window offers: the command's configure step is tried on a session
    // that never connects.
    CSilentSessionRunner silent;
    // The probe only records what configure asks for, such as the operation and source path;
    // nothing connects.
    CSocketTovi probe(silent);
    if (configure)
        configure(probe);
    const SessionOperation kind = probe.GetOperation();
    // The summary's counts and first machine come from the distinct list, while the window below
    // is given the full list.
    const CMachineList distinct = machines.Distinct();
    const bool summarised = CRunChoices::Offered(kind, int(distinct.size()));
    const bool rollout = kind == SessionOperation::Firmware || kind == SessionOperation::InstallApp;

    CDlgSocketTovi::Options options;
    options.parallelSessions = parallelSessions;
    options.port = port;
    options.timeouts = timeouts;
    options.proof = proof;
    // The failure limit is offered for firmware and install runs, and also for any other run that
    // gets a summary.
    options.offerFailureLimit = rollout || summarised;
    options.failureLimit = failureLimit;
    if (kind == SessionOperation::Firmware)
        options.skipRelease = CFirmwareRelease::FromFileName(probe.SourcePath());
    options.skipCurrent = skipCurrent;

    // Nothing is sent before the operator has seen the run summary and started the run.
    std::unique_ptr<QSettings> settings;
    CRunChoices chosen;
    if (summarised) {
        // An empty settingsFile means the user's default QSettings; otherwise the ini file at that
        // path is used.
        settings = settingsFile.isEmpty() ? std::make_unique<QSettings>()
                                          : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
        CRunChoices defaults;
        defaults.sessions = parallelSessions;
        defaults.failureLimit = failureLimit;
        defaults.skipCurrent = skipCurrent;
        CDlgRunSummary::Facts facts;
        facts.operation = kind;
        facts.machines = int(distinct.size());
        facts.maxSessions = kMaxParallelSessions;
        const CRestartExpectation expected =
            probe.Job() ? probe.Job()->AfterRestart(*distinct.first()) : CRestartExpectation();
        // Restart runs have no file, so their summary has no file facts.
        if (kind != SessionOperation::Restart) {
            QString version;
            const CFirmwareRelease named = CFirmwareRelease::FromFileName(probe.SourcePath());
            // The version shown is the release named by a firmware file name when it is known;
            // otherwise it is the job's expected application name and version. Install runs always
            // take the second path. trimmed drops the joining space when one part is empty.
            if (kind != SessionOperation::InstallApp && named.known)
                version = named.Text();
            else if (expected.kind == CRestartExpectation::Application)
                version = QStringLiteral("%1 %2").arg(expected.appName, expected.appVersion).trimmed();
            facts.file = CRunFileFacts::Of(probe.SourcePath(), version);
        }
        if (options.skipRelease.known) {
            facts.current = options.skipRelease.Text();
            // For example, with 20 distinct machines of which 5 already run the named release,
            // alreadyCurrent is 5.
            for (const CMachine* machine : distinct)
                facts.alreadyCurrent += options.skipRelease.RunsOn(*machine) ? 1 : 0;
        }
        // The summary opens with the choices remembered for this operation, falling back to the
        // launcher's current fields.
        CDlgRunSummary summary(facts, CRunChoices::Load(*settings, kind, defaults), parent);
        const bool start = summaryPrompt ? summaryPrompt(summary) : summary.exec() == QDialog::Accepted;
        // A declined summary ends the run before any window opens or any machine is contacted.
        if (!start)
            return false;
        chosen = summary.Choices();
        // The choices are saved as soon as the run starts, so they are kept even when the window
        // later fails.
        chosen.Save(*settings, kind);
        options.parallelSessions = chosen.sessions;
        options.failureLimit = chosen.failureLimit;
        options.skipCurrent = chosen.skipCurrent;
        options.rollout.batch = {chosen.batch, false};
        options.rollout.pause = chosen.pause;
    }
    options.operation = kind;
    options.named = true;

    CDlgSocketTovi window(machines, password, configure, options, parent);
    if (journalWarning)
        QObject::connect(&window, &CDlgSocketTovi::notRecorded, journalWarning);
    if (windowObserver)
        windowObserver(window);
    window.exec();
    // The failure limit and skip choice are taken from the window only when it showed their boxes.
    if (window.StopAfterBox())
        failureLimit = window.FailureLimit();
    if (window.SkipCurrentBox())
        skipCurrent = window.SkipsCurrent();
    // What the operator changed in the runner is the operation's next start.
    if (settings) {
        // For a box the window did not show, the value chosen in the summary is saved unchanged.
        chosen.failureLimit = window.StopAfterBox() ? failureLimit : chosen.failureLimit;
        chosen.skipCurrent = window.SkipCurrentBox() ? skipCurrent : chosen.skipCurrent;
        chosen.Save(*settings, kind);
    }
    return window.Success();
}
