#pragma once

#include "discovery/CKVBSocket.h"

#include <cstdint>
#include <memory>

// A datagram socket with broadcast permission, bound to one address and port: the discovery listener.
class CKVBSocketUDP : public CKVBSocket
{
public:
    enum Options : unsigned
    {
        ReuseAddress = 0x1, // bit 0: SO_REUSEADDR before the bind
    };

    // Opens a datagram socket, sets broadcast permission, address reuse when asked, non-blocking mode
    // when nonBlocking is 1, and binds it to the host-order address and the port. A failure writes
    // the diagnostic line to standard output, closes the socket and gives none, with the C library
    // error number in `error`.
    static std::unique_ptr<CKVBSocketUDP> Create(uint16_t port, int nonBlocking, uint32_t bindAddress,
                                                 unsigned options, int* error = nullptr);

    // One datagram to 255.255.255.255 at the port; what sendto reports.
    int Send(const void* data, int length) override;

    // Reads one datagram. Gives its whole length, which is more than `size` when the datagram was
    // cut to fit; 0 when nothing is waiting; -1 on another error. `sender` gets the source address
    // in host order. Datagrams that arrived on another interface than the one chosen with
    // SetArrivalInterface are discarded and never returned.
    int ReceiveFrom(void* buffer, int size, uint32_t& sender);

    // Keeps only datagrams that arrive on the interface with that kernel index; 0 keeps all.
    bool SetArrivalInterface(int interfaceIndex);
    int ArrivalInterface() const { return arrivalInterface; }

    // Asks for a receive buffer of that many bytes (beyond the system limit when the process may);
    // returns the size the kernel granted, -1 on failure.
    int SetReceiveBuffer(int bytes);
    int ReceiveBufferSize() const;

    uint16_t Port() const { return port; }

private:
    explicit CKVBSocketUDP(uint16_t port) : port(port) {}

    uint16_t port;
    int arrivalInterface = 0;
};
