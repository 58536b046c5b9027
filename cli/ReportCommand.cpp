/*
 * Builds the fleet report as one HTML page and writes it to the --html file or to standard output.
 * The arguments, the output path, --since and any baseline are checked before a machine is
 * contacted. Targets named directly are then polled, while discovered machines count as answering.
 * CFleetReportCollector gathers the machines, the baseline's compliance and the user records into
 * one CFleetReport, which CFleetReportHtml turns into the page. Unless the page went to standard
 * output, a line per machine and the page's absolute path follow.
 */
#include "cli/ReportCommand.h"

#include "cli/CCommandResult.h"
#include "cli/CParallelRunner.h"
#include "cli/SessionCommandLine.h"
#include "cli/TerminalText.h"
#include "discovery/CDiscoveryMapList.h"
#include "machines/CBaseline.h"
#include "machines/CMachine.h"
#include "platform/COutputFile.h"
#include "report/CFleetReportCollector.h"
#include "report/CFleetReportHtml.h"
#include "session/CPollCommand.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>

namespace {

// Without --since, operations are counted from midnight UTC this many days before today.
constexpr int kDefaultDays = 30;

// Only the format and jobs options of the shared set are used. The same value goes to both
// AddOptions and Read.
const SessionCommandLine::Features kFeatures{.format = true, .jobs = true};

// A date "YYYY-MM-DD" (from its start, UTC).
bool ParseSince(const QString& text, QDateTime& since)
{
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return false;
    since = QDateTime(date, QTime(0, 0), Qt::UTC);
    return true;
}

bool WriteFile(const QString& path, const QByteArray& page, QString& error)
{
    return COutputFile::WriteAll(path, page, error);
}

} // namespace

namespace ReportCommand {

bool Handles(QStringView command)
{
    return command == u"report";
}

int Run(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "report: the fleet report as one HTML page that opens anywhere (no network needed): counts, charts "
        "of "
        "firmware and application versions, backup ages and operations per day, and the machine table."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("report"));
    SessionCommandLine::AddOptions(parser, kFeatures,
                                   QStringLiteral("Report on the machines a discovery finds."));
    parser.addOptions({
        {QStringLiteral("html"), QStringLiteral("Write the report to FILE."), QStringLiteral("FILE")},
        {QStringLiteral("baseline"),
         QStringLiteral(
             "Add the Compliance column: what each machine runs against what the baseline FILE wants."),
         QStringLiteral("FILE")},
        {QStringLiteral("since"),
         QStringLiteral("Count the operations from DATE (YYYY-MM-DD, UTC; default %1 days ago).")
             .arg(kDefaultDays),
         QStringLiteral("DATE")},
    });
    CCommandResult result(QStringLiteral("report"), CCommandResult::WantsJson(app.arguments()));
    QString error;
    if (!SessionCommandLine::Parse(parser, app.arguments(), error))
        return result.Refuse(error);
    // The positional arguments must be exactly "report"; any extra word is a usage error.
    if (parser.positionalArguments() != QStringList{QStringLiteral("report")})
        return result.Refuse(
            QStringLiteral("usage: tovictl report --html FILE [--target ADDRESS ... | --discover]"));
    const QString path = parser.value(QStringLiteral("html"));
    if (path.isEmpty())
        return result.Refuse(QStringLiteral("give the page's file with --html FILE"));
    // A path naming standard output makes the page the whole output, which is why JSON cannot be
    // asked for as well.
    const bool toStdout = COutputFile::NamesStandardOutput(path);
    if (toStdout && result.Json())
        return result.Refuse(QStringLiteral("the page goes to standard output: give no --format json"));
    // A file that would be refused is refused before the fleet is asked.
    if (const QString refusal = COutputFile::Refusal(path); !refusal.isEmpty())
        return result.Refuse(refusal);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // For a run on day D, since is day D-30 at 00:00 UTC, whatever the time of day now is.
    QDateTime since = QDateTime(now.date().addDays(-kDefaultDays), QTime(0, 0), Qt::UTC);
    if (parser.isSet(QStringLiteral("since")) && !ParseSince(parser.value(QStringLiteral("since")), since))
        return result.Refuse(QStringLiteral("--since takes a date YYYY-MM-DD"));
    CBaseline baseline;
    const QString baselinePath = parser.value(QStringLiteral("baseline"));
    // Without --baseline there is no compliance column. A baseline that fails to load refuses the
    // command.
    if (!baselinePath.isEmpty() && !baseline.Load(baselinePath, error))
        return result.Refuse(error);
    SessionCommandLine::Options options;
    if (!SessionCommandLine::Read(parser, kFeatures, options, error))
        return result.Refuse(error);
    result.SetJson(options.format == u"json");

    CDiscoveryMapList found;
    std::vector<std::unique_ptr<CMachine>> named;
    const CMachineList machines = SessionCommandLine::Machines(options, found, named, error);
    if (machines.isEmpty())
        return result.Refuse(error, CCommandResult::kExitFailed);

    // Targets the discovery did not find are asked for their details; the rest answered it.
    QSet<const CMachine*> unfound;
    CMachineList toPoll;
    // Only the machines in named were given as targets; this set tells them apart from discovered
    // ones below.
    for (const auto& machine : named) {
        unfound.insert(machine.get());
        toPoll.append(machine.get());
    }
    QSet<const CMachine*> answering;
    if (!toPoll.isEmpty()) {
        CParallelRunner runner;
        runner.SetJobs(options.jobs);
        runner.SetPort(options.sessionPort);
        runner.SetTimeouts(options.timeouts);
        CPollCommand(runner).Run(toPoll);
        for (const CMachine* machine : toPoll) {
            const CParallelRunner::Row* row = runner.LastRow(machine);
            // Only a row that did not fail and has the status "Up" counts as answering.
            if (row && !row->failed && row->status == u"Up")
                answering.insert(machine);
        }
    }

    CFleetReportCollector collector(now, since);
    if (!baselinePath.isEmpty())
        collector.SetBaseline(QFileInfo(baselinePath).fileName(),
                              CFleetReportCollector::ComplianceOf(baseline));
    for (const CMachine* machine : machines)
        collector.AddMachine(*machine, !unfound.contains(machine) || answering.contains(machine));
    collector.ReadUserRecords();
    const CFleetReport report = collector.Take();
    // A records problem is only a warning on standard error, and the page is still written.
    if (!report.recordsNote.isEmpty())
        TerminalText::Error(QStringLiteral("warning: %1").arg(report.recordsNote));
    if (!WriteFile(path, CFleetReportHtml::Write(report), error))
        return result.Refuse(error, CCommandResult::kExitFailed);
    // With the page on standard output, nothing else is printed and Finish is not called, so no
    // result lines mix into the HTML.
    if (toStdout)
        return CCommandResult::kExitOk; // the page alone is the output

    for (const CFleetReport::Machine& machine : report.machines) {
        QJsonObject object{{QStringLiteral("address"), machine.address},
                           {QStringLiteral("name"), machine.deviceName},
                           {QStringLiteral("system_id"), machine.systemId},
                           {QStringLiteral("answering"), machine.answering}};
        if (report.baseline)
            object.insert(QStringLiteral("compliance"), machine.complianceText);
        // Every line is added with true, so which machines were silent does not change the outcome
        // Finish reports.
        result.Add(object,
                   QStringList{machine.address,
                               machine.answering ? QStringLiteral("answering") : QStringLiteral("silent"),
                               machine.deviceName}
                       .join(QStringLiteral("  ")),
                   true);
    }
    result.Insert(QStringLiteral("report"), QFileInfo(path).absoluteFilePath());
    // The summary goes to standard error, and only in text form.
    if (!result.Json())
        TerminalText::Print(
            stderr, QStringLiteral("Report of %1 machines written to %2")
                        .arg(QString::number(report.machines.size()), QFileInfo(path).absoluteFilePath()));
    return result.Finish();
}

} // namespace ReportCommand
