#include "cli/SessionCommands.h"

#include "cli/CPasswordSource.h"
#include "cli/CTerminalPrompt.h"
#include "cli/CTerminalRunner.h"
#include "cli/SessionCommandLine.h"
#include "cli/SessionTargets.h"
#include "discovery/BroadcastText.h"
#include "discovery/CBroadcastSender.h"
#include "discovery/CDiscoveryMapList.h"
#include "machines/CMachine.h"
#include "session/CConfigureCommand.h"
#include "session/CIdentCommand.h"
#include "session/CPollCommand.h"
#include "session/CRestartCommand.h"
#include "session/CWebInterfaceCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using SessionCommandLine::Fail;
using SessionCommandLine::kExitFailed;

const QStringList kCommands = {QStringLiteral("poll"), QStringLiteral("restart"), QStringLiteral("configure"),
                               QStringLiteral("ident"), QStringLiteral("web")};

// How one machine's command ended: its final status text and whether that is a success.
struct Outcome
{
    QString status;
    bool ok = false;
};

constexpr SessionCommandLine::Features kFeatures{.format = true, .jobs = false};

void AddOptions(QCommandLineParser& parser)
{
    SessionCommandLine::AddOptions(
        parser, kFeatures,
        QStringLiteral("Work on the machines a discovery finds (commands reach them by broadcast)."));
    parser.addOptions({
        {QStringLiteral("dhcp"), QStringLiteral("configure: interface 1 takes its address by DHCP.")},
        {QStringLiteral("ip1"), QStringLiteral("configure: interface 1 address."), QStringLiteral("A")},
        {QStringLiteral("netmask1"), QStringLiteral("configure: interface 1 netmask."), QStringLiteral("A")},
        {QStringLiteral("gateway1"), QStringLiteral("configure: interface 1 gateway."), QStringLiteral("A")},
        {QStringLiteral("ip2"), QStringLiteral("configure: interface 2 address."), QStringLiteral("A")},
        {QStringLiteral("netmask2"), QStringLiteral("configure: interface 2 netmask."), QStringLiteral("A")},
        {QStringLiteral("comment"), QStringLiteral("configure: the machine's comment."),
         QStringLiteral("TEXT")},
    });
}

// Reads the configure options; false with a message for an address that does not read.
bool ReadConfigureOptions(const QCommandLineParser& parser, CTerminalPrompt::ConfigureOptions& options,
                          QString& error)
{
    options.dhcp = parser.isSet(QStringLiteral("dhcp"));
    const struct
    {
        const char* name;
        std::optional<QString>* field;
    } addresses[] = {{"ip1", &options.ip1},
                     {"netmask1", &options.netmask1},
                     {"gateway1", &options.gateway1},
                     {"ip2", &options.ip2},
                     {"netmask2", &options.netmask2}};
    for (const auto& entry : addresses) {
        const QString name = QLatin1String(entry.name);
        if (!parser.isSet(name))
            continue;
        std::vector<CIpAddress> read;
        if (!SessionTargets::ReadAddresses({parser.value(name)}, read, error)) {
            error = QStringLiteral("--%1 needs an IPv4 address").arg(name);
            return false;
        }
        *entry.field = read.front().ToText();
    }
    if (parser.isSet(QStringLiteral("comment")))
        options.comment = parser.value(QStringLiteral("comment"));
    return true;
}

class SessionCommandRun
{
public:
    SessionCommandRun(const QString& command, CTerminalPrompt& prompt, CTerminalRunner& runner,
                      CommandBroadcast broadcast)
        : command(command), prompt(prompt), runner(runner), broadcast(std::move(broadcast))
    {
    }

    // Runs the command on the machines; the outcome of each, in their order.
    std::vector<Outcome> Run(const CMachineList& machines)
    {
        std::vector<Outcome> outcomes;
        if (command == u"poll") {
            CPollCommand(runner).Run(machines);
            for (CMachine* machine : machines)
                outcomes.push_back(FromRows(*machine, QStringLiteral("Up")));
        } else if (command == u"restart") {
            // Restart works on one machine at a time.
            for (CMachine* machine : machines) {
                const CommandOutcome outcome = CRestartCommand(prompt, runner).Run(CMachineList{machine});
                outcomes.push_back(outcome == CommandOutcome::Cancelled
                                       ? Unasked()
                                       : FromRows(*machine, QStringLiteral("Ok.")));
            }
        } else if (command == u"configure") {
            for (CMachine* machine : machines)
                outcomes.push_back(Configure(*machine));
        } else if (command == u"ident") {
            for (CMachine* machine : machines)
                outcomes.push_back(Ident(*machine));
        } else {
            for (CMachine* machine : machines)
                outcomes.push_back({CWebInterfaceCommand::Url(*machine), true});
        }
        return outcomes;
    }

private:
    // A machine known only by its address has no system ID for the command documents to name: its
    // description is asked first.
    bool Describe(CMachine& machine, Outcome& failure)
    {
        if (!machine.systemId.isEmpty())
            return true;
        CPollCommand(runner).Run(CMachineList{&machine});
        failure = FromRows(machine, QStringLiteral("Up"));
        if (failure.ok && machine.systemId.isEmpty())
            failure = {QStringLiteral("The machine did not give its system ID"), false};
        return failure.ok;
    }

    Outcome Configure(CMachine& machine)
    {
        Outcome failure;
        if (!Describe(machine, failure))
            return failure;
        switch (CConfigureCommand(prompt, runner, broadcast).Run(CMachineList{&machine})) {
        case CommandOutcome::NothingToDo:
            return {QStringLiteral("Unchanged"), true};
        case CommandOutcome::Cancelled:
            return Unasked();
        case CommandOutcome::Broadcast:
            return {QStringLiteral("Sent by broadcast"), true};
        default:
            return FromRows(machine, QStringLiteral("Reconfigured"));
        }
    }

    Outcome Ident(CMachine& machine)
    {
        Outcome failure;
        if (!Describe(machine, failure))
            return failure;
        switch (CIdentCommand(prompt, runner, broadcast).Run(CMachineList{&machine})) {
        case CommandOutcome::Cancelled:
            return Unasked();
        case CommandOutcome::Broadcast:
            return {QStringLiteral("Sent by broadcast"), true};
        default:
            return FromRows(machine, QStringLiteral("Reconfigured"));
        }
    }

    Outcome Unasked() const { return {QStringLiteral("Not run: ") + prompt.Error(), false}; }

    // The machine's last row: a success only when it ends with the text the command ends with.
    Outcome FromRows(const CMachine& machine, const QString& successText) const
    {
        const CSessionLoopRunner::Row* row = runner.LastRow(machine.address);
        if (!row)
            return {QStringLiteral("Not run"), false};
        const QString status = row->status.isEmpty() ? QStringLiteral("No status") : row->status;
        return {status, !row->failed && row->status == successText};
    }

    QString command;
    CTerminalPrompt& prompt;
    CTerminalRunner& runner;
    CommandBroadcast broadcast;
};

QJsonObject MachineJson(const CMachine& machine, const Outcome& outcome, bool details)
{
    QJsonObject object{{QStringLiteral("address"), machine.address.ToText()},
                       {QStringLiteral("status"), outcome.status},
                       {QStringLiteral("ok"), outcome.ok}};
    if (details) {
        object.insert(QStringLiteral("hostName"), machine.hostName);
        object.insert(QStringLiteral("systemId"), machine.systemId);
        object.insert(QStringLiteral("firmware"), machine.FirmwareText());
        object.insert(QStringLiteral("config"), machine.config);
        object.insert(QStringLiteral("appVersion"), machine.appVersion);
        object.insert(QStringLiteral("comment"), machine.comment);
        object.insert(QStringLiteral("dhcp1"), machine.dhcp[0]);
        object.insert(QStringLiteral("ip1"), machine.ip[0]);
        object.insert(QStringLiteral("netmask1"), machine.netmask[0]);
        object.insert(QStringLiteral("gateway1"), machine.gateway);
        object.insert(QStringLiteral("ip2"), machine.ip[1]);
        object.insert(QStringLiteral("netmask2"), machine.netmask[1]);
    }
    return object;
}

} // namespace

namespace SessionCommands {

bool Handles(QStringView command)
{
    return kCommands.contains(command);
}

int Run(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Session commands:\n"
                       "  poll       ask each machine for its details\n"
                       "  restart    stop and restart each machine's runtime\n"
                       "  configure  change a machine's network settings and comment\n"
                       "  ident      make each machine strobe its ident lights\n"
                       "  web        print each machine's web interface address"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("poll, restart, configure, ident or web"));
    AddOptions(parser);
    parser.process(app.arguments());

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1 || !Handles(positional[0]))
        return Fail(QStringLiteral("give one command: poll, restart, configure, ident or web (see --help)"));
    const QString command = positional[0];
    SessionCommandLine::Options options;
    QString error;
    if (!SessionCommandLine::Read(parser, kFeatures, options, error))
        return Fail(error);
    const QString& format = options.format;
    CTerminalPrompt::ConfigureOptions configureOptions;
    if (!ReadConfigureOptions(parser, configureOptions, error))
        return Fail(error);
    CDiscoveryMapList found;
    std::vector<std::unique_ptr<CMachine>> named;
    const CMachineList machines = SessionCommandLine::Machines(options, found, named, error);
    if (machines.isEmpty())
        return Fail(error, kExitFailed);
    if (command == u"configure" && machines.size() != 1)
        return Fail(QStringLiteral("configure works on one machine: give one --target"));

    CPasswordSource passwords(options.passwordFile);
    CTerminalPrompt prompt(passwords);
    prompt.SetConfigureOptions(configureOptions);
    CTerminalRunner runner(stderr);
    runner.SetPort(options.sessionPort);
    runner.SetTimeouts(options.timeouts);
    auto sender = std::make_shared<CBroadcastSender>(options.discovery.queryPort);
    CommandBroadcast broadcast = [sender](QStringView text) { BroadcastText(text, nullptr, sender.get()); };

    SessionCommandRun run(command, prompt, runner, broadcast);
    const std::vector<Outcome> outcomes = run.Run(machines);

    bool allOk = true;
    QJsonArray list;
    for (qsizetype i = 0; i < machines.size(); ++i) {
        const CMachine& machine = *machines[i];
        const Outcome& outcome = outcomes[size_t(i)];
        allOk = allOk && outcome.ok;
        if (format == u"json")
            list.append(MachineJson(machine, outcome, command == u"poll"));
        else if (command == u"web")
            std::printf("%s\n", qPrintable(outcome.status));
        else if (command == u"poll" && outcome.ok)
            std::printf("%s  %s  %s  %s  %s\n", qPrintable(machine.address.ToText()),
                        qPrintable(outcome.status), qPrintable(machine.hostName),
                        qPrintable(machine.systemId), qPrintable(machine.FirmwareText()));
        else
            std::printf("%s  %s\n", qPrintable(machine.address.ToText()), qPrintable(outcome.status));
    }
    if (format == u"json") {
        const QJsonObject result{{QStringLiteral("command"), command},
                                 {QStringLiteral("ok"), allOk},
                                 {QStringLiteral("machines"), list}};
        std::fputs(QJsonDocument(result).toJson(QJsonDocument::Indented).constData(), stdout);
    }
    std::fflush(stdout);
    return allOk ? 0 : kExitFailed;
}

} // namespace SessionCommands
