#pragma once

#include "machines/CCompliance.h"
#include "machines/CIpAddress.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

class CMachine;

// One rule of a baseline: which machines it is for, and what they should run. Every condition given must
// hold for a machine to match (a rule without any matches every machine); every state given is checked.
struct CBaselineRule
{
    struct AddressRange
    {
        CIpAddress first;
        CIpAddress last;
        bool Contains(CIpAddress address) const
        {
            return address.Value() >= first.Value() && address.Value() <= last.Value();
        }
    };
    struct Firmware
    {
        int major = 0;
        int minor = 0;
        int release = 0;
        QString suffix; // empty: any suffix
        QString Text() const;
    };

    QString name;
    int line = 0; // in the baseline file

    // Conditions.
    QList<int> boardModels; // CMachine::BoardModel codes
    QString application;    // the application's name, without its ".zlk" ending
    QList<AddressRange> addresses;
    QSet<QString> systemIds;

    // States.
    std::optional<Firmware> firmware;
    QString ioFirmware;
    QString wantedApplication;
    QString appVersion;
    QString dataset;

    bool Matches(const CMachine& machine) const;
    // Whether the rule states anything of that part.
    bool States(CCompliance::Aspect aspect) const;
    // What differs between the machine and this rule's states.
    CCompliance Check(const CMachine& machine) const;

    // The application's name as the lists show it: without a ".zlk" ending.
    static QString ApplicationName(const QString& config);
};
