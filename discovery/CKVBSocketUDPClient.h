#pragma once

#include "discovery/CKVBSocket.h"

#include <cstdint>

// A datagram socket with broadcast permission, bound to a local address with a system-chosen port,
// that sends to one destination: the per-interface sender of the discovery query.
class CKVBSocketUDPClient : public CKVBSocket
{
public:
    // Addresses are host-order numbers. A failure to open, configure or bind leaves the socket
    // invalid, without error: its sends then fail.
    CKVBSocketUDPClient(uint16_t port, uint32_t destination, uint32_t localAddress);

    // One datagram to the destination and port; what sendto reports (-1 on failure).
    int Send(const void* data, int length) override;

    uint16_t Port() const { return port; }
    uint32_t Destination() const { return destination; }

private:
    uint16_t port;
    uint32_t destination;
};
