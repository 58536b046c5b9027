/*
 * Wraps a Linux IPv4 datagram socket for the discovery listener. Create opens, configures and
 * binds it, and hands back nothing if any fatal step fails. Send broadcasts to the port the socket
 * is bound to, and ReceiveFrom reads whole datagrams, optionally filtering them by arrival
 * interface. The buffer calls resize the kernel's receive queue. SetArrivalInterface must run
 * before ReceiveFrom for the filter to apply, because it both turns on the kernel's packet-info
 * messages and stores the index that ReceiveFrom compares against.
 */
#include "discovery/CKVBSocketUDP.h"

#include "discovery/DiscoveryLog.h"
#include "platform/SocketErrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

std::unique_ptr<CKVBSocketUDP> CKVBSocketUDP::Create(uint16_t port, int nonBlocking, uint32_t bindAddress,
                                                     unsigned options, int* error)
{
    std::unique_ptr<CKVBSocketUDP> udp(new CKVBSocketUDP(port));
    // Every fatal step ends here. The caller's error gets the raw errno value, while the printed
    // line for the socket and bind steps carries the converted code.
    auto fail = [&](int code) {
        if (error)
            *error = code;
        udp->Close();
        return std::unique_ptr<CKVBSocketUDP>();
    };

    udp->socketHandle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udp->socketHandle < 0) {
        int code = errno;
        std::printf("INVALID_SOCKET (err = %d)\n", WinsockErrorFromErrno(code));
        std::fflush(stdout);
        return fail(code);
    }
    int on = 1;
    if (setsockopt(udp->socketHandle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        int code = errno;
        std::printf("setsockopt(SO_BROADCAST) failed: errno %d (%s)\n", code, std::strerror(code));
        std::fflush(stdout);
        return fail(code);
    }
    // Address reuse and non-blocking mode are not fatal: a failure is only logged, and the socket
    // is still bound and returned.
    if ((options & ReuseAddress) &&
        setsockopt(udp->socketHandle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        qCWarning(lcDiscovery) << "SO_REUSEADDR failed:" << std::strerror(errno);
    // Only the value 1 switches to non-blocking. Any other value, such as 2 or -1, leaves the
    // socket blocking, and ReceiveFrom then waits for data instead of returning 0.
    if (nonBlocking == 1) {
        int flags = fcntl(udp->socketHandle, F_GETFL);
        if (flags < 0 || fcntl(udp->socketHandle, F_SETFL, flags | O_NONBLOCK) != 0)
            qCWarning(lcDiscovery) << "non-blocking mode failed:" << std::strerror(errno);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // Port and address are both given in host order. A bindAddress of 0 (INADDR_ANY) listens on
    // every interface.
    local.sin_addr.s_addr = htonl(bindAddress);
    if (::bind(udp->socketHandle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        int code = errno;
        std::printf("INVALID_SOCKET (err = %d)\n", WinsockErrorFromErrno(code));
        std::fflush(stdout);
        return fail(code);
    }
    return udp;
}

int CKVBSocketUDP::Send(const void* data, int length)
{
    if (!IsOpen() || length < 0) {
        lastError = EBADF;
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // The destination is always the limited broadcast address at the bound port, which the
    // SO_BROADCAST option set in Create permits. MSG_NOSIGNAL keeps a failed send from raising
    // SIGPIPE.
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    ssize_t n = ::sendto(socketHandle, data, size_t(length), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n < 0 ? Fail() : int(n);
}

int CKVBSocketUDP::ReceiveFrom(void* buffer, int size, uint32_t& sender)
{
    if (!IsOpen() || size < 0) {
        lastError = EBADF;
        return -1;
    }
    for (;;) {
        sockaddr_in from{};
        iovec vector{buffer, size_t(size)};
        // Room for one packet-info control message, aligned as the CMSG macros require.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // MSG_TRUNC: the result is the datagram's whole length even when it was cut.
        ssize_t n = ::recvmsg(socketHandle, &message, MSG_TRUNC);
        if (n < 0) {
            // An interrupted read is retried. EAGAIN on a non-blocking socket means nothing is
            // waiting, so the call gives 0.
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return 0;
            return Fail();
        }
        // With a filter set, a datagram that carries no packet-info message keeps arrivedOn at -1
        // and is dropped like one from another interface. The loop then reads the next datagram,
        // so a run of foreign datagrams is consumed here before the caller sees anything.
        if (arrivalInterface != 0) {
            int arrivedOn = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info;
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    arrivedOn = info.ipi_ifindex;
                }
            }
            if (arrivedOn != arrivalInterface) {
                qCDebug(lcDiscovery) << "datagram from another interface dropped:" << arrivedOn;
                continue;
            }
        }
        sender = ntohl(from.sin_addr.s_addr);
        return int(n);
    }
}

bool CKVBSocketUDP::SetArrivalInterface(int interfaceIndex)
{
    // A nonzero index turns packet-info messages on and 0 turns them off. When the option fails,
    // the earlier filter stays in force and lastError says why.
    int on = interfaceIndex != 0 ? 1 : 0;
    if (!IsOpen() || setsockopt(socketHandle, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        lastError = IsOpen() ? errno : EBADF;
        return false;
    }
    arrivalInterface = interfaceIndex;
    return true;
}

int CKVBSocketUDP::SetReceiveBuffer(int bytes)
{
    if (!IsOpen()) {
        lastError = EBADF;
        return -1;
    }
    // SO_RCVBUFFORCE passes net.core.rmem_max where the process has CAP_NET_ADMIN; otherwise the
    // kernel caps SO_RCVBUF at that limit.
    if (setsockopt(socketHandle, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(socketHandle, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    // A failure of both setsockopt calls is not reported here. The size returned is whatever the
    // kernel now holds, and on Linux that is double the request (asking for 65536 usually reports
    // 131072).
    return ReceiveBufferSize();
}

int CKVBSocketUDP::ReceiveBufferSize() const
{
    int size = 0;
    socklen_t length = sizeof size;
    // Gives -1 both when the socket is closed and when getsockopt fails.
    if (!IsOpen() || getsockopt(socketHandle, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        return -1;
    return size;
}
