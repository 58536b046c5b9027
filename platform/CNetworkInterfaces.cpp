/*
 * Reads the workstation's IPv4 interface addresses with getifaddrs into rows, one per address, and
 * derives adapters from them. ReadAdapters chains ReadRows and AdaptersFromRows, which keeps the
 * first row of each non-loopback interface name; AddressText formats the host-order addresses both
 * carry.
 */
#include "platform/CNetworkInterfaces.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

bool CNetworkInterfaces::ReadRows(std::vector<CInterfaceRow>& rows, int* error)
{
    // Cleared first, so a failed read leaves the caller an empty vector.
    rows.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Entries with no address, or with a non-IPv4 one, give no row.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        CInterfaceRow row;
        row.name = QString::fromLocal8Bit(entry->ifa_name);
        row.index = int(if_nametoindex(entry->ifa_name));
        // ntohl turns the network-order address into host order, first octet most significant.
        row.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        if (entry->ifa_netmask)
            row.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        // Up needs both flags: an interface that is up but not running counts as down.
        row.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
        row.broadcast = entry->ifa_flags & IFF_BROADCAST;
        row.loopback = entry->ifa_flags & IFF_LOOPBACK;
        rows.push_back(row);
    }
    freeifaddrs(list);
    return true;
}

std::vector<CAdapter> CNetworkInterfaces::AdaptersFromRows(const std::vector<CInterfaceRow>& rows)
{
    std::vector<CAdapter> adapters;
    for (const CInterfaceRow& row : rows) {
        if (row.loopback)
            continue;
        bool seen = false;
        // The scan by name keeps only the first row of each interface.
        for (const CAdapter& adapter : adapters)
            seen = seen || adapter.name == row.name;
        if (seen)
            continue;
        CAdapter adapter;
        adapter.name = row.name;
        adapter.index = row.index;
        adapter.address = row.address;
        adapter.description = QStringLiteral("%1 (%2)").arg(row.name, AddressText(row.address));
        adapters.push_back(adapter);
    }
    return adapters;
}

bool CNetworkInterfaces::ReadAdapters(std::vector<CAdapter>& adapters, int* error)
{
    std::vector<CInterfaceRow> rows;
    if (!ReadRows(rows, error)) {
        adapters.clear();
        return false;
    }
    adapters = AdaptersFromRows(rows);
    return true;
}

QString CNetworkInterfaces::AddressText(uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}
