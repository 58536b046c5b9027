#pragma once

// tovisim in the plant namespace of a PrivateNetwork, for the end-to-end tests of targets that define
// TOVISIM_PATH. It is killed when the object goes, so a failed assertion leaves nothing running.

#include "PrivateNetwork.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

class SimulatedPlant
{
public:
    explicit SimulatedPlant(const PrivateNetwork& network) : network(network) {}
    ~SimulatedPlant() { Kill(); }
    SimulatedPlant(const SimulatedPlant&) = delete;
    SimulatedPlant& operator=(const SimulatedPlant&) = delete;

    // Starts tovisim with the arguments and "--quit-after", and waits until it says it is ready (its
    // first line, "tovisim: ..."). False with what tovisim printed on its error output.
    bool Start(const QStringList& arguments, QString& error, int quitAfterSeconds = 120, int readyMs = 10000)
    {
        process.start(network.ip,
                      network.In(network.plant, QStringLiteral(TOVISIM_PATH),
                                 arguments + QStringList{"--quit-after", QString::number(quitAfterSeconds)}));
        const QDeadlineTimer deadline(readyMs);
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(int(deadline.remainingTime()))) {
                error = QStringLiteral("tovisim did not start: ") +
                        QString::fromUtf8(process.readAllStandardError()).trimmed();
                return false;
            }
        }
        log = QString::fromUtf8(process.readLine());
        if (!log.startsWith(QStringLiteral("tovisim: "))) {
            error =
                QStringLiteral("tovisim said: ") + log + QString::fromUtf8(process.readAllStandardError());
            return false;
        }
        return true;
    }

    // Everything tovisim has printed on its standard output so far, the ready line first.
    QString Log()
    {
        log += QString::fromUtf8(process.readAllStandardOutput());
        return log;
    }

    // Ends tovisim and waits for it, so that Log() then holds everything it printed.
    void Stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            Kill();
    }

    QProcess process;

private:
    void Kill()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished();
    }

    const PrivateNetwork& network;
    QString log;
};
