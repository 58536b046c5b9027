#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// One IPv4 address of one network interface. Addresses are host-order numbers, first octet most
// significant (the value of a CIpAddress).
struct CInterfaceRow
{
    QString name;
    int index = 0; // the kernel's interface index
    uint32_t address = 0;
    uint32_t netmask = 0;
    bool up = false;
    bool broadcast = false; // the interface can send broadcasts
    bool loopback = false;
};

// An adapter the listener can be opened on: an interface and its first IPv4 address.
struct CAdapter
{
    QString name;
    QString description; // "name (address)"
    int index = 0;
    uint32_t address = 0;
};

// The workstation's interfaces, read with getifaddrs. They stand in for the route table rows that
// choose the broadcast interfaces and for the adapter list of the listener.
class CNetworkInterfaces
{
public:
    // One row per IPv4 address of each interface, in the order the kernel lists them. False, with
    // the C library error number in `error`, when the list cannot be read.
    static bool ReadRows(std::vector<CInterfaceRow>& rows, int* error = nullptr);

    // Interfaces that have an IPv4 address, loopback excluded, each with its first address, in the
    // kernel's order.
    static bool ReadAdapters(std::vector<CAdapter>& adapters, int* error = nullptr);

    // Adapters built from rows: the first row of each non-loopback interface.
    static std::vector<CAdapter> AdaptersFromRows(const std::vector<CInterfaceRow>& rows);

    // "%d.%d.%d.%d" of a host-order address.
    static QString AddressText(uint32_t address);
};
