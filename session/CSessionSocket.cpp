#include "session/CSessionSocket.h"

#include <QSocketNotifier>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A queue whose sent front is at least this large, and more than half of it, is moved down.
constexpr qsizetype kCompactAt = 64 * 1024;

} // namespace

CSessionSocket::CSessionSocket(QObject* parent) : QObject(parent)
{
    // Both notifiers serve every connection: adopting one only points them at its descriptor.
    readNotifier = new QSocketNotifier(QSocketNotifier::Read, this);
    readNotifier->setEnabled(false);
    connect(readNotifier, &QSocketNotifier::activated, this, &CSessionSocket::OnReadable);
    writeNotifier = new QSocketNotifier(QSocketNotifier::Write, this);
    writeNotifier->setEnabled(false);
    connect(writeNotifier, &QSocketNotifier::activated, this, &CSessionSocket::OnWritable);
}

CSessionSocket::~CSessionSocket()
{
    Close();
}

void CSessionSocket::Adopt(int newDescriptor)
{
    Release(false);
    // Parked on this number and still armed (the dispatcher disarms a notifier whose descriptor it finds
    // closed, should the loop have run meanwhile after all).
    if (parked && newDescriptor >= 0 && readNotifier->socket() == newDescriptor &&
        readNotifier->isEnabled()) {
        parked = false; // armed on this number already
    } else {
        Settle();
        if (newDescriptor < 0)
            return;
        readNotifier->setSocket(newDescriptor);
        readNotifier->setEnabled(true);
    }
    descriptor = newDescriptor;
    ++connection;
    endSeen = false;
    endError = 0;
    writeNotifier->setSocket(descriptor);
    reading = true;
}

void CSessionSocket::SetReading(bool on)
{
    reading = on;
    if (descriptor >= 0)
        readNotifier->setEnabled(on && !endSeen);
}

bool CSessionSocket::IsReadArmed() const
{
    return readNotifier->isEnabled();
}

qint64 CSessionSocket::Read(char* data, qint64 size)
{
    if (descriptor < 0 || endSeen)
        return -1;
    if (size <= 0)
        return 0;
    ssize_t got;
    do {
        got = ::read(descriptor, data, size_t(size));
    } while (got < 0 && errno == EINTR);
    if (got > 0)
        return got;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    End(got == 0 ? 0 : errno);
    return -1;
}

bool CSessionSocket::Write(const char* data, qint64 size)
{
    if (descriptor < 0 || endSeen)
        return false;
    qsizetype sent = 0;
    if (BytesQueued() == 0) {
        // Nothing waits before these bytes: straight to the kernel, with no notifier armed.
        if (!Send(data, qsizetype(size), sent))
            return false;
        if (sent == size)
            return true;
        queue.clear();
        queueSent = 0;
    }
    queue.append(data + sent, qsizetype(size - sent));
    writeNotifier->setEnabled(true);
    return true;
}

void CSessionSocket::OnReadable()
{
    // A descriptor adopted and closed within one turn of the loop can leave an activation of an earlier
    // one: a read then simply finds nothing.
    if (descriptor >= 0 && reading && !endSeen) {
        emit readyRead(); // the receiver may destroy this object: nothing follows
        return;
    }
    // Armed where it should not be (a number left parked): disarmed, so that it does not fire again.
    parked = false;
    readNotifier->setEnabled(false);
}

void CSessionSocket::OnWritable()
{
    if (descriptor < 0 || endSeen || BytesQueued() == 0) {
        writeNotifier->setEnabled(false);
        return;
    }
    if (Flush() && BytesQueued() == 0) {
        queue.clear();
        queueSent = 0;
        writeNotifier->setEnabled(false);
    }
}

bool CSessionSocket::Send(const char* data, qsizetype size, qsizetype& sent)
{
    while (sent < size) {
        const ssize_t put = ::send(descriptor, data + sent, size_t(size - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            sent += put;
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            End(put < 0 ? errno : EPIPE);
            return false;
        }
    }
    return true;
}

bool CSessionSocket::Flush()
{
    if (!Send(queue.constData(), queue.size(), queueSent))
        return false;
    if (queueSent >= kCompactAt && queueSent > queue.size() / 2) {
        queue.remove(0, queueSent);
        queueSent = 0;
    }
    return true;
}

void CSessionSocket::End(int error)
{
    if (endSeen)
        return;
    endSeen = true;
    endError = error;
    readNotifier->setEnabled(false);
    writeNotifier->setEnabled(false);
    queue.clear();
    queueSent = 0;
    // Reported from the event loop, never from inside the owner's own Read or Write.
    const quint64 ending = connection;
    QMetaObject::invokeMethod(
        this, [this, ending] { ReportEnd(ending); }, Qt::QueuedConnection);
}

void CSessionSocket::ReportEnd(quint64 forConnection)
{
    if (forConnection == connection && descriptor >= 0)
        emit ended(endError);
}

void CSessionSocket::Close()
{
    Settle();
    Release(false);
}

void CSessionSocket::CloseForNext()
{
    Release(true);
}

void CSessionSocket::Settle()
{
    if (!parked)
        return;
    parked = false;
    readNotifier->setEnabled(false);
}

void CSessionSocket::Release(bool park)
{
    if (descriptor < 0)
        return;
    // The notifiers let go of the descriptor before it is closed, unless the read notifier is parked on
    // its number for the next one. Nothing polls it meanwhile: the loop does not run before the owner
    // adopts or settles.
    parked = park && readNotifier->isEnabled();
    if (!parked)
        readNotifier->setEnabled(false);
    writeNotifier->setEnabled(false);
    ::close(descriptor);
    descriptor = -1;
    reading = false;
    queue.clear();
    queueSent = 0;
}
