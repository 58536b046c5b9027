#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// A connected non-blocking stream descriptor on the UI thread's event loop, for the device session.
//
// It adopts a descriptor connected elsewhere (CSessionConnector) without a system call of its own, reads
// straight into the caller's buffer, and sends at once, queueing only what the kernel did not take; the
// queue drains in order as the descriptor becomes writable. One read and one write notifier serve every
// connection in turn: the read notifier is armed while the owner wants to hear of arriving bytes, the
// write notifier only while bytes are queued. Nothing ever blocks.
//
// The end of a connection (the peer closed it, a reset, any other error) makes Read answer -1 and Write
// false, and is reported once by `ended`, from the event loop, unless the connection is closed first.
class CSessionSocket : public QObject
{
    Q_OBJECT

public:
    explicit CSessionSocket(QObject* parent = nullptr);
    // Closes the descriptor, if one is open.
    ~CSessionSocket() override;

    // Takes a connected non-blocking stream descriptor, which this object closes when done; closes the one
    // it held before. The read notifier is armed.
    void Adopt(int descriptor);
    bool IsOpen() const { return descriptor >= 0; }
    // Counts the descriptors adopted: tells a connection from the one that follows it.
    quint64 ConnectionNumber() const { return connection; }
    // The connection has ended (Read gives -1); its error number is in EndError.
    bool HasEnded() const { return endSeen; }
    // 0 when the peer closed the connection, else the C library error number.
    int EndError() const { return endError; }

    // Arms or disarms the read notifier (`readyRead`).
    void SetReading(bool on);
    // The read notifier is armed (on the open descriptor, or parked by CloseForNext).
    bool IsReadArmed() const;

    // Reads up to size bytes into data: the number read, 0 when none is waiting, -1 when the connection
    // has ended or none is open.
    qint64 Read(char* data, qint64 size);
    // Sends the bytes, queueing what the kernel does not take at once behind what is queued already;
    // false when the connection has ended or none is open (nothing is then sent).
    bool Write(const char* data, qint64 size);
    // Bytes queued and not yet taken by the kernel.
    qint64 BytesQueued() const { return queue.size() - queueSent; }

    // Closes the descriptor; queued bytes are dropped, and an end not yet reported is not reported.
    void Close();
    // Closes as Close does, but leaves an armed read notifier armed on the closed descriptor's number: the
    // kernel gives a new descriptor the lowest free number, so the next one adopted usually has the same,
    // and the notifier then goes on as it is instead of being disarmed and armed again (with the event
    // loop's dispatcher, each a wake-up of the loop: a write, a poll and a read). The owner must adopt the
    // next descriptor, or call Settle, before control returns to the event loop.
    void CloseForNext();
    // Disarms a read notifier that CloseForNext left armed.
    void Settle();

signals:
    // Bytes are waiting (or the end is there to be read). Only while reading is armed.
    void readyRead();
    // The connection has ended: 0 when the peer closed it, else the error number. Once per connection.
    void ended(int error);

private:
    void OnReadable();
    void OnWritable();
    // Sends from the queue's front; false when the connection has ended.
    bool Flush();
    // Sends data from `sent` on until the kernel takes no more; false when the connection ended.
    bool Send(const char* data, qsizetype size, qsizetype& sent);
    // Notes the end and schedules its report.
    void End(int error);
    void ReportEnd(quint64 forConnection);
    // Closes the descriptor, leaving the read notifier parked on its number when park is set.
    void Release(bool park);

    int descriptor = -1;
    quint64 connection = 0; // counts adoptions, so that a late report of a closed connection is dropped
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    bool reading = false;
    bool parked = false; // the read notifier is armed on a closed descriptor's number (CloseForNext)
    bool endSeen = false;
    int endError = 0;
    QByteArray queue;        // bytes the kernel has not taken yet, from queueSent on
    qsizetype queueSent = 0; // the queue's bytes already sent
};
