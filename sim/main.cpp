// tovisim: a simulated fleet of TOVI machines for tests, demos and operator training.

#include "sim/CSimCommandHandler.h"
#include "sim/CSimDiscoveryService.h"
#include "sim/CSimFleet.h"
#include "sim/CSimKernelLog.h"
#include "sim/CSimSessionService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Writes the message to the error output behind the program's name and returns 1, so main can end
// with `return Fail(...)` as its exit status.
int Fail(const QString& message)
{
    std::fprintf(stderr, "tovisim: %s\n", qPrintable(message));
    return 1;
}

// Non-numeric text, 0 and anything above 65535 are refused, so the ports given out are always 1 to
// 65535.
bool ReadPort(const QCommandLineParser& parser, const QString& option, uint16_t& port)
{
    bool ok = false;
    uint value = parser.value(option).toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    port = uint16_t(value);
    return true;
}

// A whole number option within limits.
bool ReadNumber(const QCommandLineParser& parser, const QString& option, int low, int high, int& number)
{
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    // Both limits are inclusive: with low 1 and high 65536, as for --trickle-bytes, "0" fails and
    // "65536" passes. Text that toInt cannot read also fails.
    if (!ok || value < low || value > high)
        return false;
    number = value;
    return true;
}

// The first line of a password file, without its line break.
bool ReadPasswordFile(const QString& path, QString& password, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the password file %1: %2").arg(path, file.errorString());
        return false;
    }
    // The read is bounded, so a longer first line is cut and anything after it is ignored.
    QByteArray line = file.readLine(4096);
    // Strips "\n", "\r\n" and repeated breaks alike; an empty file gives an empty password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    password = QString::fromUtf8(line);
    return true;
}

// SIGTERM and SIGINT end the event loop, so that a temporary store is removed on the way out.
int quitPipe[2] = {-1, -1};

// Runs as a signal handler, so it only writes one byte, which write() may do there; the notifier
// turns that byte into quit() inside the event loop.
void OnQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
}

void QuitOnSignals(QCoreApplication& app)
{
    // Without the socket pair, no handlers are installed and SIGTERM and SIGINT keep their default
    // action, which ends the process without the event loop returning.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, quitPipe) != 0)
        return;
    // Parented to the application, so it lives exactly as long as the event loop that quit()
    // stops.
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// The log callback for commands and sessions. The flush after each line lets a process reading
// through a pipe, where standard output is block-buffered, see each line at once.
void PrintLine(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovisim"));
    // Installed before any option is read, so a signal during startup already ends the loop once
    // it runs.
    QuitOnSignals(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated fleet of TOVI machines answering discovery and serving sessions."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("fleet"), QStringLiteral("Read the machines from a fleet file."),
         QStringLiteral("FILE")},
        {QStringLiteral("count"), QStringLiteral("Generate N machines."), QStringLiteral("N")},
        {QStringLiteral("first-address"), QStringLiteral("Address of the first generated machine."),
         QStringLiteral("A"), QStringLiteral("198.18.1.1")},
        {QStringLiteral("bind"), QStringLiteral("Address to listen on."), QStringLiteral("A"),
         QStringLiteral("0.0.0.0")},
        {QStringLiteral("query-port"), QStringLiteral("UDP port of the query."), QStringLiteral("P"),
         QStringLiteral("38255")},
        {QStringLiteral("reply-port"), QStringLiteral("UDP port replies go to."), QStringLiteral("P"),
         QStringLiteral("38256")},
        {QStringLiteral("fault"),
         QStringLiteral("Every machine shows this fault: silent, malformed, nottovi, oversize, latin1."),
         QStringLiteral("KIND")},
        {QStringLiteral("announce"),
         QStringLiteral("Announce the machine with this system ID as if its ident button was pressed."),
         QStringLiteral("MAC")},
        {QStringLiteral("announce-after"), QStringLiteral("Delay of the announcements."),
         QStringLiteral("MS"), QStringLiteral("0")},
        {QStringLiteral("announce-every"),
         QStringLiteral("Repeat the announcements at this interval (0: once)."), QStringLiteral("MS"),
         QStringLiteral("0")},
        {QStringLiteral("announce-to"), QStringLiteral("Destination of the announcements."),
         QStringLiteral("A"), QStringLiteral("255.255.255.255")},
        {QStringLiteral("quit-after"), QStringLiteral("Exit after this many seconds."), QStringLiteral("S")},
        {QStringLiteral("session-port"), QStringLiteral("TCP port of the session service (0: none)."),
         QStringLiteral("P"), QStringLiteral("38254")},
        {QStringLiteral("password-file"),
         QStringLiteral("Every machine's admin password is the first line of this file (default: empty)."),
         QStringLiteral("FILE")},
        {QStringLiteral("protocol-level"),
         QStringLiteral(
             "Protocol level every machine reports at login (default: the fleet file's, else 20)."),
         QStringLiteral("N")},
        {QStringLiteral("session-fault"),
         QStringLiteral("Every machine shows these session faults (comma-separated): badlogin, oldfirmware, "
                        "refusestop, refuserestart, refusecommand, mute, hangup, wrongsequence, split, slow, "
                        "muteupload, mutedownload, hangupdownload, trickle, staydown, keepversion."),
         QStringLiteral("KINDS")},
        {QStringLiteral("slow-ms"), QStringLiteral("Delay of each reply of a slow machine."),
         QStringLiteral("MS"), QStringLiteral("3000")},
        {QStringLiteral("quiet"), QStringLiteral("Print the start line only, not each request.")},
        {QStringLiteral("split-ms"), QStringLiteral("Pause between the bytes of a split reply."),
         QStringLiteral("MS"), QStringLiteral("1")},
        {QStringLiteral("store"),
         QStringLiteral("Keep each machine's uploads, application and kernel log in a folder below DIR "
                        "(default: a temporary folder removed at exit)."),
         QStringLiteral("DIR")},
        {QStringLiteral("max-upload"), QStringLiteral("The largest upload a machine takes."),
         QStringLiteral("BYTES"), QStringLiteral("67108864")},
        {QStringLiteral("log-size"), QStringLiteral("Size of the kernel log each machine serves."),
         QStringLiteral("BYTES"), QStringLiteral("16384")},
        {QStringLiteral("restart-ms"),
         QStringLiteral("How long a machine is away when it restarts after a firmware upload."),
         QStringLiteral("MS"), QStringLiteral("2000")},
        {QStringLiteral("restart-seconds"),
         QStringLiteral("How long a machine is away after any restart (after a firmware upload, an I/O "
                        "upgrade, a runtime restart, the restart that ends an install) before it answers "
                        "again; replaces --restart-ms."),
         QStringLiteral("S")},
        {QStringLiteral("latency"),
         QStringLiteral("Delay every session reply by this long, on every machine without a LATENCY of its "
                        "own in the fleet file."),
         QStringLiteral("MS"), QStringLiteral("0")},
        {QStringLiteral("refuse-upload"),
         QStringLiteral("Every machine refuses uploads with this error code (0 to 65535)."),
         QStringLiteral("CODE")},
        {QStringLiteral("trickle-bytes"), QStringLiteral("Piece size of a trickled download."),
         QStringLiteral("BYTES"), QStringLiteral("256")},
        {QStringLiteral("trickle-ms"), QStringLiteral("Pause after each piece of a trickled download."),
         QStringLiteral("MS"), QStringLiteral("20")},
    });
    // Handles --help and refuses unknown options, exiting before any setting below is read.
    parser.process(app);

    CSimFleet fleet;
    QString error;
    // --fleet is used when both are given; neither one is an error.
    if (parser.isSet(QStringLiteral("fleet"))) {
        if (!fleet.LoadFile(parser.value(QStringLiteral("fleet")), error))
            return Fail(error);
    } else if (parser.isSet(QStringLiteral("count"))) {
        bool ok = false;
        int count = parser.value(QStringLiteral("count")).toInt(&ok);
        CIpAddress first;
        if (!ok || count < 1 || count > 1000000)
            return Fail(QStringLiteral("--count needs a number from 1 to 1000000"));
        if (!first.FromText(parser.value(QStringLiteral("first-address"))))
            return Fail(QStringLiteral("--first-address needs an IPv4 address"));
        // The machines are generated only after both the count and the first address have passed
        // their checks.
        fleet.Generate(count, first);
    } else {
        return Fail(QStringLiteral("give --fleet FILE or --count N"));
    }

    if (parser.isSet(QStringLiteral("fault"))) {
        CSimMachine::Fault fault;
        if (!CSimMachine::FaultFromText(parser.value(QStringLiteral("fault")), fault))
            return Fail(QStringLiteral("unknown fault %1").arg(parser.value(QStringLiteral("fault"))));
        // --fault replaces each machine's own fault, whereas --session-fault below is OR-ed into
        // the faults the fleet already has.
        for (CSimMachine& machine : fleet.Machines())
            machine.fault = fault;
    }

    if (parser.isSet(QStringLiteral("session-fault"))) {
        CSimMachine::SessionFaults faults;
        if (!CSimMachine::SessionFaultsFromText(parser.value(QStringLiteral("session-fault")), faults))
            return Fail(QStringLiteral("unknown session fault in %1")
                            .arg(parser.value(QStringLiteral("session-fault"))));
        for (CSimMachine& machine : fleet.Machines())
            machine.sessionFaults |= faults;
    }
    if (parser.isSet(QStringLiteral("password-file"))) {
        QString password;
        if (!ReadPasswordFile(parser.value(QStringLiteral("password-file")), password, error))
            return Fail(error);
        // Every machine gets the same password, replacing whatever the fleet gave it.
        for (CSimMachine& machine : fleet.Machines())
            machine.password = password;
    }
    if (parser.isSet(QStringLiteral("protocol-level"))) {
        int level = 0;
        if (!ReadNumber(parser, QStringLiteral("protocol-level"), 0, 65535, level))
            return Fail(QStringLiteral("--protocol-level needs a number from 0 to 65535"));
        // Overrides the protocol level of every machine, including a level read from the fleet
        // file.
        for (CSimMachine& machine : fleet.Machines())
            machine.protocolLevel = level;
    }
    int slowMs = 0;
    int splitMs = 0;
    // Both options have defaults, so ReadNumber always has text to parse; only a bad value given
    // on the command line fails here.
    if (!ReadNumber(parser, QStringLiteral("slow-ms"), 0, 600000, slowMs) ||
        !ReadNumber(parser, QStringLiteral("split-ms"), 0, 1000, splitMs))
        return Fail(QStringLiteral("--slow-ms and --split-ms need a number of milliseconds"));
    if (parser.isSet(QStringLiteral("refuse-upload"))) {
        int code = 0;
        if (!ReadNumber(parser, QStringLiteral("refuse-upload"), 0, 65535, code))
            return Fail(QStringLiteral("--refuse-upload needs an error code from 0 to 65535"));
        for (CSimMachine& machine : fleet.Machines())
            machine.uploadError = code;
    }
    int maxUpload = 0;
    int logSize = 0;
    int restartMs = 0;
    int trickleBytes = 0;
    int trickleMs = 0;
    // 0 is allowed for both. The upload maximum is passed on as an int, so the 1 GiB ceiling keeps
    // it well inside int's range.
    if (!ReadNumber(parser, QStringLiteral("max-upload"), 0, 1024 * 1024 * 1024, maxUpload) ||
        !ReadNumber(parser, QStringLiteral("log-size"), 0, int(CSimKernelLog::kMaxSize), logSize))
        return Fail(
            QStringLiteral("--max-upload and --log-size need a number of bytes (at most 1 GiB and 256 MiB)"));
    // A trickle piece must be at least one byte, while every delay here may be 0.
    if (!ReadNumber(parser, QStringLiteral("restart-ms"), 0, 600000, restartMs) ||
        !ReadNumber(parser, QStringLiteral("trickle-bytes"), 1, 65536, trickleBytes) ||
        !ReadNumber(parser, QStringLiteral("trickle-ms"), 0, 10000, trickleMs))
        return Fail(QStringLiteral("--restart-ms, --trickle-bytes and --trickle-ms need a number"));
    bool everyRestartAway = false;
    if (parser.isSet(QStringLiteral("restart-seconds"))) {
        bool ok = false;
        // Fractions are accepted: "1.5" gives restartMs 1500, and 600 seconds gives 600000, which
        // fits an int.
        const double seconds = parser.value(QStringLiteral("restart-seconds")).toDouble(&ok);
        if (!ok || seconds < 0 || seconds > 600)
            return Fail(QStringLiteral("--restart-seconds needs a number of seconds up to 600"));
        // isSet is true only for a --restart-ms given on the command line, so its default of 2000
        // does not clash with --restart-seconds.
        if (parser.isSet(QStringLiteral("restart-ms")))
            return Fail(QStringLiteral("give --restart-seconds or --restart-ms, not both"));
        restartMs = int(seconds * 1000);
        // Only --restart-seconds turns this on; with --restart-ms alone the delay stays limited to
        // what the option's description names, a restart after a firmware upload.
        everyRestartAway = true;
    }
    int latencyMs = 0;
    if (!ReadNumber(parser, QStringLiteral("latency"), 0, 600000, latencyMs))
        return Fail(QStringLiteral("--latency needs a number of milliseconds up to 600000"));
    for (CSimMachine& machine : fleet.Machines()) {
        // A negative latencyMs marks a machine without a LATENCY of its own, so only those
        // machines take the --latency value, 0 by default.
        if (machine.latencyMs < 0)
            machine.latencyMs = latencyMs;
    }
    int sessionPort = 0;
    // Unlike the discovery ports, 0 is allowed here: it leaves the session service unstarted
    // below.
    if (!ReadNumber(parser, QStringLiteral("session-port"), 0, 65535, sessionPort))
        return Fail(QStringLiteral("--session-port needs a number from 0 to 65535"));

    uint16_t queryPort = 0;
    uint16_t replyPort = 0;
    if (!ReadPort(parser, QStringLiteral("query-port"), queryPort) ||
        !ReadPort(parser, QStringLiteral("reply-port"), replyPort))
        return Fail(QStringLiteral("ports are numbers from 1 to 65535"));
    CIpAddress bind;
    CIpAddress announceTo;
    if (!bind.FromText(parser.value(QStringLiteral("bind"))) ||
        !announceTo.FromText(parser.value(QStringLiteral("announce-to"))))
        return Fail(QStringLiteral("--bind and --announce-to need IPv4 addresses"));

    std::vector<const CSimMachine*> announced;
    // --announce may be repeated, and every system ID must match a machine. The pointers are used
    // later by the announcement timer, so they stay valid only while the fleet's machines stay in
    // place.
    for (const QString& systemId : parser.values(QStringLiteral("announce"))) {
        const CSimMachine* machine = fleet.FindBySystemId(systemId);
        if (!machine)
            return Fail(QStringLiteral("no machine with system ID %1").arg(systemId));
        announced.push_back(machine);
    }

    CSimDiscoveryService discovery(fleet);
    CSimCommandHandler commands(fleet);
    // --quiet only withholds the per-request log; the ready line, the query lines and the
    // announcement lines are printed anyway.
    const bool quiet = parser.isSet(QStringLiteral("quiet"));
    if (!quiet)
        commands.SetLog(PrintLine);
    // An identified machine announces itself as if its ident button was pressed.
    commands.SetAnnouncer([&discovery, announceTo](const CSimMachine& machine) {
        if (!discovery.Announce(machine, announceTo))
            PrintLine(QStringLiteral("announce %1: failed").arg(machine.systemId));
    });
    // The ports and the command handler are set before Start, which opens the sockets on the bind
    // address.
    discovery.SetPorts(queryPort, replyPort);
    discovery.SetCommandHandler(&commands);
    if (!discovery.Start(bind, error))
        return Fail(error);
    CSimSessionService sessions(fleet, commands);
    if (!quiet)
        sessions.SetLog(PrintLine);
    sessions.SetSlowDelay(slowMs);
    sessions.SetSplitInterval(splitMs);
    sessions.SetMaxUpload(maxUpload);
    sessions.SetKernelLogSize(logSize);
    sessions.SetRestartDelay(restartMs);
    sessions.SetEveryRestartAway(everyRestartAway);
    sessions.SetTrickle(trickleBytes, trickleMs);
    // The root must be set before the session service starts; without --store, the store keeps its
    // temporary folder, which is removed when sessions is destroyed.
    if (parser.isSet(QStringLiteral("store")) &&
        !sessions.Store().SetRoot(parser.value(QStringLiteral("store")), error))
        return Fail(error);
    // A session port of 0 skips Start, so no TCP listener exists and the ready line reports port
    // 0.
    if (sessionPort != 0 && !sessions.Start(bind, uint16_t(sessionPort), error))
        return Fail(error);
    // Prints each answered query on standard output, whether or not --quiet is set.
    QObject::connect(&discovery, &CSimDiscoveryService::QueryAnswered, [](CIpAddress from, int replies) {
        std::printf("query from %s: %d replies\n", qPrintable(from.ToText()), replies);
        std::fflush(stdout);
    });

    // A single-shot timer that its own handler restarts: with --announce-after 500 and
    // --announce-every 2000, the announcements go out at 0.5 s, 2.5 s, 4.5 s and so on; an
    // interval of 0 sends them once.
    QTimer announcer;
    if (!announced.empty()) {
        // toInt gives 0 for unreadable text, so a bad --announce-every behaves like "once".
        const int every = parser.value(QStringLiteral("announce-every")).toInt();
        // Everything is captured by reference; announcer, announced, discovery and announceTo all
        // live until main returns after exec().
        QObject::connect(&announcer, &QTimer::timeout, &discovery, [&, every] {
            for (const CSimMachine* machine : announced) {
                bool ok = discovery.Announce(*machine, announceTo);
                std::printf("announce %s: %s\n", qPrintable(machine->systemId), ok ? "sent" : "failed");
            }
            std::fflush(stdout);
            if (every > 0)
                announcer.start(every);
        });
        announcer.setSingleShot(true);
        announcer.start(parser.value(QStringLiteral("announce-after")).toInt());
    }
    // Seconds may be fractional: "2.5" quits after 2500 ms. Unreadable text reads as 0, which
    // quits as soon as the loop runs.
    if (parser.isSet(QStringLiteral("quit-after")))
        QTimer::singleShot(int(parser.value(QStringLiteral("quit-after")).toDouble() * 1000), &app,
                           &QCoreApplication::quit);

    // The ready line is printed only after every listener has started, so a process that waits for
    // this first line can send queries and open sessions as soon as it reads it.
    std::printf("tovisim: %zu machines, query port %u, replies to port %u, sessions on port %u\n",
                fleet.Machines().size(), unsigned(queryPort), unsigned(replyPort), unsigned(sessionPort));
    std::fflush(stdout);
    // exec() returns after quit(), whether from a signal or the quit-after timer. main's locals
    // are then destroyed, including the sessions and a temporary store folder.
    return app.exec();
}
