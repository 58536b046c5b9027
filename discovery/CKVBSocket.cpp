/*
 * Wraps a POSIX socket descriptor behind CKVBComms. Send and Receive both honour the time-out:
 * Send waits for writability when the socket would block, and Receive polls before a non-blocking
 * read. Accept takes a connection from another CKVBSocket set as the listening socket, after
 * closing this one's own descriptor. Failures return -1 or false with errno kept in lastError.
 * Close, also run by the destructor, shuts the socket down and empties it before releasing the
 * descriptor.
 */
#include "discovery/CKVBSocket.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

CKVBSocket::~CKVBSocket()
{
    Close();
}

int CKVBSocket::Fail()
{
    lastError = errno;
    return -1;
}

void CKVBSocket::SetTimeout(int seconds, int milliseconds)
{
    timeoutSeconds = seconds;
    timeoutMilliseconds = milliseconds;
}

int CKVBSocket::Send(const void* data, int length)
{
    if (!IsOpen() || length < 0) {
        lastError = EBADF;
        return -1;
    }
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        ssize_t n = ::send(socketHandle, bytes + sent, size_t(length - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Each wait for writability gets the full time-out, so a send made of several partial
            // writes can take longer than one time-out in total.
            if (errno == EAGAIN) {
                pollfd pfd{socketHandle, POLLOUT, 0};
                if (::poll(&pfd, 1, timeoutSeconds * 1000 + timeoutMilliseconds) > 0)
                    continue;
                lastError = ETIMEDOUT;
                return -1;
            }
            return Fail();
        }
        // Partial writes continue from where they stopped; a length of 0 returns 0 without a send.
        sent += int(n);
    }
    return sent;
}

int CKVBSocket::Receive(void* buffer, int size)
{
    if (!IsOpen() || size < 0) {
        lastError = EBADF;
        return -1;
    }
    pollfd pfd{socketHandle, POLLIN, 0};
    int ready;
    do {
        // The default time-out is 0 s plus 500 ms, so poll waits 500 ms here.
        ready = ::poll(&pfd, 1, timeoutSeconds * 1000 + timeoutMilliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return Fail();
    if (ready == 0)
        return 0;
    ssize_t n;
    do {
        // The non-blocking read cannot hang if readiness was spurious; EAGAIN then counts as a
        // time-out and gives 0.
        n = ::recv(socketHandle, buffer, size_t(size), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN ? 0 : Fail();
    // A zero-byte read on a stream means the peer closed, and this is reported as -1. On a
    // datagram socket an empty datagram also gives 0, the same as a time-out.
    if (n == 0 && size > 0) {
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (getsockopt(socketHandle, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM) {
            lastError = ECONNRESET; // the peer closed the stream
            return -1;
        }
    }
    return int(n);
}

bool CKVBSocket::Accept()
{
    if (!listening || !listening->IsOpen()) {
        lastError = EBADF;
        return false;
    }
    // Any current connection is closed first, so the object holds at most one accepted connection.
    Close();
    socklen_t length = sizeof peerAddress;
    int handle = ::accept(listening->Handle(), reinterpret_cast<sockaddr*>(&peerAddress), &length);
    if (handle < 0) {
        Fail();
        return false;
    }
    socketHandle = handle;
    return true;
}

int CKVBSocket::Drain()
{
    if (!IsOpen()) {
        lastError = EBADF;
        return -1;
    }
    char buffer[2048];
    int discarded = 0;
    for (;;) {
        // Reads until the queue reports EAGAIN. A stream whose peer closed returns 0 here, and
        // that ends the loop with the count so far.
        ssize_t n = ::recv(socketHandle, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            discarded += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return Fail();
        return discarded;
    }
}

int CKVBSocket::Available() const
{
    int count = 0;
    // FIONREAD fills count with the bytes waiting; a closed socket or a failed ioctl gives -1.
    if (!IsOpen() || ::ioctl(socketHandle, FIONREAD, &count) != 0)
        return -1;
    return count;
}

void CKVBSocket::Shutdown(bool receive, bool send)
{
    if (!IsOpen())
        return;
    // With both flags false nothing is shut down.
    if (receive && send)
        ::shutdown(socketHandle, SHUT_RDWR);
    else if (receive)
        ::shutdown(socketHandle, SHUT_RD);
    else if (send)
        ::shutdown(socketHandle, SHUT_WR);
}

void CKVBSocket::Close()
{
    if (!IsOpen())
        return;
    // Shutting down both directions first means no new stream data is accepted while what is left
    // is read.
    Shutdown(true, true);
    // Read what is left, byte by byte; bounded, because datagrams can keep arriving after the
    // shutdown.
    char byte;
    for (int i = 0; i < 65536; ++i) {
        ssize_t n = ::recv(socketHandle, &byte, 1, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    ::close(socketHandle);
    // Marking the handle invalid makes later calls fail with EBADF and makes a second Close do
    // nothing.
    socketHandle = -1;
}
