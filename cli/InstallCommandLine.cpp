#include "cli/InstallCommandLine.h"

#include "apps/CInstallCommand.h"
#include "cli/CConsolePrompt.h"
#include "cli/CParallelRunner.h"
#include "cli/CPasswordSource.h"
#include "cli/CTerminalInstallPrompt.h"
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

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Fail(const QString& message, int code = kExitUsage)
{
    std::fprintf(stderr, "tovictl: %s\n", qPrintable(message));
    return code;
}

bool ReadPort(const QCommandLineParser& parser, const QString& option, uint16_t& port)
{
    bool ok = false;
    const uint value = parser.value(option).toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    port = uint16_t(value);
    return true;
}

bool ReadSeconds(const QCommandLineParser& parser, const QString& option, double& seconds)
{
    bool ok = false;
    seconds = parser.value(option).toDouble(&ok);
    return ok && seconds >= 0 && seconds <= 3600;
}

void AddOptions(QCommandLineParser& parser)
{
    parser.addOptions({
        {QStringLiteral("dataset"),
         QStringLiteral("The app's dataset to start from (else the machine's own)."), QStringLiteral("NAME")},
        {QStringLiteral("type"), QStringLiteral("new, upgrade or custom."), QStringLiteral("TYPE"),
         QStringLiteral("new")},
        {QStringLiteral("option"),
         QStringLiteral("custom: a setting group and its choice, e.g. \"Keypad "
                        "Constants=target\" (repeatable)."),
         QStringLiteral("NAME=target|app|reset")},
        {QStringLiteral("jobs"), QStringLiteral("Serve up to N machines at once."), QStringLiteral("N"),
         QStringLiteral("1")},
        {QStringLiteral("report"),
         QStringLiteral("Write the install reports to FILE (else to standard output)."),
         QStringLiteral("FILE")},
        {QStringLiteral("backup-dir"),
         QStringLiteral("Keep each machine's current application in DIR, named "
                        "like a backup, before the new "
                        "one is sent."),
         QStringLiteral("DIR")},
        {QStringLiteral("target"), QStringLiteral("A machine's address (repeatable)."),
         QStringLiteral("ADDRESS")},
        {QStringLiteral("discover"), QStringLiteral("Install on the machines a discovery finds.")},
        {QStringLiteral("adapter"), QStringLiteral("Discover on adapter N."), QStringLiteral("N"),
         QStringLiteral("0")},
        {QStringLiteral("wait"), QStringLiteral("Collect discovery replies for this many seconds."),
         QStringLiteral("SECONDS"), QStringLiteral("3")},
        {QStringLiteral("password-file"),
         QStringLiteral("Read the admin password from the first line of FILE "
                        "(else TOVI_PASSWORD, else a "
                        "prompt on the terminal)."),
         QStringLiteral("FILE")},
        {QStringLiteral("timeout"), QStringLiteral("Seconds to wait for a reply."), QStringLiteral("SECONDS"),
         QStringLiteral("30")},
        {QStringLiteral("connect-timeout"), QStringLiteral("Seconds to wait for a connection."),
         QStringLiteral("SECONDS"), QStringLiteral("21")},
        {QStringLiteral("session-port"), QStringLiteral("TCP port of the machines' sessions."),
         QStringLiteral("P"), QStringLiteral("38254")},
        {QStringLiteral("query-port"), QStringLiteral("UDP port of the discovery query."),
         QStringLiteral("P"), QStringLiteral("38255")},
        {QStringLiteral("reply-port"), QStringLiteral("UDP port of the discovery replies."),
         QStringLiteral("P"), QStringLiteral("38256")},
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
    bool ok = false;
    const int jobs = parser.value(QStringLiteral("jobs")).toInt(&ok);
    if (!ok || jobs < 1 || jobs > 64)
        return Fail(QStringLiteral("--jobs needs a number from 1 to 64"));

    SessionTargets::Discovery discovery;
    uint16_t sessionPort = 0;
    if (!ReadPort(parser, QStringLiteral("session-port"), sessionPort) ||
        !ReadPort(parser, QStringLiteral("query-port"), discovery.queryPort) ||
        !ReadPort(parser, QStringLiteral("reply-port"), discovery.replyPort))
        return Fail(QStringLiteral("ports are numbers from 1 to 65535"));
    double replySeconds = 0;
    double connectSeconds = 0;
    discovery.adapter = parser.value(QStringLiteral("adapter")).toInt(&ok);
    if (!ok || !ReadSeconds(parser, QStringLiteral("wait"), discovery.waitSeconds) ||
        !ReadSeconds(parser, QStringLiteral("timeout"), replySeconds) ||
        !ReadSeconds(parser, QStringLiteral("connect-timeout"), connectSeconds))
        return Fail(QStringLiteral("--adapter needs a number; --wait and the "
                                   "time-outs a number of seconds up to 3600"));

    std::vector<CIpAddress> addresses;
    if (!SessionTargets::ReadAddresses(parser.values(QStringLiteral("target")), addresses, error))
        return Fail(error);
    const bool discover = parser.isSet(QStringLiteral("discover"));
    if (addresses.empty() && !discover)
        return Fail(QStringLiteral("give --target ADDRESS or --discover"));
    CDiscoveryMapList found;
    if (discover && !SessionTargets::Discover(discovery, found, error))
        return Fail(error, kExitFailed);
    std::vector<std::unique_ptr<CMachine>> named;
    const CMachineList machines = SessionTargets::Gather(addresses, discover ? &found : nullptr, named);
    if (machines.isEmpty())
        return Fail(QStringLiteral("no machine found"), kExitFailed);

    CParallelRunner runner;
    runner.SetJobs(jobs);
    QHash<uint32_t, QString> shown; // the last line printed per machine
    runner.SetStatusObserver([&shown](const CParallelRunner::Row& row) {
        QString& last = shown[row.address.Value()];
        if (row.status == last)
            return;
        last = row.status;
        std::fprintf(stderr, "%s  %s\n", qPrintable(row.address.ToText()), qPrintable(row.status));
        std::fflush(stderr);
    });
    runner.SetPort(sessionPort);
    SessionTimeouts timeouts;
    timeouts.reply = int(replySeconds * 1000);
    timeouts.connect = int(connectSeconds * 1000);
    timeouts.checkPeriod = std::clamp(timeouts.reply / 10, 10, 500);
    runner.SetTimeouts(timeouts);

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

    CPasswordSource passwords(parser.value(QStringLiteral("password-file")));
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
