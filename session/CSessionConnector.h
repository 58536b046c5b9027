#pragma once

#include "machines/CIpAddress.h"

#include <QObject>

class QSocketNotifier;

// One non-blocking TCP connection attempt whose outcome arrives on the UI thread with the exact error
// number (Winsock numbering). On success the caller takes the connected descriptor and hands it to a
// CSessionSocket.
class CSessionConnector : public QObject
{
    Q_OBJECT

public:
    explicit CSessionConnector(QObject* parent = nullptr);
    ~CSessionConnector() override;

    // Starts connecting. 0 when the attempt is under way (or already complete); else the Winsock number
    // of an attempt that failed at once.
    int Start(CIpAddress address, quint16 port);
    // Reports the outcome of the attempt under way through `completed`, from the event loop.
    void Watch();
    // After a Start under way: true when the attempt has already succeeded (usual on loopback); the
    // caller then takes the descriptor at once instead of calling Watch.
    bool CompletedAtOnce();
    // The connected descriptor, which this object then no longer closes; -1 when none.
    qintptr TakeDescriptor();
    void Abort();
    // The C library error number of the last failed attempt (0 when none).
    int LastErrno() const { return lastErrno; }

signals:
    // The attempt has completed: 0 connected, else the Winsock error number.
    void completed(int winsockError);

private:
    void OnWritable();
    void DropNotifier();

    int descriptor = -1;
    int lastErrno = 0;
    QSocketNotifier* notifier = nullptr;
};
