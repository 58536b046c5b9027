#pragma once

// Moves the calling process (and the programs it starts later) into a network namespace of its own that
// holds nothing but loopback, brought up: simulators there may listen on any address and port of
// 127.0.0.0/8 without meeting other programs or reaching a real interface. Needs root.

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// False with the reason when the namespace cannot be made or its loopback not brought up.
inline bool EnterPrivateNetwork(std::string& reason)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        reason = std::string("cannot make a private network namespace (needs root): ") + std::strerror(errno);
        return false;
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &request) == 0);
    if (s >= 0)
        ::close(s);
    if (!up)
        reason = std::string("cannot bring up loopback: ") + std::strerror(errno);
    return up;
}
