#include "cli/InstallCommandLine.h"

#include "apps/CInstallCommand.h"
#include "cli/CConsolePrompt.h"
#include "cli/CParallelRunner.h"
#include "cli/CPasswordSource.h"
#include "cli/CStatusLines.h"
#include "cli/CTerminalInstallPrompt.h"
#include "cli/SessionCommandLine.h"
#include "cli/SessionTargets.h"
#include "discovery/CDiscoveryMapList.h"
#include "machines/CMachine.h"
#include "platform/CTextLogSink.h"
#include "session/CPollCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using SessionCommandLine::Fail;
using SessionCommandLine::kExitFailed;

constexpr SessionCommandLine::Features kFeatures{.format = false, .jobs = true};

void AddOptions(QCommandLineParser& parser)
{
    SessionCommandLine::AddOptions(parser, kFeatures,
                                   QStringLiteral("Install on the machines a discovery finds."));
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
         QStringLiteral("Write the install reports to FILE (else to standard output)."),
         QStringLiteral("FILE")},
        {QStringLiteral("backup-dir"),
         QStringLiteral("Keep each machine's current application in DIR, named "
                        "like a backup, before the new "
                        "one is sent."),
         QStringLiteral("DIR")},
    });
}

// A row's last text says the install went through.
bool Installed(const CParallelRunner::Row* row)
{
    return row && !row->failed && row->status.startsWith(u"App Installed. Restarted");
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
    parser.process(app.arguments());

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return Fail(QStringLiteral("give one application FILE (see tovictl install --help)"));
    const QString file = positional[1];

    CTerminalInstallPrompt::Type type;
    if (!CTerminalInstallPrompt::ReadType(parser.value(QStringLiteral("type")), type))
        return Fail(QStringLiteral("--type is new, upgrade or custom"));
    QList<std::pair<int, int>> rowChoices;
    QString error;
    for (const QString& text : parser.values(QStringLiteral("option"))) {
        std::pair<int, int> rowChoice;
        if (!CTerminalInstallPrompt::ReadOption(text, rowChoice, error))
            return Fail(error);
        rowChoices.append(rowChoice);
    }
    SessionCommandLine::Options options;
    if (!SessionCommandLine::Read(parser, kFeatures, options, error))
        return Fail(error);
    CDiscoveryMapList found;
    std::vector<std::unique_ptr<CMachine>> named;
    const CMachineList machines = SessionCommandLine::Machines(options, found, named, error);
    if (machines.isEmpty())
        return Fail(error, kExitFailed);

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
        if (machine->systemId.isEmpty())
            unknown.append(machine);
    }
    if (!unknown.isEmpty())
        CPollCommand(runner).Run(unknown);

    CPasswordSource passwords(options.passwordFile);
    CTerminalInstallPrompt prompt(passwords, parser.value(QStringLiteral("dataset")), type, rowChoices);
    CConsolePrompt messages;
    CInstallCommand command(messages, prompt, runner);
    CInstallJob::Settings settings;
    settings.fetchToTemporary = true; // sessions side by side never share a file
    settings.backupFolder = parser.value(QStringLiteral("backup-dir"));
    command.SetJobSettings(settings);

    CTextLogSink report;
    uint64_t customOptions = 0; // Custom starts from "Use target values" in every row
    const CommandOutcome outcome = command.InstallFromFile(file, machines, &report, customOptions);
    if (outcome == CommandOutcome::Cancelled)
        return Fail(QStringLiteral("not installed: %1").arg(prompt.Error()));
    if (outcome == CommandOutcome::NothingToDo)
        return Fail(QStringLiteral("nothing installed"));

    const QByteArray reportBytes = report.Text().toUtf8();
    if (parser.isSet(QStringLiteral("report"))) {
        QSaveFile out(parser.value(QStringLiteral("report")));
        if (!out.open(QIODevice::WriteOnly) || out.write(reportBytes) != reportBytes.size() || !out.commit())
            return Fail(QStringLiteral("cannot write the report %1: %2")
                            .arg(parser.value(QStringLiteral("report")), out.errorString()),
                        kExitFailed);
    } else {
        std::fwrite(reportBytes.constData(), 1, size_t(reportBytes.size()), stdout);
    }
    bool allOk = true;
    for (const CMachine* machine : machines) {
        const CParallelRunner::Row* row = runner.LastRow(machine->address);
        allOk = allOk && Installed(row);
        std::printf("%s  %s\n", qPrintable(machine->address.ToText()),
                    row ? qPrintable(row->status) : "Not run");
    }
    std::fflush(stdout);
    return allOk ? 0 : kExitFailed;
}

} // namespace InstallCommandLine
