#pragma once

#include "machines/CIpAddress.h"
#include "machines/CMachineList.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CDiscoveryMapList;
class CMachine;

// The machines a tovictl session command works on: addresses given with --target, or the machines a
// discovery finds first (--discover), which can then be sent commands by broadcast.
namespace SessionTargets {

// Each text must be a whole dotted address of four numbers from 0 to 255.
bool ReadAddresses(const QStringList& texts, std::vector<CIpAddress>& addresses, QString& error);

// Leaves each address once, in the order first given; the addresses that were given more than once, with
// how often.
std::vector<std::pair<CIpAddress, int>> MergeDuplicates(std::vector<CIpAddress>& addresses);

struct Discovery
{
    int adapter = 0;
    double waitSeconds = 3;
    uint16_t queryPort = 38255;
    uint16_t replyPort = 38256;
};

// Broadcasts the query from every interface and collects the replies on the adapter's address.
bool Discover(const Discovery& options, CDiscoveryMapList& found, QString& error);

// The machines to serve: those a discovery found (by address; with targets, only the targets among them,
// which can then be reached by broadcast), then a run-only record for each target no discovery found, kept in
// named. found is none without a discovery.
CMachineList Gather(const std::vector<CIpAddress>& addresses, CDiscoveryMapList* found,
                    std::vector<std::unique_ptr<CMachine>>& named);

} // namespace SessionTargets
