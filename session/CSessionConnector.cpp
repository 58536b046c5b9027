#include "session/CSessionConnector.h"

#include "platform/SocketErrors.h"

#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

CSessionConnector::CSessionConnector(QObject* parent) : QObject(parent) {}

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
    notifier = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
    connect(notifier, &QSocketNotifier::activated, this, &CSessionConnector::OnWritable);
    return 0;
}

void CSessionConnector::OnWritable()
{
    if (!notifier || descriptor < 0)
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
    // Deleted later: this may run inside the notifier's own signal.
    if (notifier) {
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
        notifier = nullptr;
    }
}
