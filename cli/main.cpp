// tovictl: Toviconf's operations from a terminal, for scripts and headless use.
//
//   tovictl adapters
//   tovictl discover [--adapter N] [--wait SECONDS] [--format table|xml] [--debug]
//   tovictl poll|restart|configure|ident|web (--target ADDRESS... | --discover) [options]
//   tovictl backup --dir DIR | kernel-log --out FILE | firmware FILE | io-firmware FILE
//           (--target ADDRESS... | --discover) [--jobs N] [options]
//   tovictl app show|pack ...
//   tovictl install FILE --dataset NAME --type new|upgrade|custom [--option NAME=target|app|reset]...
//   [options]

#include "cli/AppCommand.h"
#include "cli/CConsoleLogSink.h"
#include "cli/FileCommands.h"
#include "cli/InstallCommandLine.h"
#include "cli/MachineOutput.h"
#include "cli/SessionCommands.h"
#include "discovery/BroadcastText.h"
#include "discovery/CBroadcastSender.h"
#include "discovery/CDiscoveryListener.h"
#include "discovery/CDiscoveryMapList.h"
#include "platform/CNetworkInterfaces.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstring>
#include <poll.h>

namespace {

int Fail(const QString& message, int code = 1)
{
    std::fprintf(stderr, "tovictl: %s\n", qPrintable(message));
    return code;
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

// The workstation's adapters; 0, or the exit code after telling why there are none.
int ReadAdapterList(std::vector<CAdapter>& adapters)
{
    int error = 0;
    if (!CNetworkInterfaces::ReadAdapters(adapters, &error))
        return Fail(QStringLiteral("cannot read the network interfaces: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(error))));
    if (adapters.empty())
        return Fail(QStringLiteral("no network adapter with an IPv4 address"), 2);
    return 0;
}

int ListAdapters()
{
    std::vector<CAdapter> adapters;
    if (const int failed = ReadAdapterList(adapters))
        return failed;
    for (size_t i = 0; i < adapters.size(); ++i)
        std::printf("%zu  %s\n", i, qPrintable(adapters[i].description));
    return 0;
}

int Discover(const QCommandLineParser& parser)
{
    bool ok = false;
    int adapterIndex = parser.value(QStringLiteral("adapter")).toInt(&ok);
    if (!ok || adapterIndex < 0)
        return Fail(QStringLiteral("--adapter needs an adapter number (see tovictl adapters)"), 2);
    double waitSeconds = parser.value(QStringLiteral("wait")).toDouble(&ok);
    if (!ok || waitSeconds < 0 || waitSeconds > 3600)
        return Fail(QStringLiteral("--wait needs a number of seconds from 0 to 3600"), 2);
    const QString format = parser.value(QStringLiteral("format"));
    if (format != QStringLiteral("table") && format != QStringLiteral("xml"))
        return Fail(QStringLiteral("--format is table or xml"), 2);
    uint16_t queryPort = 0;
    uint16_t replyPort = 0;
    if (!ReadPort(parser, QStringLiteral("query-port"), queryPort) ||
        !ReadPort(parser, QStringLiteral("reply-port"), replyPort))
        return Fail(QStringLiteral("ports are numbers from 1 to 65535"), 2);
    const bool debug = parser.isSet(QStringLiteral("debug"));

    std::vector<CAdapter> adapters;
    if (const int failed = ReadAdapterList(adapters))
        return failed;
    if (size_t(adapterIndex) >= adapters.size())
        return Fail(QStringLiteral("no adapter %1: there are %2 (see tovictl adapters)")
                        .arg(adapterIndex)
                        .arg(adapters.size()),
                    2);
    const CAdapter& adapter = adapters[size_t(adapterIndex)];

    CConsoleLogSink log;
    CDiscoveryListener listener(replyPort);
    int error = 0;
    if (!listener.Open(&adapter, &error))
        return Fail(QStringLiteral("Unable to listen on broadcast port (UDP %1 on %2: %3)")
                        .arg(replyPort)
                        .arg(adapter.description, QString::fromLocal8Bit(std::strerror(error))));
    if (debug)
        std::fprintf(stderr, "tovictl: listening on %s, UDP %u, receive buffer %d bytes\n",
                     qPrintable(adapter.description), unsigned(replyPort), listener.ReceiveBufferSize());

    CBroadcastSender sender(queryPort);
    if (BroadcastText(QString::fromLatin1(DiscoveryProtocol::kQueryText), &log, &sender) < 0)
        return Fail(QStringLiteral("cannot read the network interfaces to broadcast on"));

    CDiscoveryMapList local;
    QElapsedTimer clock;
    clock.start();
    const qint64 waitMs = qint64(waitSeconds * 1000);
    for (;;) {
        listener.Drain(local, nullptr, debug ? &log : nullptr);
        qint64 left = waitMs - clock.elapsed();
        if (left <= 0)
            break;
        pollfd pfd{listener.Socket()->Handle(), POLLIN, 0};
        ::poll(&pfd, 1, int(left));
    }
    std::fprintf(stderr, "tovictl: %lld machines found\n", static_cast<long long>(local.Machines().Count()));

    QByteArray out = format == QStringLiteral("xml") ? MachineOutput::MachineListDocument(local.Machines())
                                                     : MachineOutput::Table(local.Machines()).toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovictl"));
    if (argc > 1 && SessionCommands::Handles(QString::fromLocal8Bit(argv[1])))
        return SessionCommands::Run(app);
    if (argc > 1 && FileCommands::Handles(QString::fromLocal8Bit(argv[1])))
        return FileCommands::Run(app);
    if (app.arguments().size() > 1 && app.arguments()[1] == QStringLiteral("install"))
        return InstallCommandLine::Run(app);
    if (app.arguments().size() > 1 && app.arguments()[1] == QStringLiteral("app"))
        return AppCommand::Run(app.arguments().mid(2));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Toviconf from a terminal.\n\n"
                       "Commands:\n"
                       "  adapters   list the network adapters with their numbers\n"
                       "  discover   broadcast the discovery query and list the machines that answer\n"
                       "  poll, restart, configure, ident, web: see tovictl COMMAND --help\n"
                       "  backup, kernel-log, firmware, io-firmware: see tovictl COMMAND --help\n"
                       "  app        show or pack an application file (tovictl app --help)\n"
                       "  install    install an application file (tovictl install --help)"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("adapters or discover"));
    parser.addOptions({
        {QStringLiteral("adapter"), QStringLiteral("Listen on adapter N."), QStringLiteral("N"),
         QStringLiteral("0")},
        {QStringLiteral("wait"), QStringLiteral("Collect replies for this many seconds."),
         QStringLiteral("SECONDS"), QStringLiteral("3")},
        {QStringLiteral("format"), QStringLiteral("table or xml (a machine-list document)."),
         QStringLiteral("FORMAT"), QStringLiteral("table")},
        {QStringLiteral("debug"), QStringLiteral("Log every datagram received to standard error.")},
        {QStringLiteral("query-port"), QStringLiteral("UDP port of the query."), QStringLiteral("P"),
         QStringLiteral("38255")},
        {QStringLiteral("reply-port"), QStringLiteral("UDP port of the replies."), QStringLiteral("P"),
         QStringLiteral("38256")},
    });
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 1)
        return Fail(QStringLiteral("give one command: adapters or discover (see --help)"), 2);
    if (arguments[0] == QStringLiteral("adapters"))
        return ListAdapters();
    if (arguments[0] == QStringLiteral("discover"))
        return Discover(parser);
    return Fail(QStringLiteral("unknown command %1 (see --help)").arg(arguments[0]), 2);
}
