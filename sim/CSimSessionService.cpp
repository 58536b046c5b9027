/*
 * Accepts TCP connections for a whole simulated fleet on one listener and picks the machine from
 * the local address each connection reached. A machine that is not restarting gets a CSimSession,
 * which is a child of this service and uses it for settings, logging, the store and the command
 * handler. Its settings are plain values that sessions read on each request, so a change applies
 * to later requests. CurrentApplication makes, in the store, the application file that file
 * requests serve.
 */
#include "sim/CSimSessionService.h"

#include "sim/CSimApplication.h"
#include "sim/CSimFleet.h"
#include "sim/CSimSession.h"

#include <QFile>
#include <QTcpSocket>

CSimSessionService::CSimSessionService(CSimFleet& fleet, CSimCommandHandler& commands, QObject* parent)
    : QObject(parent), fleet(fleet), commands(commands)
{
    connect(&server, &QTcpServer::newConnection, this, &CSimSessionService::OnNewConnection);
}

bool CSimSessionService::Start(CIpAddress bindAddress, uint16_t port, QString& error)
{
    // Thousands of machines may be called at once by a benchmark or a busy test.
    server.setListenBacklogSize(1024);
    if (!server.listen(QHostAddress(bindAddress.Value()), port)) {
        error = QStringLiteral("cannot listen on TCP port %1: %2").arg(port).arg(server.errorString());
        return false;
    }
    return true;
}

void CSimSessionService::OnNewConnection()
{
    // Every pending connection is taken in one call, because one signal can stand for several.
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        // The counter also goes up for connections that are closed, so each connection's number in
        // the log is unique within the service.
        ++connections;
        bool ok = false;
        // An IPv6 local address leaves ok false, and that connection is closed like one with no
        // machine.
        const CIpAddress called(socket->localAddress().toIPv4Address(&ok));
        CSimMachine* machine = ok ? fleet.FindByAddress(called) : nullptr;
        if (!machine) {
            Log(QStringLiteral("%1 #%2: no machine has this address; closed")
                    .arg(socket->localAddress().toString())
                    .arg(connections));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (machine->IsRestarting()) {
            // A restarting machine has no session service: the connection is refused.
            Log(QStringLiteral("%1 #%2: restarting; closed").arg(called.ToText()).arg(connections));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The session takes the socket and is parented to this service, so it needs no pointer
        // kept here.
        new CSimSession(socket, *machine, *this,
                        QStringLiteral("%1 #%2").arg(called.ToText()).arg(connections));
    }
}

void CSimSessionService::Log(const QString& line) const
{
    if (log)
        log(line);
}

QString CSimSessionService::CurrentApplication(const CSimMachine& machine, QString& error)
{
    // The file is made at most once per store folder, and later calls return the existing file. An
    // install replaces it, so the installed application is served from then on.
    const QString path = store.FilePath(machine, QStringLiteral("zlrt.zlk"));
    if (path.isEmpty()) {
        error = QStringLiteral("cannot make the machine's store folder");
        return QString();
    }
    if (QFile::exists(path))
        return path;
    if (!machine.appFile.isEmpty()) {
        // A copy of the fleet's application file comes before generating one.
        if (!QFile::copy(machine.appFile, path)) {
            error = QStringLiteral("cannot copy the application file %1").arg(machine.appFile);
            return QString();
        }
        return path;
    }
    // When generation fails, Generate is expected to set error; this function adds nothing to it.
    return CSimApplication::Generate(machine, path, error) ? path : QString();
}
