// tovisim: a simulated fleet of TOVI machines for tests, demos and operator training.

#include "sim/CSimDiscoveryService.h"
#include "sim/CSimFleet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace {

int Fail(const QString& message)
{
    std::fprintf(stderr, "tovisim: %s\n", qPrintable(message));
    return 1;
}

bool ReadPort(const QCommandLineParser& parser, const QString& option, uint16_t& port)
{
    bool ok = false;
    uint value = parser.value(option).toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    port = uint16_t(value);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovisim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated fleet of TOVI machines answering discovery."));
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
    });
    parser.process(app);

    CSimFleet fleet;
    QString error;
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
        fleet.Generate(count, first);
    } else {
        return Fail(QStringLiteral("give --fleet FILE or --count N"));
    }

    if (parser.isSet(QStringLiteral("fault"))) {
        CSimMachine::Fault fault;
        if (!CSimMachine::FaultFromText(parser.value(QStringLiteral("fault")), fault))
            return Fail(QStringLiteral("unknown fault %1").arg(parser.value(QStringLiteral("fault"))));
        for (CSimMachine& machine : fleet.Machines())
            machine.fault = fault;
    }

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
    for (const QString& systemId : parser.values(QStringLiteral("announce"))) {
        const CSimMachine* machine = fleet.FindBySystemId(systemId);
        if (!machine)
            return Fail(QStringLiteral("no machine with system ID %1").arg(systemId));
        announced.push_back(machine);
    }

    CSimDiscoveryService discovery(fleet);
    discovery.SetPorts(queryPort, replyPort);
    if (!discovery.Start(bind, error))
        return Fail(error);
    QObject::connect(&discovery, &CSimDiscoveryService::QueryAnswered, [](CIpAddress from, int replies) {
        std::printf("query from %s: %d replies\n", qPrintable(from.ToText()), replies);
        std::fflush(stdout);
    });
    QObject::connect(&discovery, &CSimDiscoveryService::IdentifyReceived, [](const QString& systemId) {
        std::printf("identify %s\n", qPrintable(systemId));
        std::fflush(stdout);
    });

    QTimer announcer;
    if (!announced.empty()) {
        const int every = parser.value(QStringLiteral("announce-every")).toInt();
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
    if (parser.isSet(QStringLiteral("quit-after")))
        QTimer::singleShot(int(parser.value(QStringLiteral("quit-after")).toDouble() * 1000), &app,
                           &QCoreApplication::quit);

    std::printf("tovisim: %zu machines, query port %u, replies to port %u\n", fleet.Machines().size(),
                unsigned(queryPort), unsigned(replyPort));
    std::fflush(stdout);
    return app.exec();
}
