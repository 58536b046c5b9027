#pragma once

// One simulated fleet for a benchmark: a tovisim of its own serving `count` machines from `first` on, and
// the machines' records. Meant for a private network namespace (BenchPrivateNetwork.h); needs
// TOVISIM_PATH.

#include "machines/CIpAddress.h"
#include "machines/CMachine.h"
#include "machines/CMachineList.h"

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <deque>

struct BenchFleet
{
    QProcess sim;
    std::deque<CMachine> records;
    CMachineList machines;
    quint16 port = 0;
    bool ready = false;

    BenchFleet(int count, CIpAddress first, quint16 sessionPort, const QStringList& options)
        : port(sessionPort)
    {
        const QString query = QString::number(sessionPort + 1);
        const QString reply = QString::number(sessionPort + 2);
        sim.start(QStringLiteral(TOVISIM_PATH),
                  QStringList{"--count", QString::number(count), "--first-address", first.ToText(),
                              "--session-port", QString::number(sessionPort), "--query-port", query,
                              "--reply-port", reply, "--quit-after", "3600", "--quiet"} +
                      options);
        ready = sim.waitForReadyRead(10000) && sim.readLine().startsWith("tovisim: ");
        // Anything the simulator prints is read away, so that it never blocks on a full pipe.
        QObject::connect(&sim, &QProcess::readyReadStandardOutput, &sim,
                         [this] { sim.readAllStandardOutput(); });
        for (int n = 0; n < count; ++n) {
            records.emplace_back(CIpAddress(first.Value() + uint32_t(n)), false);
            machines.append(&records.back());
        }
    }
    ~BenchFleet()
    {
        sim.kill();
        sim.waitForFinished();
    }
};
