#pragma once

// Private networks for end-to-end tests: a "desk" and a "plant" network namespace joined by a veth pair,
// with unique names, always removed. Nothing reaches the host's own interfaces. Making namespaces needs
// root; Create() says why when it cannot.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <unistd.h>

namespace PrivateNetworkDetail {
inline QString IpTool()
{
    return QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

struct ProcessRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

inline ProcessRun Execute(const QString& program, const QStringList& arguments, int timeoutMs = 30000)
{
    QProcess process;
    process.start(program, arguments);
    ProcessRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("timed out");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The desk and plant namespaces with unique names; always removed, with the links inside them.
class PrivateNetwork
{
public:
    PrivateNetwork()
    {
        static int serial = 0;
        const QString tag = QStringLiteral("%1x%2").arg(getpid()).arg(serial++);
        desk = QStringLiteral("tovi-desk-") + tag;
        plant = QStringLiteral("tovi-plant-") + tag;
        ip = IpTool();
    }
    ~PrivateNetwork()
    {
        for (const QString& name : made)
            Execute(ip, {"netns", "del", name});
    }

    // False with the reason when the namespaces cannot be made here.
    bool Create(QString& reason)
    {
        if (ip.isEmpty()) {
            reason = QStringLiteral("the ip tool (iproute2) is not installed");
            return false;
        }
        for (const QString& name : {desk, plant}) {
            ProcessRun run = Execute(ip, {"netns", "add", name});
            if (run.exitCode != 0) {
                reason =
                    QStringLiteral("cannot create network namespaces (needs root): ") + run.err.trimmed();
                return false;
            }
            made.append(name);
        }
        for (const QString& name : {desk, plant}) {
            if (!Ip({"-n", name, "link", "set", "lo", "up"}, reason))
                return false;
        }
        // Every 198.18.1.x is a local address of the plant, so one listener serves every machine.
        return Link(QStringLiteral("198.18.0"), reason) &&
               Ip({"-n", plant, "route", "add", "local", "198.18.1.0/24", "dev", "lo"}, reason);
    }

    // A veth pair between desk (prefix.1/16) and plant (prefix.2/16).
    bool Link(const QString& prefix, QString& reason)
    {
        const QString a = QStringLiteral("tv%1a%2").arg(getpid() % 100000).arg(links);
        const QString b = QStringLiteral("tv%1b%2").arg(getpid() % 100000).arg(links);
        ++links;
        // The pair is made inside the desk namespace, so removing the namespaces removes it too.
        return Ip({"-n", desk, "link", "add", a, "type", "veth", "peer", "name", b, "netns", plant},
                  reason) &&
               Ip({"-n", desk, "addr", "add", prefix + ".1/16", "dev", a}, reason) &&
               Ip({"-n", plant, "addr", "add", prefix + ".2/16", "dev", b}, reason) &&
               Ip({"-n", desk, "link", "set", a, "up"}, reason) &&
               Ip({"-n", plant, "link", "set", b, "up"}, reason);
    }

    QStringList In(const QString& name, const QString& program, const QStringList& arguments) const
    {
        return QStringList{"netns", "exec", name, program} + arguments;
    }

    QString ip;
    QString desk;
    QString plant;

private:
    bool Ip(const QStringList& arguments, QString& reason)
    {
        ProcessRun run = Execute(ip, arguments);
        if (run.exitCode != 0) {
            reason = QStringLiteral("ip %1: %2").arg(arguments.join(u' '), run.err.trimmed());
            return false;
        }
        return true;
    }

    QStringList made;
    int links = 0;
};

} // namespace PrivateNetworkDetail

using PrivateNetworkDetail::Execute;
using PrivateNetworkDetail::PrivateNetwork;
using PrivateNetworkDetail::ProcessRun;
