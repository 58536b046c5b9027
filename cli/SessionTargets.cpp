/*
 * Reads target addresses, drops repeats, discovers machines by broadcast and merges both into the
 * list to serve. Discover listens on the reply port of one adapter, broadcasts the query, then
 * collects replies into found until the wait ends. Gather takes the discovered machines sorted by
 * address, keeping only the targets when any were given, and creates a CMachine in named for each
 * target that discovery did not find.
 */
#include "cli/SessionTargets.h"

#include "discovery/BroadcastText.h"
#include "discovery/CBroadcastSender.h"
#include "discovery/CDiscoveryListener.h"
#include "discovery/CDiscoveryMapList.h"
#include "machines/CMachine.h"
#include "platform/CNetworkInterfaces.h"

#include <QElapsedTimer>
#include <QHash>
#include <algorithm>
#include <cstring>
#include <poll.h>

namespace SessionTargets {

bool ReadAddresses(const QStringList& texts, std::vector<CIpAddress>& addresses, QString& error)
{
    for (const QString& text : texts) {
        const QStringList parts = text.split(u'.');
        bool ok = parts.size() == 4;
        uint32_t value = 0;
        for (const QString& part : parts) {
            bool digits = false;
            const uint octet = part.toUInt(&digits);
            ok = ok && digits && octet <= 255;
            value = (value << 8) | (octet & 0xFF);
        }
        if (!ok) {
            error = QStringLiteral("--target needs an IPv4 address, not \"%1\"").arg(text);
            return false;
        }
        addresses.push_back(CIpAddress(value));
    }
    return true;
}

// Keeps first-seen order. For example, [A, B, A, A] leaves addresses as [A, B] and returns [(A,
// 3)].
std::vector<std::pair<CIpAddress, int>> MergeDuplicates(std::vector<CIpAddress>& addresses)
{
    std::vector<CIpAddress> distinct;
    std::vector<std::pair<CIpAddress, int>> repeated;
    QHash<CIpAddress, int> times;
    for (CIpAddress address : addresses) {
        if (times[address]++ == 0)
            distinct.push_back(address);
    }
    for (CIpAddress address : distinct) {
        if (times.value(address) > 1)
            repeated.emplace_back(address, times.value(address));
    }
    addresses = std::move(distinct);
    return repeated;
}

bool Discover(const Discovery& options, CDiscoveryMapList& found, QString& error)
{
    std::vector<CAdapter> adapters;
    int code = 0;
    if (!CNetworkInterfaces::ReadAdapters(adapters, &code)) {
        error = QStringLiteral("cannot read the network interfaces: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    // The adapter is an index into the list ReadAdapters gives, so it runs from 0 to one less than
    // their count.
    if (options.adapter < 0 || size_t(options.adapter) >= adapters.size()) {
        error = QStringLiteral("no adapter %1: there are %2 (see tovictl adapters)")
                    .arg(options.adapter)
                    .arg(adapters.size());
        return false;
    }
    const CAdapter& adapter = adapters[size_t(options.adapter)];
    CDiscoveryListener listener(options.replyPort);
    if (!listener.Open(&adapter, &code)) {
        error = QStringLiteral("Unable to listen on broadcast port (UDP %1 on %2: %3)")
                    .arg(options.replyPort)
                    .arg(adapter.description, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    CBroadcastSender sender(options.queryPort);
    if (BroadcastText(QString::fromLatin1(DiscoveryProtocol::kQueryText), nullptr, &sender) < 0) {
        error = QStringLiteral("cannot read the network interfaces to broadcast on");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // --wait 3 gives 3000 ms.
    const qint64 waitMs = qint64(options.waitSeconds * 1000);
    for (;;) {
        // Drains before checking the clock, so a wait of 0 reads once and returns. poll sleeps
        // only for the time left, and its result is not needed because the loop measures the time
        // again.
        listener.Drain(found, nullptr, nullptr);
        const qint64 left = waitMs - clock.elapsed();
        if (left <= 0)
            return true;
        pollfd pfd{listener.Socket()->Handle(), POLLIN, 0};
        ::poll(&pfd, 1, int(left));
    }
}

CMachineList Gather(const std::vector<CIpAddress>& addresses, CDiscoveryMapList* found,
                    std::vector<std::unique_ptr<CMachine>>& named)
{
    CMachineList machines;
    if (found) {
        std::vector<CMachineMap::Item> items(found->Machines().begin(), found->Machines().end());
        // Sorted by numeric address, so the order does not depend on the map's order.
        std::sort(items.begin(), items.end(),
                  [](const auto& a, const auto& b) { return a.key.Value() < b.key.Value(); });
        for (const CMachineMap::Item& item : items) {
            // With targets given, discovered machines that were not named are left out.
            if (addresses.empty() || std::count(addresses.begin(), addresses.end(), item.key) > 0)
                machines.append(item.record);
        }
    }
    for (CIpAddress address : addresses) {
        // A target that discovery found is already in the list from its reply, so it is not added
        // twice.
        if (found && found->Machines().Find(address))
            continue;
        // named owns the machine; the list holds only its pointer.
        named.push_back(std::make_unique<CMachine>(address, false));
        machines.append(named.back().get());
    }
    return machines;
}

} // namespace SessionTargets
