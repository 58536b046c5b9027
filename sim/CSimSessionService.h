#pragma once

#include "machines/CIpAddress.h"
#include "sim/SimSessionWire.h"

#include <QObject>
#include <QTcpServer>
#include <functional>

class CSimCommandHandler;
class CSimFleet;

// The session side of a simulated fleet: one listener serves every machine. The local address of an
// accepted connection says which machine was called (the host has every machine address as its own),
// and a CSimSession serves that connection.
class CSimSessionService : public QObject
{
    Q_OBJECT

public:
    using LogSink = std::function<void(const QString& line)>;

    CSimSessionService(CSimFleet& fleet, CSimCommandHandler& commands, QObject* parent = nullptr);

    // Listens on the address and port (0: a free port); false with a message.
    bool Start(CIpAddress bindAddress, uint16_t port, QString& error);
    uint16_t Port() const { return server.serverPort(); }

    // One line per request received, and per connection that no machine takes. Passwords and digests
    // never reach it.
    void SetLog(LogSink sink) { log = std::move(sink); }
    // How long a slow machine waits before each reply, and the pause between the bytes of a split
    // reply.
    void SetSlowDelay(int milliseconds) { slowDelayMs = milliseconds; }
    void SetSplitInterval(int milliseconds) { splitIntervalMs = milliseconds; }

    int SlowDelay() const { return slowDelayMs; }
    int SplitInterval() const { return splitIntervalMs; }
    CSimCommandHandler& Commands() { return commands; }
    void Log(const QString& line) const;

private:
    void OnNewConnection();

    CSimFleet& fleet;
    CSimCommandHandler& commands;
    QTcpServer server;
    LogSink log;
    int slowDelayMs = 3000;
    int splitIntervalMs = 1;
    int connections = 0;
};
