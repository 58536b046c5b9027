// tovictl: Toviconf's operations from a terminal, for scripts and headless use.
//
//   tovictl adapters
//   tovictl discover [--adapter N] [--wait SECONDS] [--format table|xml|json] [--debug]
//   tovictl poll|restart|configure|ident|web (--target ADDRESS... | --discover) [options]
//
// Exit status: 0 every machine succeeded, 1 some machine failed, 2 the command could not start.
//   tovictl backup --dir DIR | kernel-log --out FILE | firmware FILE | io-firmware FILE
//           (--target ADDRESS... | --discover) [--jobs N] [options]
//   tovictl app show|pack ...
//   tovictl install FILE --dataset NAME --type new|upgrade|custom [--option NAME=target|app|reset]...
//   [options]
//   tovictl diff A B [--dataset NAME] [--only GROUPS] [--format text|json]   (A, B: FILE, machine:ADDRESS)
//   tovictl journal [--machine ID|ADDRESS] [--operation NAME] [--since DATE] [--until DATE] [--outcome X]
//           [--format text|json|csv]
//   tovictl history [--machine ID|ADDRESS] [--format text|json|csv] | export REF --out FILE |
//           prune --keep N | --older-than DAYS | verify [--repair]
//   tovictl compliance BASELINE (--target ADDRESS... | --discover) [--format text|json|csv]

#include "cli/AppCommand.h"
#include "cli/CCommandResult.h"
#include "cli/CConsoleLogSink.h"
#include "cli/ComplianceCommand.h"
#include "cli/DiffCommand.h"
#include "cli/FileCommands.h"
#include "cli/HistoryCommand.h"
#include "cli/InstallCommandLine.h"
#include "cli/JournalCommand.h"
#include "cli/MachineOutput.h"
#include "cli/ReportCommand.h"
#include "cli/SessionCommandLine.h"
#include "cli/SessionCommands.h"
#include "cli/TerminalText.h"
#include "discovery/BroadcastText.h"
#include "discovery/CBroadcastSender.h"
#include "discovery/CDiscoveryListener.h"
#include "discovery/CDiscoveryMapList.h"
#include "platform/CNetworkInterfaces.h"
#include "platform/CTerminationSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <cstdio>
#include <cstring>
#include <poll.h>

namespace {

// Reports the message through TerminalText::Error and hands back the exit status; ListAdapters
// passes 2, since failing to read the adapters means the command could not start.
int Fail(const QString& message, int code = 1)
{
    TerminalText::Error(message);
    return code;
}

// Accepts only a whole number from 1 to 65535: "0", "70000", an empty value or "abc" give false,
// and port is left untouched then.
bool ReadPort(const QCommandLineParser& parser, const QString& option, uint16_t& port)
{
    bool ok = false;
    uint value = parser.value(option).toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    port = uint16_t(value);
    return true;
}

// The workstation's adapters; false with the reason when there are none.
bool ReadAdapterList(std::vector<CAdapter>& adapters, QString& message)
{
    // Filled by ReadAdapters when it fails, and turned into the system's text for that error
    // number.
    int error = 0;
    if (!CNetworkInterfaces::ReadAdapters(adapters, &error)) {
        message = QStringLiteral("cannot read the network interfaces: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    // Reading the interfaces can succeed and still find none; that is refused too, since discovery
    // needs an adapter to listen on.
    if (adapters.empty()) {
        message = QStringLiteral("no network adapter with an IPv4 address");
        return false;
    }
    return true;
}

// Prints each adapter with its position in the list, and that position is the number --adapter
// takes in discover.
int ListAdapters()
{
    std::vector<CAdapter> adapters;
    QString error;
    if (!ReadAdapterList(adapters, error))
        return Fail(error, 2);
    // The descriptions go through TerminalText, so a control character in an adapter name is shown
    // escaped.
    for (size_t i = 0; i < adapters.size(); ++i)
        TerminalText::Print(stdout, QStringLiteral("%1  %2").arg(i).arg(adapters[i].description));
    return 0;
}

// Checks every option before touching the network, opens the reply listener, broadcasts the query,
// collects replies until the wait ends or a termination signal arrives, then prints what was
// found; a refused option or a failed socket ends through result.Refuse.
int Discover(const QCommandLineParser& parser, CCommandResult& result)
{
    const QString format = parser.value(QStringLiteral("format"));
    if (format != u"table" && format != u"xml" && format != u"json")
        return result.Refuse(QStringLiteral("--format is table, xml or json"));
    // Decided before any later check, since every later return goes through result.
    result.SetJson(format == u"json");
    bool ok = false;
    // Only a negative or unreadable number is refused here; a number past the end of the list is
    // caught once the adapters are read.
    int adapterIndex = parser.value(QStringLiteral("adapter")).toInt(&ok);
    if (!ok || adapterIndex < 0)
        return result.Refuse(QStringLiteral("--adapter needs an adapter number (see tovictl adapters)"));
    // For example "2.5" passes and becomes 2500 ms below; 3600 seconds is 3600000 ms, which still
    // fits the int that poll takes.
    double waitSeconds = parser.value(QStringLiteral("wait")).toDouble(&ok);
    if (!ok || waitSeconds < 0 || waitSeconds > 3600)
        return result.Refuse(QStringLiteral("--wait needs a number of seconds from 0 to 3600"));
    uint16_t queryPort = 0;
    uint16_t replyPort = 0;
    if (!ReadPort(parser, QStringLiteral("query-port"), queryPort) ||
        !ReadPort(parser, QStringLiteral("reply-port"), replyPort))
        return result.Refuse(QStringLiteral("ports are numbers from 1 to 65535"));
    const bool debug = parser.isSet(QStringLiteral("debug"));

    std::vector<CAdapter> adapters;
    QString adapterError;
    if (!ReadAdapterList(adapters, adapterError))
        return result.Refuse(adapterError);
    // With two adapters, --adapter 2 is refused as "no adapter 2: there are 2".
    if (size_t(adapterIndex) >= adapters.size())
        return result.Refuse(QStringLiteral("no adapter %1: there are %2 (see tovictl adapters)")
                                 .arg(adapterIndex)
                                 .arg(adapters.size()));
    const CAdapter& adapter = adapters[size_t(adapterIndex)];

    // Receives the messages of BroadcastText, and of Drain only under --debug.
    CConsoleLogSink log;
    // The listener is opened before the query goes out, so a reply that comes back at once already
    // has a socket to arrive on.
    CDiscoveryListener listener(replyPort);
    int error = 0;
    if (!listener.Open(&adapter, &error))
        return result.Refuse(QStringLiteral("Unable to listen on broadcast port (UDP %1 on %2: %3)")
                                 .arg(replyPort)
                                 .arg(adapter.description, QString::fromLocal8Bit(std::strerror(error))));
    if (debug)
        TerminalText::Error(QStringLiteral("listening on %1, UDP %2, receive buffer %3 bytes")
                                .arg(adapter.description)
                                .arg(replyPort)
                                .arg(listener.ReceiveBufferSize()));

    CBroadcastSender sender(queryPort);
    // A negative return means the interfaces could not be read to broadcast on.
    if (BroadcastText(QString::fromLatin1(DiscoveryProtocol::kQueryText), &log, &sender) < 0)
        return result.Refuse(QStringLiteral("cannot read the network interfaces to broadcast on"));

    CDiscoveryMapList local;
    QElapsedTimer clock;
    clock.start();
    // The wait is counted from after the broadcast, so it measures how long replies are collected.
    const qint64 waitMs = qint64(waitSeconds * 1000);
    for (;;) {
        // Drained first on each turn, so with --wait 0 the replies already queued are still read
        // once before the loop ends.
        listener.Drain(local, nullptr, debug ? &log : nullptr);
        qint64 left = waitMs - clock.elapsed();
        // Ends when the wait is used up or a SIGINT or SIGTERM came; what was found so far is
        // still printed.
        if (left <= 0 || CTerminationSignals::Received() != 0)
            break;
        // Sleeps until the reply socket is readable or the time left runs out; the return is not
        // checked, because the next turn drains and measures the time again either way.
        pollfd pfd{listener.Socket()->Handle(), POLLIN, 0};
        ::poll(&pfd, 1, int(left));
    }
    // The count goes to standard error, so standard output holds only the table, the XML or the
    // JSON.
    TerminalText::Error(QStringLiteral("%1 machines found").arg(local.Machines().Count()));

    if (format == u"json") {
        // A discovery that finds nothing has still done its work: an empty list, not a failure.
        const QJsonArray machines = MachineOutput::Json(local.Machines());
        for (const QJsonValue& machine : machines)
            result.Add(machine.toObject(), QString(), true);
        return result.Finish();
    }
    // XML and the table are written to standard output as bytes in one write, not line by line.
    QByteArray out = format == u"xml" ? MachineOutput::MachineListDocument(local.Machines())
                                      : MachineOutput::Table(local.Machines()).toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    // Exit status 1 when the final flush fails, for example when standard output can no longer be
    // written.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Dispatches on the first argument: each command family is asked in turn and the first that claims
// it runs with its own parsing; only adapters, discover and unknown words fall through to the
// parser below.
int RunCommand(QCoreApplication& app, int argc, char* argv[])
{
    // Some checks read argv[1] through the local 8-bit encoding, others read app.arguments(); both
    // name the same first argument.
    if (argc > 1 && SessionCommands::Handles(QString::fromLocal8Bit(argv[1])))
        return SessionCommands::Run(app);
    if (argc > 1 && FileCommands::Handles(QString::fromLocal8Bit(argv[1])))
        return FileCommands::Run(app);
    if (app.arguments().size() > 1 && app.arguments()[1] == QStringLiteral("install"))
        return InstallCommandLine::Run(app);
    if (app.arguments().size() > 1 && app.arguments()[1] == QStringLiteral("app"))
        return AppCommand::Run(app.arguments().mid(2));
    if (argc > 1 && ReportCommand::Handles(QString::fromLocal8Bit(argv[1])))
        return ReportCommand::Run(app);
    if (app.arguments().size() > 1 && app.arguments()[1] == QStringLiteral("journal"))
        return JournalCommand::Run(app.arguments().mid(2));
    if (app.arguments().size() > 1 && app.arguments()[1] == QStringLiteral("history"))
        return HistoryCommand::Run(app.arguments().mid(2));
    if (app.arguments().size() > 1 && app.arguments()[1] == QStringLiteral("diff"))
        return DiffCommand::Run(app.arguments().mid(2));
    if (app.arguments().size() > 1 && app.arguments()[1] == QStringLiteral("compliance"))
        return ComplianceCommand::Run(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Toviconf from a terminal.\n\n"
        "Commands:\n"
        "  adapters   list the network adapters with their numbers\n"
        "  discover   broadcast the discovery query and list the machines that answer\n"
        "  poll, restart, configure, ident, web: see tovictl COMMAND --help\n"
        "  backup, kernel-log, firmware, io-firmware: see tovictl COMMAND --help\n"
        "  app        show or pack an application file (tovictl app --help)\n"
        "  install    install an application file (tovictl install --help)\n"
        "  journal    the operations journal (tovictl journal --help)\n"
        "  history    the backup history: list, export, prune, verify (tovictl history --help)\n"
        "  report     the fleet report as an HTML page (tovictl report --help)\n"
        "  diff       what differs between two applications (tovictl diff --help)\n"
        "  compliance each machine against a baseline (tovictl compliance --help)"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("adapters or discover"));
    parser.addOptions({
        {QStringLiteral("adapter"), QStringLiteral("Listen on adapter N."), QStringLiteral("N"),
         QStringLiteral("0")},
        {QStringLiteral("wait"), QStringLiteral("Collect replies for this many seconds."),
         QStringLiteral("SECONDS"), QStringLiteral("3")},
        {QStringLiteral("format"), QStringLiteral("table, xml (a machine-list document) or json."),
         QStringLiteral("FORMAT"), QStringLiteral("table")},
        {QStringLiteral("debug"), QStringLiteral("Log every datagram received to standard error.")},
        {QStringLiteral("query-port"), QStringLiteral("UDP port of the query."), QStringLiteral("P"),
         QStringLiteral("38255")},
        {QStringLiteral("reply-port"), QStringLiteral("UDP port of the replies."), QStringLiteral("P"),
         QStringLiteral("38256")},
    });
    // Created before parsing, so a parse error is refused through the same result as the later
    // checks.
    CCommandResult result(QStringLiteral("discover"), CCommandResult::WantsJson(app.arguments()));
    QString error;
    if (!SessionCommandLine::Parse(parser, app.arguments(), error))
        return result.Refuse(error);

    const QStringList arguments = parser.positionalArguments();
    // "tovictl" alone or "tovictl discover extra" is refused here; options do not count as
    // positional arguments.
    if (arguments.size() != 1)
        return result.Refuse(QStringLiteral("give one command: adapters or discover (see --help)"));
    if (arguments[0] == QStringLiteral("adapters"))
        return ListAdapters();
    if (arguments[0] == QStringLiteral("discover"))
        return Discover(parser, result);
    return result.Refuse(QStringLiteral("unknown command %1 (see --help)").arg(arguments[0]));
}

} // namespace

// Runs the command while termination signals are caught, then lets EndAsSignalled act on them
// before returning the command's exit status.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovictl"));
    // SIGINT and SIGTERM cancel the run under way; the command then ends through its own code, its
    // temporary files and folders removed, and the program ends by the signal.
    int code = 0;
    {
        // Scoped so that its lifetime covers exactly the command run and it is gone before
        // EndAsSignalled is called.
        CTerminationSignals termination;
        code = RunCommand(app, argc, argv);
    }
    CTerminationSignals::EndAsSignalled();
    return code;
}
