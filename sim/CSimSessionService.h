#pragma once

#include "machines/CIpAddress.h"
#include "sim/CSimStore.h"
#include "sim/SimSessionWire.h"

#include <QObject>
#include <QTcpServer>
#include <functional>

class CSimCommandHandler;
class CSimFleet;
class CSimMachine;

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

    // The largest upload a machine takes, the size of the kernel log it serves, how long a restart
    // after a firmware upload takes, and the pieces of a trickled download.
    void SetMaxUpload(qint64 bytes) { maxUploadBytes = bytes; }
    void SetKernelLogSize(qint64 bytes) { kernelLogBytes = bytes; }
    void SetRestartDelay(int milliseconds) { restartDelayMs = milliseconds; }
    // Whether every restart (runtime restarts, among them the one that ends an install, and I/O upgrades
    // too) takes the machine away for the restart delay; else only the restart after a firmware upload
    // does.
    void SetEveryRestartAway(bool value) { everyRestartAway = value; }
    void SetTrickle(int bytes, int milliseconds)
    {
        trickleBytes = bytes;
        trickleMs = milliseconds;
    }

    int SlowDelay() const { return slowDelayMs; }
    int SplitInterval() const { return splitIntervalMs; }
    qint64 MaxUpload() const { return maxUploadBytes; }
    qint64 KernelLogSize() const { return kernelLogBytes; }
    int RestartDelay() const { return restartDelayMs; }
    bool EveryRestartAway() const { return everyRestartAway; }
    int TrickleBytes() const { return trickleBytes; }
    int TrickleInterval() const { return trickleMs; }
    // Where the machines keep what they receive and serve.
    CSimStore& Store() { return store; }
    // The application file the machine runs: the one installed last, else a copy of the fleet's file,
    // else a generated one, made on first use in the machine's store folder. Empty with a message when
    // it cannot be had.
    QString CurrentApplication(const CSimMachine& machine, QString& error);
    CSimCommandHandler& Commands() { return commands; }
    void Log(const QString& line) const;

private:
    void OnNewConnection();

    CSimFleet& fleet;
    CSimCommandHandler& commands;
    QTcpServer server;
    LogSink log;
    CSimStore store;
    int slowDelayMs = 3000;
    int splitIntervalMs = 1;
    qint64 maxUploadBytes = 64 * 1024 * 1024;
    qint64 kernelLogBytes = 16 * 1024;
    int restartDelayMs = 2000;
    bool everyRestartAway = false;
    int trickleBytes = 256;
    int trickleMs = 20;
    int connections = 0;
};
