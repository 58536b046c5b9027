#include "session/CSessionConnector.h"

#include "platform/SocketErrors.h"

#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

CSessionConnector::CSessionConnector(QObject* parent) : QObject(parent)
{
    // One notifier serves every attempt in turn.
    notifier = new QSocketNotifier(QSocketNotifier::Write, this);
    notifier->setEnabled(false);
    connect(notifier, &QSocketNotifier::activated, this, &CSessionConnector::OnWritable);
}

CSessionConnector::~CSessionConnector()
{
    Abort();
}

int CSessionConnector::Start(CIpAddress address, quint16 port)
{
    Abort();
    lastErrno = 0;
    descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        lastErrno = errno;
        descriptor = -1;
        return WinsockErrorFromErrno(lastErrno);
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address.Value());
    int result;
    do {
        result = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (result < 0 && errno == EINTR);
    if (result < 0 && errno != EINPROGRESS) {
        const int error = errno;
        Abort();
        lastErrno = error;
        return WinsockErrorFromErrno(error);
    }
    // Connected at once (loopback may be) or under way: either way the outcome is reported from the
    // event loop, once the socket is writable.
    notifier->setSocket(descriptor);
    return 0;
}

void CSessionConnector::OnWritable()
{
    if (descriptor < 0)
        return;
    notifier->setEnabled(false);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        error = errno;
    if (error != 0) {
        Abort();
        lastErrno = error;
    }
    emit completed(error == 0 ? 0 : WinsockErrorFromErrno(error));
}

bool CSessionConnector::CompletedAtOnce()
{
    if (descriptor < 0)
        return false;
    // One call tells an established connection (loopback usually is by now) from one under way or
    // failed, both of which Watch reports.
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
           length >= socklen_t(offsetof(tcp_info, tcpi_state) + sizeof info.tcpi_state) &&
           info.tcpi_state == TCP_ESTABLISHED;
}

void CSessionConnector::Watch()
{
    if (descriptor >= 0)
        notifier->setEnabled(true);
}

qintptr CSessionConnector::TakeDescriptor()
{
    const int taken = descriptor;
    DropNotifier();
    descriptor = -1;
    return taken;
}

void CSessionConnector::Abort()
{
    DropNotifier();
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

void CSessionConnector::DropNotifier()
{
    // The notifier must let go of a descriptor before it is closed or handed on.
    notifier->setEnabled(false);
}
