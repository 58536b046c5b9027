#pragma once

// Helpers for tests that exchange datagrams on the loopback interface only.

#include <QByteArray>
#include <arpa/inet.h>
#include <cstdint>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace LoopbackUdp {

inline constexpr uint32_t kLoopback = 0x7F000001u;

// A UDP port that was free a moment ago on 127.0.0.1.
inline uint16_t FreePort()
{
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Sends one datagram from `from` (host order, any port) to 127.0.0.1 and the port.
inline bool SendTo(uint16_t port, const QByteArray& bytes, uint32_t from = kLoopback)
{
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(kLoopback);
    bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
              ::sendto(s, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof to) == bytes.size();
    ::close(s);
    return ok;
}

inline int LoopbackIndex()
{
    return int(if_nametoindex("lo"));
}

} // namespace LoopbackUdp
