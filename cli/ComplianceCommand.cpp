/*
 * Runs tovictl compliance. It parses and checks the options, loads the baseline, gathers the
 * machines, and polls those known only by address so they report what they run. It then checks
 * every machine against the baseline and prints either CSV directly or each line through
 * CCommandResult as text or JSON. The exit status is kExitUsage when any machine could not be
 * read, otherwise kExitFailed when any differs, otherwise kExitOk.
 */
#include "cli/ComplianceCommand.h"

#include "base/CsvText.h"
#include "cli/CCommandResult.h"
#include "cli/CParallelRunner.h"
#include "cli/CStatusLines.h"
#include "cli/MachineOutput.h"
#include "cli/SessionCommandLine.h"
#include "cli/TerminalText.h"
#include "discovery/CDiscoveryMapList.h"
#include "machines/CBaseline.h"
#include "machines/CMachine.h"
#include "session/CPollCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <cstdio>

namespace {

// Only the jobs feature comes from SessionCommandLine; --format is added by this command itself.
constexpr SessionCommandLine::Features kFeatures{.jobs = true};

struct Line
{
    const CMachine* machine;
    CCompliance compliance;
    QString trouble; // why the machine could not be read; empty when it was
};

QString StateText(const Line& line)
{
    // A machine that could not be read shows "unreadable" whatever its compliance says.
    return line.trouble.isEmpty() ? line.compliance.StateText() : QStringLiteral("unreadable");
}

// For an unreadable machine the compliance column carries the reason instead, such as the poll's
// last status.
QString ComplianceText(const Line& line)
{
    return line.trouble.isEmpty() ? line.compliance.Text() : line.trouble;
}

void PrintCsv(const QList<Line>& lines)
{
    // A header row first, with CRLF line ends as in CSV files.
    QString out = QStringLiteral("address,device_name,system_id,state,rule,compliance\r\n");
    for (const Line& line : lines) {
        out += CsvText::Row({line.machine->address.ToText(), line.machine->hostName, line.machine->systemId,
                             StateText(line), line.compliance.ruleName, ComplianceText(line)});
    }
    const QByteArray bytes = out.toUtf8();
    // CSV goes straight to stdout as UTF-8 and bypasses result, so no Finish is called on this
    // path; the exit status still comes from the counts below.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

namespace ComplianceCommand {

int Run(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Each machine against a baseline: \"ok\", \"no rule\", or what differs from the first "
        "rule that matches it. Exit status 0 when no machine differs, 1 when some differ, 2 on "
        "trouble (a baseline that does not read, a machine that cannot be read)."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("compliance"), QStringLiteral("the command"));
    parser.addPositionalArgument(QStringLiteral("BASELINE"), QStringLiteral("the baseline file"));
    SessionCommandLine::AddOptions(parser, kFeatures,
                                   QStringLiteral("Check the machines a discovery finds, as they answer."));
    parser.addOption({QStringLiteral("format"), QStringLiteral("text, json or csv."),
                      QStringLiteral("FORMAT"), QStringLiteral("text")});
    // Built before parsing, so even a parse failure is reported through it.
    CCommandResult result(QStringLiteral("compliance"), CCommandResult::WantsJson(app.arguments()));
    QString error;
    if (!SessionCommandLine::Parse(parser, app.arguments(), error))
        return result.Refuse(error);
    const QStringList positional = parser.positionalArguments();
    // The first positional is the command word itself, so exactly two means "compliance BASELINE".
    if (positional.size() != 2)
        return result.Refuse(
            QStringLiteral("give the baseline file: tovictl compliance BASELINE (see --help)"));
    const QString format = parser.value(QStringLiteral("format"));
    if (format != u"text" && format != u"json" && format != u"csv")
        return result.Refuse(QStringLiteral("--format is text, json or csv"));
    // Set only after the format is checked; with csv the result is never filled.
    result.SetJson(format == u"json");
    SessionCommandLine::Options options;
    if (!SessionCommandLine::Read(parser, kFeatures, options, error))
        return result.Refuse(error);
    // The baseline is read before any machine is asked anything.
    CBaseline baseline;
    if (!baseline.Load(positional[1], error))
        return result.Refuse(error);

    CDiscoveryMapList found;
    std::vector<std::unique_ptr<CMachine>> named;
    const CMachineList machines = SessionCommandLine::Machines(options, found, named, error);
    // An empty list is refused with kExitUsage and the reason Machines gave.
    if (machines.isEmpty())
        return result.Refuse(error, CCommandResult::kExitUsage);

    // Machines known by their address alone tell what they run first.
    QHash<const CMachine*, QString> trouble;
    CMachineList unknown;
    for (CMachine* machine : machines) {
        // An empty system ID means only the address is known, as for a --target given by address.
        if (machine->systemId.isEmpty())
            unknown.append(machine);
    }
    if (!unknown.isEmpty()) {
        CParallelRunner runner;
        CStatusLines progress(stderr);
        // Each status change of a poll is one line on stderr, without the tenths filter.
        runner.SetStatusObserver([&progress](const CParallelRunner::Row& row) { progress.Show(row); });
        runner.SetJobs(options.jobs);
        runner.SetPort(options.sessionPort);
        runner.SetTimeouts(options.timeouts);
        CPollCommand(runner).Run(unknown);
        for (CMachine* machine : unknown) {
            const CParallelRunner::Row* row = runner.LastRow(machine);
            // A machine counts as trouble when it has no row ("not read"), its row failed, or its
            // last status is anything but "Up"; the status becomes its reason.
            if (!row || row->failed || row->status != u"Up")
                trouble.insert(machine, row ? row->status : QStringLiteral("not read"));
        }
    }

    QList<Line> lines;
    int differ = 0;
    for (const CMachine* machine : machines) {
        // trouble.value gives an empty text for machines not in the hash, which marks them as
        // readable.
        Line line{machine, baseline.Check(*machine), trouble.value(machine)};
        // Only readable machines count toward differ; an unreadable one's compliance is ignored.
        if (line.trouble.isEmpty() && line.compliance.Differs())
            ++differ;
        lines << line;
    }

    if (format == u"csv") {
        PrintCsv(lines);
    } else {
        for (const Line& line : lines) {
            QJsonObject object = MachineOutput::Json(*line.machine);
            object.insert(QStringLiteral("address"), line.machine->address.ToText());
            object.insert(QStringLiteral("state"), StateText(line));
            object.insert(QStringLiteral("rule"), line.compliance.ruleName);
            object.insert(QStringLiteral("compliance"), ComplianceText(line));
            object.insert(QStringLiteral("differences"),
                          QJsonArray::fromStringList(line.compliance.differences));
            const QString text = QStringList{line.machine->address.ToText(), line.machine->hostName,
                                             line.machine->systemId, ComplianceText(line)}
                                     .join(QStringLiteral("  "));
            // A machine is ok only when it could be read and does not differ from its rule.
            const bool ok = line.trouble.isEmpty() && !line.compliance.Differs();
            object.insert(QStringLiteral("ok"), ok);
            result.Add(object, text, ok);
        }
        result.Insert(QStringLiteral("baseline"), baseline.Path());
        result.Finish();
    }
    // Trouble outranks differences: one unreadable machine and one differing machine give
    // kExitUsage, not kExitFailed.
    if (!trouble.isEmpty())
        return CCommandResult::kExitUsage;
    return differ > 0 ? CCommandResult::kExitFailed : CCommandResult::kExitOk;
}

} // namespace ComplianceCommand
