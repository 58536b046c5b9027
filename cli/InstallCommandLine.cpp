/*
 * Runs the install command line: it parses and checks every option, the keys file, the application
 * file and any baseline before a machine is contacted, then polls the machines that are known only
 * by address. Machines the baseline says already run the wanted application are set aside with a
 * skipped status. The rest go to CInstallCommand through a CParallelRunner whose verdict, restart
 * proof and batch gate come from the options. Each machine then gets one result line built from
 * the runner's last row for it. The collected install reports go to the --report file, to the JSON
 * document or to standard output.
 */
#include "cli/InstallCommandLine.h"

#include "apps/CAppKeys.h"
#include "apps/CInstallCommand.h"
#include "cli/AppCommand.h"
#include "cli/CCommandResult.h"
#include "cli/CConsolePrompt.h"
#include "cli/CParallelRunner.h"
#include "cli/CPasswordSource.h"
#include "cli/CStatusLines.h"
#include "cli/CTerminalInstallPrompt.h"
#include "cli/SessionCommandLine.h"
#include "cli/SessionTargets.h"
#include "cli/TerminalText.h"
#include "discovery/CDiscoveryMapList.h"
#include "machines/CBaseline.h"
#include "machines/CMachine.h"
#include "platform/COutputFile.h"
#include "platform/CTextLogSink.h"
#include "session/CPollCommand.h"
#include "session/CRestartProof.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The shared options this command uses are output format, parallel jobs, rollout batches and
// --verify. The same set goes to both AddOptions and Read, so the options read back match the ones
// offered.
constexpr SessionCommandLine::Features kFeatures{
    .format = true, .jobs = true, .rollout = true, .verify = true};

void AddOptions(QCommandLineParser& parser)
{
    SessionCommandLine::AddOptions(parser, kFeatures,
                                   QStringLiteral("Install on the machines a discovery finds."));
    // These are the install's own options beside the shared session ones. --type defaults to new,
    // and --option may be repeated, each value read by CTerminalInstallPrompt::ReadOption.
    parser.addOptions({
        {QStringLiteral("dataset"),
         QStringLiteral("The app's dataset to start from (else the machine's own)."), QStringLiteral("NAME")},
        {QStringLiteral("type"), QStringLiteral("new, upgrade or custom."), QStringLiteral("TYPE"),
         QStringLiteral("new")},
        {QStringLiteral("option"),
         QStringLiteral("custom: a setting group and its choice, e.g. \"Keypad "
                        "Constants=target\" (repeatable)."),
         QStringLiteral("NAME=target|app|reset")},
        {QStringLiteral("report"),
         QStringLiteral("Write the install reports to FILE (else to standard output, or as \"report\" in "
                        "the JSON document)."),
         QStringLiteral("FILE")},
        {QStringLiteral("keys"),
         QStringLiteral(
             "Read the key values from this APPKEYS file (else from settings.xml, as app show does)."),
         QStringLiteral("FILE")},
        {QStringLiteral("skip-current"),
         QStringLiteral("With --baseline: install nothing on the machines whose application (name, version, "
                        "dataset) is what the baseline's rule for them wants; they count as succeeded.")},
        {QStringLiteral("baseline"), QStringLiteral("The baseline --skip-current reads."),
         QStringLiteral("FILE")},
        {QStringLiteral("backup-dir"),
         QStringLiteral("Keep each machine's current application in DIR, named "
                        "like a backup, before the new "
                        "one is sent."),
         QStringLiteral("DIR")},
    });
}

// A row's last text says the install went through (and, with --verify, that the machine is back: a failed
// check detaches the row).
bool Installed(const CParallelRunner::Row* row, bool verified)
{
    // A machine with no row was never run, and a failed row counts as not installed whatever its
    // text says.
    if (!row || row->failed)
        return false;
    // With --verify the row must end in the restart proof's pass text. Without it, the install
    // step's own text must start with "App Installed. Restarted".
    return verified ? CRestartProof::IsPassText(row->status)
                    : row->status.startsWith(u"App Installed. Restarted");
}

} // namespace

namespace InstallCommandLine {

int Run(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("tovictl install FILE: installs the application file on "
                       "each machine. With Keypad "
                       "Constants \"Use target values\" (new keeps none, upgrade "
                       "keeps all) the machine's "
                       "current values are carried into the chosen dataset and "
                       "the pins removed and added "
                       "are reported."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("install"), QStringLiteral("the command"));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the application file (.zlk)"));
    AddOptions(parser);
    // JSON is first judged from the raw arguments, so even a parse error is reported in the asked
    // form. SetJson settles it once the options are read.
    CCommandResult result(QStringLiteral("install"), CCommandResult::WantsJson(app.arguments()));
    QString error;
    if (!SessionCommandLine::Parse(parser, app.arguments(), error))
        return result.Refuse(error);

    const QStringList positional = parser.positionalArguments();
    // The parser counts "install" itself as the first positional argument, so exactly two are
    // needed and the file is the second.
    if (positional.size() != 2)
        return result.Refuse(QStringLiteral("give one application FILE (see tovictl install --help)"));
    const QString file = positional[1];
    SessionCommandLine::Options options;
    if (!SessionCommandLine::Read(parser, kFeatures, options, error))
        return result.Refuse(error);
    result.SetJson(options.format == u"json");

    CTerminalInstallPrompt::Type type;
    if (!CTerminalInstallPrompt::ReadType(parser.value(QStringLiteral("type")), type))
        return result.Refuse(QStringLiteral("--type is new, upgrade or custom"));
    QList<std::pair<int, int>> rowChoices;
    // Each --option becomes a pair of ints. The first one ReadOption rejects refuses the whole
    // command before anything is sent.
    for (const QString& text : parser.values(QStringLiteral("option"))) {
        std::pair<int, int> rowChoice;
        if (!CTerminalInstallPrompt::ReadOption(text, rowChoice, error))
            return result.Refuse(error);
        rowChoices.append(rowChoice);
    }
    // The site's keys, read as app show reads them; the file is checked before any machine is asked.
    CAppKeys keys;
    if (!AppCommand::LoadKeys(parser.value(QStringLiteral("keys")), keys, error))
        return result.Refuse(error);
    // The file is opened only to prove it is readable. The QFile lives in the if statement alone,
    // and InstallFromFile opens the file again later.
    if (QFile in(file); !in.open(QIODevice::ReadOnly))
        return result.Refuse(QStringLiteral("cannot read %1: %2").arg(file, in.errorString()));
    const bool skipCurrent = parser.isSet(QStringLiteral("skip-current"));
    // The two flags are given together or not at all; either one alone is refused.
    if (skipCurrent != parser.isSet(QStringLiteral("baseline")))
        return result.Refuse(QStringLiteral("install: --skip-current and --baseline go together"));
    CBaseline baseline;
    if (skipCurrent && !baseline.Load(parser.value(QStringLiteral("baseline")), error))
        return result.Refuse(error);
    CDiscoveryMapList found;
    std::vector<std::unique_ptr<CMachine>> named;
    // found and named own the CMachine objects behind this list, so they must outlive every use of
    // machines by the runner.
    const CMachineList machines = SessionCommandLine::Machines(options, found, named, error);
    if (machines.isEmpty())
        return result.Refuse(error, CCommandResult::kExitFailed);

    CParallelRunner runner;
    runner.SetJobs(options.jobs);
    CStatusLines lines;
    runner.SetStatusObserver([&lines](const CParallelRunner::Row& row) { lines.Show(row); });
    runner.SetPort(options.sessionPort);
    runner.SetTimeouts(options.timeouts);

    // The checks and the install types need each machine's firmware and
    // application: targets known only by address are asked for their description
    // first.
    CMachineList unknown;
    for (CMachine* machine : machines) {
        // An empty systemId marks a target that has not been described yet. Only those are polled,
        // so discovered machines are not asked twice.
        if (machine->systemId.isEmpty())
            unknown.append(machine);
    }
    if (!unknown.isEmpty())
        CPollCommand(runner).Run(unknown);
    // Machines that already run what their rule wants are not sent the application.
    QHash<const CMachine*, QString> current;
    CMachineList served;
    for (CMachine* machine : machines) {
        // This check runs after the poll, so targets named by address already have their config
        // and appVersion when it is made.
        if (skipCurrent && baseline.AlreadyMeets(*machine, CCompliance::Application)) {
            // For example, an application name "Plant" with appVersion "2.1" gives "Runs Plant 2.1
            // as the baseline wants: skipped". When both are empty, the trimmed text is empty and
            // the generic wording is used.
            const QString running =
                (CBaselineRule::ApplicationName(machine->config) + u' ' + machine->appVersion).trimmed();
            current.insert(machine,
                           running.isEmpty()
                               ? QStringLiteral("Application as the baseline wants: skipped")
                               : QStringLiteral("Runs %1 as the baseline wants: skipped").arg(running));
        } else
            served.append(machine);
    }
    // The rollout's batches and failure limit are the install's, not the poll's.
    runner.SetRollout(options.rollout);
    // The verdict reads the row the install just left for the machine. The lambda holds runner and
    // options by reference, so it is valid only while Run is executing.
    runner.SetVerdict([&runner, &options](const CMachine& machine) {
        return Installed(runner.LastRow(&machine), options.verify);
    });
    CRestartProof::Timing timing;
    timing.waitMs = options.verifyWaitMs;
    // The restart proof is on only with --verify, and its wait is options.verifyWaitMs.
    runner.Fleet().SetRestartProof(options.verify, timing);
    // Between batches the runner asks SessionCommandLine::AskNextBatch whether to go on.
    runner.SetBatchGate(SessionCommandLine::AskNextBatch);

    CPasswordSource passwords(options.passwordFile);
    // The prompt takes its answers from the command line: the dataset, type and row choices, with
    // passwords read through options.passwordFile.
    CTerminalInstallPrompt prompt(passwords, parser.value(QStringLiteral("dataset")), type, rowChoices);
    CConsolePrompt messages;
    CInstallCommand command(messages, prompt, runner);
    command.SetKeys(keys);
    CInstallJob::Settings settings;
    settings.fetchToTemporary = true; // sessions side by side never share a file
    // This is empty when --backup-dir is not given.
    settings.backupFolder = parser.value(QStringLiteral("backup-dir"));
    command.SetJobSettings(settings);

    CTextLogSink report;
    uint64_t customOptions = 0; // Custom starts from "Use target values" in every row
    // Counting the rows first lets the NothingToDo case below tell whether the install added any
    // row at all.
    const qsizetype rowsBefore = runner.Rows().size();
    // When every machine was skipped, nothing is sent and the outcome counts as succeeded.
    const CommandOutcome outcome = served.isEmpty()
                                       ? CommandOutcome::Succeeded
                                       : command.InstallFromFile(file, served, &report, customOptions);

    // Every machine gets a line, skipped ones included, in machine-list order. A machine the
    // install never reached shows "Not run".
    for (const CMachine* machine : machines) {
        const CParallelRunner::Row* row = runner.LastRow(machine);
        const bool skipped = current.contains(machine);
        const bool fine = skipped || Installed(row, options.verify);
        const QString status = skipped                 ? current.value(machine)
                               : !row                  ? QStringLiteral("Not run")
                               : row->status.isEmpty() ? QStringLiteral("No status")
                                                       : row->status;
        result.Add(QJsonObject{{QStringLiteral("address"), machine->address.ToText()},
                               {QStringLiteral("status"), status},
                               {QStringLiteral("ok"), fine}},
                   machine->address.ToText() + QStringLiteral("  ") + status, fine);
    }
    // Nothing was sent: the dialog's answers (dataset, type, options, password) or the file were refused.
    if (outcome == CommandOutcome::Cancelled)
        return result.Refuse(QStringLiteral("not installed: %1").arg(prompt.Error()));
    // The command is refused as a whole only when the install added no row. The console messages
    // become the reason, or "nothing installed" when there were none.
    if (outcome == CommandOutcome::NothingToDo && runner.Rows().size() == rowsBefore) {
        const QString reason = messages.Messages().isEmpty() ? QStringLiteral("nothing installed")
                                                             : messages.Messages().join(QStringLiteral("; "));
        // Every machine skipped for its firmware is the machines' failure, not the command's.
        const bool allSkipped = std::all_of(served.begin(), served.end(), [](const CMachine* machine) {
            // A served machine counts here when fwMajor is set and below 4. For example, fwMajor 3
            // counts, while 4 and -1 do not.
            return machine->fwMajor != -1 && machine->fwMajor < 4;
        });
        // Only when every served machine was skipped for its firmware is this exit 1; otherwise it
        // is a usage refusal.
        return result.Refuse(reason, allSkipped ? CCommandResult::kExitFailed : CCommandResult::kExitUsage,
                             messages.Messages().isEmpty());
    }

    // The report text goes to exactly one place: the --report file, the "report" field of the JSON
    // document, or standard output.
    const QString reportText = report.Text();
    if (parser.isSet(QStringLiteral("report"))) {
        QString writeError;
        if (!COutputFile::WriteAll(parser.value(QStringLiteral("report")),
                                   TerminalText::Lines(reportText).toUtf8(), writeError))
            return result.Refuse(writeError, CCommandResult::kExitFailed);
    } else if (result.Json()) {
        result.Insert(QStringLiteral("report"), reportText);
    } else {
        TerminalText::PrintLines(stdout, reportText);
    }
    // Finish sets the exit status from the per-machine lines and their fine flags added above.
    return result.Finish();
}

} // namespace InstallCommandLine
