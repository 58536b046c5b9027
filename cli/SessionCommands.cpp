/*
 * Runs tovictl's poll, restart, configure, ident and web over a list of machines and reports one
 * text line or JSON object per machine. Run reads the shared options through SessionCommandLine
 * and refuses options that belong to another command. It builds the machine list, then wires a
 * password prompt, a CParallelRunner that shows status lines on standard error, the restart proof
 * and a broadcast sender into a SessionCommandRun. SessionCommandRun turns each machine's last
 * runner row into an Outcome; outcomes match the machine list by index. CCommandResult collects
 * them and gives the exit status. Once the prompt cannot answer, the remaining machines are marked
 * Not run and the run ends refused.
 */
#include "cli/SessionCommands.h"

#include "cli/CCommandResult.h"
#include "cli/CParallelRunner.h"
#include "cli/CPasswordSource.h"
#include "cli/CStatusLines.h"
#include "cli/CTerminalPrompt.h"
#include "cli/MachineOutput.h"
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
#include "session/CRestartProof.h"
#include "session/CWebInterfaceCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonObject>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Handles checks command names against this list.
const QStringList kCommands = {QStringLiteral("poll"), QStringLiteral("restart"), QStringLiteral("configure"),
                               QStringLiteral("ident"), QStringLiteral("web")};

// How one machine's command ended: its final status text and whether that is a success.
struct Outcome
{
    QString status;
    bool ok = false;
};

// --jobs serves poll's machines side by side; the other commands ask before each machine.
constexpr SessionCommandLine::Features kFeatures{.format = true, .jobs = true, .verify = true};

// The configure options are added for every command, and Run reads them for every command, so a
// bad --ip1 is refused whatever the command.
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
    // Pairs each option's name with the optional field it fills, so one loop reads all five
    // addresses. An option not given leaves its field empty.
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
        // ReadAddresses' message names --target, so it is replaced by one naming this option. The
        // field then holds the address as CIpAddress prints it, not as typed.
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
// Holds references to the prompt and the runner, which must outlive it. refused is kept across
// machines: once set, no later machine gets a session or a question.
class SessionCommandRun
{
public:
    SessionCommandRun(const QString& command, CTerminalPrompt& prompt, CParallelRunner& runner,
                      CommandBroadcast broadcast)
        : command(command), prompt(prompt), runner(runner), broadcast(std::move(broadcast))
    {
    }

    // Runs the command on the machines; the outcome of each, in their order. A question the prompt
    // cannot answer (no password) stops the run: the machines after it are not run.
    std::vector<Outcome> Run(const CMachineList& machines)
    {
        std::vector<Outcome> outcomes;
        // Poll hands every machine to one call so the runner can serve up to --jobs at once. Each
        // outcome is then read from that machine's last row and counts as a success only when it
        // reads "Up".
        if (command == u"poll") {
            CPollCommand(runner).Run(machines);
            for (CMachine* machine : machines)
                outcomes.push_back(FromRows(*machine, QStringLiteral("Up")));
            return outcomes;
        }
        for (CMachine* machine : machines) {
            if (refused)
                outcomes.push_back({QStringLiteral("Not run"), false});
            else if (command == u"restart")
                outcomes.push_back(Restart(*machine));
            else if (command == u"configure")
                outcomes.push_back(Configure(*machine));
            else if (command == u"ident")
                outcomes.push_back(Ident(*machine));
            else
                outcomes.push_back({CWebInterfaceCommand::Url(*machine), true});
        }
        return outcomes;
    }

    // Whether the prompt could not answer a question (its Error() says why).
    bool Refused() const { return refused; }

private:
    // A machine known only by its address has no system ID for the command documents to name: its
    // description is asked first.
    bool Describe(CMachine& machine, Outcome& failure)
    {
        // A poll is run for this one machine. Describe succeeds only when that row ends "Up" and
        // the machine then has a system ID. Otherwise failure carries the reason back to the
        // caller.
        if (!machine.systemId.isEmpty())
            return true;
        CPollCommand(runner).Run(CMachineList{&machine});
        failure = FromRows(machine, QStringLiteral("Up"));
        if (failure.ok && machine.systemId.isEmpty())
            failure = {QStringLiteral("The machine did not give its system ID"), false};
        return failure.ok;
    }

    // Restart works on one machine at a time.
    Outcome Restart(CMachine& machine)
    {
        // Cancelled means the prompt could not answer, for example with no password, and it ends
        // the run through Unasked.
        if (CRestartCommand(prompt, runner).Run(CMachineList{&machine}) == CommandOutcome::Cancelled)
            return Unasked();
        // The expected final text depends on ProvesRestarts: "Ok. Back." when the runner proves
        // restarts, else "Ok.".
        return FromRows(machine, runner.Fleet().ProvesRestarts() ? QStringLiteral("Ok. Back.")
                                                                 : QStringLiteral("Ok."));
    }

    Outcome Configure(CMachine& machine)
    {
        Outcome failure;
        if (!Describe(machine, failure))
            return failure;
        // NothingToDo and Broadcast count as successes without reading a row. Any other outcome is
        // judged by the machine's last row ending "Reconfigured".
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
            return FromRows(machine, CIdentCommand::kDoneText.toString());
        }
    }

    // Sets refused so Run marks every later machine Not run. The status carries the prompt's
    // reason.
    Outcome Unasked()
    {
        refused = true;
        return {QStringLiteral("Not run: ") + prompt.Error(), false};
    }

    // The machine's own last row: a success only when it ends with the text the command ends with.
    Outcome FromRows(const CMachine& machine, const QString& successText) const
    {
        // No row means the runner never served this machine.
        const CParallelRunner::Row* row = runner.LastRow(&machine);
        if (!row)
            return {QStringLiteral("Not run"), false};
        const QString status = row->status.isEmpty() ? QStringLiteral("No status") : row->status;
        // A row marked failed, or ending with any text other than successText, is a failure, even
        // when its status reads well.
        return {status, !row->failed && row->status == successText};
    }

    QString command;
    CTerminalPrompt& prompt;
    CParallelRunner& runner;
    CommandBroadcast broadcast;
    bool refused = false;
};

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
    // main() hands over only when the first argument is one of the commands.
    const QString command = app.arguments().value(1);
    // WantsJson looks at the raw arguments, so even a parse error can be reported as JSON. SetJson
    // later applies the --format that Read checked.
    CCommandResult result(command, CCommandResult::WantsJson(app.arguments()));
    QString error;
    if (!SessionCommandLine::Parse(parser, app.arguments(), error))
        return result.Refuse(error);

    const QStringList positional = parser.positionalArguments();
    // The command must be the only positional argument, so "tovictl poll extra" is refused.
    if (positional.size() != 1 || positional[0] != command)
        return result.Refuse(
            QStringLiteral("give one command: poll, restart, configure, ident or web (see --help)"));
    SessionCommandLine::Options options;
    if (!SessionCommandLine::Read(parser, kFeatures, options, error))
        return result.Refuse(error);
    result.SetJson(options.format == u"json");
    // --jobs has a default of 1, so isSet tells an explicit one apart. Likewise for --verify-wait
    // below.
    if (command != u"poll" && parser.isSet(QStringLiteral("jobs")))
        return result.Refuse(QStringLiteral("--jobs belongs to poll"));
    if (command != u"restart" && (options.verify || parser.isSet(QStringLiteral("verify-wait"))))
        return result.Refuse(QStringLiteral("--verify belongs to restart"));
    CTerminalPrompt::ConfigureOptions configureOptions;
    if (!ReadConfigureOptions(parser, configureOptions, error))
        return result.Refuse(error);
    CDiscoveryMapList found;
    std::vector<std::unique_ptr<CMachine>> named;
    const CMachineList machines = SessionCommandLine::Machines(options, found, named, error);
    // Finding no machine is a failed run with status 1, not a usage error.
    if (machines.isEmpty())
        return result.Refuse(error, CCommandResult::kExitFailed);
    // Applies to discovered machines too: a discovery that finds two machines is refused.
    if (command == u"configure" && machines.size() != 1)
        return result.Refuse(QStringLiteral("configure works on one machine: give one --target"));

    CPasswordSource passwords(options.passwordFile);
    CTerminalPrompt prompt(passwords);
    prompt.SetConfigureOptions(configureOptions);
    CParallelRunner runner;
    CStatusLines lines(stderr);
    // lines is declared before runner, so it is destroyed after it and the captured reference
    // stays valid while the runner can call the observer.
    runner.SetStatusObserver([&lines](const CParallelRunner::Row& row) { lines.Show(row); });
    runner.SetJobs(options.jobs);
    runner.SetPort(options.sessionPort);
    runner.SetTimeouts(options.timeouts);
    CRestartProof::Timing timing;
    timing.waitMs = options.verifyWaitMs;
    runner.Fleet().SetRestartProof(options.verify, timing);
    // The shared pointer is captured by value, so every copy of the broadcast callable keeps the
    // sender alive.
    auto sender = std::make_shared<CBroadcastSender>(options.discovery.queryPort);
    CommandBroadcast broadcast = [sender](QStringView text) { BroadcastText(text, nullptr, sender.get()); };

    SessionCommandRun run(command, prompt, runner, broadcast);
    const std::vector<Outcome> outcomes = run.Run(machines);

    // Run returns one outcome per machine in the same order, so the index matches both lists.
    for (qsizetype i = 0; i < machines.size(); ++i) {
        const CMachine& machine = *machines[i];
        const Outcome& outcome = outcomes[size_t(i)];
        // Only poll adds the machine's details. Every object gets address, status and ok.
        QJsonObject object = command == u"poll" ? MachineOutput::Json(machine) : QJsonObject();
        object.insert(QStringLiteral("address"), machine.address.ToText());
        object.insert(QStringLiteral("status"), outcome.status);
        object.insert(QStringLiteral("ok"), outcome.ok);
        QString line;
        // web prints the URL alone. A poll that succeeded prints address, status, host name,
        // system ID and firmware, separated by two spaces. Every other case prints address and
        // status.
        if (command == u"web")
            line = outcome.status;
        else if (command == u"poll" && outcome.ok)
            line = QStringList{machine.address.ToText(), outcome.status, machine.hostName, machine.systemId,
                               machine.FirmwareText()}
                       .join(QStringLiteral("  "));
        else
            line = machine.address.ToText() + QStringLiteral("  ") + outcome.status;
        result.Add(object, line, outcome.ok);
    }
    // A password that could not be had: the command could not start.
    if (run.Refused())
        return result.Refuse(prompt.Error());
    // Finish gives 0 when every added machine was ok, else 1.
    return result.Finish();
}

} // namespace SessionCommands
