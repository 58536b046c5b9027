#pragma once

#include "sim/CSimMachine.h"

#include <QHash>
#include <QString>
#include <vector>

// The machines a simulator run plays: read from a fleet file or generated.
//
// A fleet file is a document with root FLEET and one child per machine, each a machine element as a
// reply carries it (K101/K202/K303/RPI, HOSTNAME, COMMENT, CONFIG, SETUP, APPVERSION, APPGUID,
// IF1 and IF2 with DHCP, IP, NETMASK, GATEWAY, then IF, VERSION, ALTERA, MAC) plus an optional FAULT
// (silent, malformed, nottovi, oversize, latin1), PASSWORD (the admin password), PROTOCOL (the protocol
// level of the login reply), SESSIONFAULT (session faults, see CSimMachine), UPLOADERROR (the error
// code every upload is refused with), LATENCY (how many milliseconds each of its session replies waits)
// and APPFILE (the application file it runs, relative to the fleet file's folder).
class CSimFleet
{
public:
    bool LoadFile(const QString& path, QString& error);
    // `count` machines with consecutive addresses from `first` and distinct system IDs.
    void Generate(int count, CIpAddress first);

    std::vector<CSimMachine>& Machines() { return machines; }
    const std::vector<CSimMachine>& Machines() const { return machines; }
    CSimMachine* FindBySystemId(QStringView systemId);
    // The machine that answers on the address; the first one when several share it.
    CSimMachine* FindByAddress(CIpAddress address);
    // Rebuilds the address index after a machine's address changed.
    void Reindex();

private:
    std::vector<CSimMachine> machines;
    QHash<uint32_t, size_t> byAddress;
};
