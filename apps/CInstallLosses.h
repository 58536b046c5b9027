#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What an install is about to take from machines that the operator may not expect, said before anything is
// sent: the machines that run this application and whose values a New Install replaces with the
// application's, and the datasets of the running applications that will not be on the machines afterwards
// (the install sends one dataset).
struct CInstallLosses
{
    struct Machine
    {
        QString name;         // "press-05", else its address
        QStringList datasets; // the running application's datasets that go
    };

    QString application;    // "Press 2.0"
    QString installType;    // "Upgrade"
    QString dataset;        // the one dataset sent
    int machines = 0;       // how many machines the install serves
    int valuesReplaced = 0; // machines running this application whose values New Install replaces
    QList<Machine> removed; // machines that lose datasets, in the selection's order

    bool Any() const { return valuesReplaced > 0 || !removed.isEmpty(); }
    // The question: "New Install replaces the values of 3 machines that run this application ..."
    QString Question() const;
    // "press-05: Night will be removed", one line per machine.
    QStringList RemovedLines() const;
};
