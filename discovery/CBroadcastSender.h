#pragma once

#include "discovery/DiscoveryProtocol.h"
#include "platform/CNetworkInterfaces.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// The outcome of a send on one interface row.
struct CBroadcastResult
{
    uint32_t nextHop = 0; // the row's interface address, host order
    int status = 0;       // CBroadcastSender::Status
};

// Sends one datagram from every interface that can broadcast, each from a socket bound to that
// interface's address, to the limited broadcast address and the query port. It keeps no socket.
class CBroadcastSender
{
public:
    enum Status
    {
        Ok = 0,
        NotBroadcastAddress = 1,
        BadForwardMask = 2,
        NotDirectRoute = 3,
        Loopback = 4,
        BadSend = 5,
    };

    // Reads the interface rows; false with a C library error number when they cannot be read.
    using RowSource = std::function<bool(std::vector<CInterfaceRow>& rows, int* error)>;

    explicit CBroadcastSender(uint16_t port = DiscoveryProtocol::kQueryPort);

    // Replaces the workstation's interface rows (tests use made-up rows).
    void SetRowSource(RowSource source) { rowSource = std::move(source); }
    // Sends to this host-order address instead of 255.255.255.255 (tests use a loopback address).
    void SetDestination(uint32_t address) { destination = address; }

    // Sends the bytes on every eligible row. The length, or -1 when the rows cannot be read. With
    // `results`, one result per row in row order.
    int Send(const char* data, int length, std::vector<CBroadcastResult>* results);

    // The C library error number of the last failed row read.
    int LastError() const { return lastError; }
    uint16_t Port() const { return port; }

    // The log text of a status: "Broadcast ok", "Not a broadcast address", ...
    static QString StatusText(int status);
    // The status a row gets before any send: Ok when the row is eligible.
    static int RowStatus(const CInterfaceRow& row);

private:
    uint16_t port;
    uint32_t destination = DiscoveryProtocol::kLimitedBroadcast;
    RowSource rowSource;
    int lastError = 0;
};
