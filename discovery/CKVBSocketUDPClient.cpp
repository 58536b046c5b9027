/*
 * Builds the per-interface sender of the discovery query. The constructor opens a
 * broadcast-capable datagram socket bound to one local address with a kernel-chosen port. Send
 * delivers each datagram to the destination and port fixed at construction. If any setup step
 * fails, the constructor closes the handle and sets it to -1, and the socket is left invalid.
 */
#include "discovery/CKVBSocketUDPClient.h"

#include "discovery/DiscoveryLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

CKVBSocketUDPClient::CKVBSocketUDPClient(uint16_t port, uint32_t destination, uint32_t localAddress)
    : port(port), destination(destination)
{
    socketHandle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socketHandle < 0) {
        Fail();
        return;
    }
    int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free source port.
    local.sin_port = 0;
    local.sin_addr.s_addr = htonl(localAddress);
    if (setsockopt(socketHandle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        ::bind(socketHandle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        Fail();
        qCDebug(lcDiscovery) << "sender socket for" << Qt::hex << localAddress
                             << "failed:" << std::strerror(lastError);
        ::close(socketHandle);
        socketHandle = -1;
    }
}

int CKVBSocketUDPClient::Send(const void* data, int length)
{
    if (!IsOpen() || length < 0) {
        // A closed socket keeps the error left from construction. Only a negative length on an
        // open socket sets EINVAL.
        lastError = IsOpen() ? EINVAL : lastError;
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(destination);
    ssize_t n = ::sendto(socketHandle, data, size_t(length), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n < 0 ? Fail() : int(n);
}
