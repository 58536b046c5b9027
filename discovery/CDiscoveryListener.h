#pragma once

#include "discovery/CKVBSocketUDP.h"
#include "discovery/DiscoveryProtocol.h"

#include <limits>
#include <memory>

struct CAdapter;
class CDiscoveryList;
class CLogSink;

// The listener for discovery replies and announcements. It is bound to every address with the reply
// port and keeps only datagrams that arrived on the chosen adapter: a socket bound to a unicast
// address would never see broadcasts, and the filter gives what binding to the adapter means.
class CDiscoveryListener
{
public:
    // The receive buffer asked for: a burst of several thousand replies must fit between drains.
    static constexpr int kReceiveBufferRequest = 8 * 1024 * 1024;

    explicit CDiscoveryListener(uint16_t port = DiscoveryProtocol::kReplyPort) : port(port) {}

    // Opens the socket (non-blocking, address reuse) for the adapter, or for every interface when
    // there is none. False, with the C library error number in `error`, when the socket cannot be
    // made; the listener is then closed.
    bool Open(const CAdapter* adapter, int* error = nullptr);
    void Close() { socket.reset(); }
    bool IsOpen() const { return socket && socket->IsOpen(); }

    // How much one drain may do: at most this many datagrams and, when milliseconds is not negative, no
    // new datagram once that time has passed. The default empties the queue.
    struct Budget
    {
        int datagrams = std::numeric_limits<int>::max();
        int milliseconds = -1;
    };

    // Reads the socket's queue within the budget: every datagram that fits the 1,024-byte buffer with a
    // terminator, decodes as text and parses as a document with root TOVI is applied to the local list
    // and refreshes the user list's record of the same machine. With a debug log, every datagram is
    // logged. Gives the number of replies that yielded a record; `spent` (when given) tells whether
    // the drain stopped on its budget, with datagrams possibly still waiting.
    int Drain(CDiscoveryList& local, CDiscoveryList* user, CLogSink* debugLog, Budget budget,
              bool* spent = nullptr);
    int Drain(CDiscoveryList& local, CDiscoveryList* user, CLogSink* debugLog)
    {
        return Drain(local, user, debugLog, Budget{});
    }

    // The receive buffer the kernel granted, -1 when closed.
    int ReceiveBufferSize() const { return socket ? socket->ReceiveBufferSize() : -1; }
    CKVBSocketUDP* Socket() const { return socket.get(); }

private:
    uint16_t port;
    std::unique_ptr<CKVBSocketUDP> socket;
};
