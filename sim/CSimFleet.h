#pragma once

#include "sim/CSimMachine.h"

#include <QString>
#include <vector>

// The machines a simulator run plays: read from a fleet file or generated.
//
// A fleet file is a document with root FLEET and one child per machine, each a machine element as a
// reply carries it (K101/K202/K303/RPI, HOSTNAME, COMMENT, CONFIG, SETUP, APPVERSION, APPGUID,
// IF1 and IF2 with DHCP, IP, NETMASK, GATEWAY, then IF, VERSION, ALTERA, MAC) plus an optional FAULT
// (silent, malformed, nottovi, oversize, latin1).
class CSimFleet
{
public:
    bool LoadFile(const QString& path, QString& error);
    // `count` machines with consecutive addresses from `first` and distinct system IDs.
    void Generate(int count, CIpAddress first);

    std::vector<CSimMachine>& Machines() { return machines; }
    const std::vector<CSimMachine>& Machines() const { return machines; }
    CSimMachine* FindBySystemId(QStringView systemId);
    CSimMachine* FindByAddress(CIpAddress address);

private:
    std::vector<CSimMachine> machines;
};
