/*
 * Receives discovery replies on a UDP socket and applies them to machine lists. Open replaces any
 * earlier socket and may limit arrivals to one adapter. Drain must come after a successful Open,
 * and otherwise returns 0. It reads datagrams within a budget, parses each as a TOVI document and
 * applies it to the local list. It then refreshes the matching record in an optional user list.
 */
#include "discovery/CDiscoveryListener.h"

#include "base/CGXml.h"
#include "base/TextCodec.h"
#include "discovery/CDiscoveryList.h"
#include "discovery/DiscoveryLog.h"
#include "machines/CMachine.h"
#include "machines/CMachineMap.h"
#include "platform/CLogSink.h"
#include "platform/CNetworkInterfaces.h"

#include <QElapsedTimer>

#include <cstring>

bool CDiscoveryListener::Open(const CAdapter* adapter, int* error)
{
    // The old socket is dropped first, so a failed Open leaves the listener closed rather than on
    // its previous socket.
    socket.reset();
    int code = 0;
    socket = CKVBSocketUDP::Create(port, 1, 0, CKVBSocketUDP::ReuseAddress, &code);
    // If the adapter filter cannot be set, the socket is discarded and its error is reported, so
    // Open never returns a socket that receives from all interfaces when an adapter was asked for.
    if (socket && adapter && !socket->SetArrivalInterface(adapter->index)) {
        code = socket->LastError();
        socket.reset();
    }
    if (!socket) {
        if (error)
            *error = code;
        qCWarning(lcDiscovery) << "listener on port" << port << "failed, errno" << code;
        return false;
    }
    // The kernel may grant a different size; the granted value is only logged.
    int granted = socket->SetReceiveBuffer(kReceiveBufferRequest);
    qCInfo(lcDiscovery) << "listening on port" << port << "adapter"
                        << (adapter ? adapter->description : QStringLiteral("(all)")) << "receive buffer"
                        << granted;
    return true;
}

int CDiscoveryListener::Drain(CDiscoveryList& local, CDiscoveryList* user, CLogSink* debugLog, Budget budget,
                              bool* spent)
{
    if (spent)
        *spent = false;
    if (!IsOpen())
        return 0;
    int applied = 0;
    char buffer[DiscoveryProtocol::kReceiveBufferBytes];
    QElapsedTimer clock;
    // With a negative milliseconds budget the clock is never started, and only the datagram count
    // limits the drain.
    if (budget.milliseconds >= 0)
        clock.start();
    for (int received = 0;; ++received) {
        // The budget is checked before each read, so a budget of 3 datagrams reads three and then
        // reports spent, even if the queue was already empty. A budget of 0 reads nothing.
        if (received >= budget.datagrams ||
            (budget.milliseconds >= 0 && clock.elapsed() >= budget.milliseconds)) {
            if (spent)
                *spent = true;
            break;
        }
        uint32_t sender = 0;
        int length = socket->ReceiveFrom(buffer, sizeof buffer, sender);
        if (length <= 0)
            break; // empty queue, or an error: the next drain tries again
        // A datagram that fills the whole buffer leaves no room for a terminator and may be
        // truncated, so it is skipped. The loop then moves on to the next datagram.
        if (length >= int(sizeof buffer)) {
            qCDebug(lcDiscovery) << "datagram of" << length << "bytes dropped";
            continue;
        }
        // The bytes are read as a terminated string: an embedded NUL ends the text.
        const char* end = static_cast<const char*>(std::memchr(buffer, 0, size_t(length)));
        QByteArrayView bytes(buffer, end ? end - buffer : length);
        QString text = FromUtf8(bytes);
        if (debugLog) {
            debugLog->AppendLog(
                QStringLiteral("Received message from %1").arg(CNetworkInterfaces::AddressText(sender)), 1);
            debugLog->AppendLog(text, 1);
        }
        CGXml reply;
        QString parseError;
        // Any parse failure or wrong root skips the datagram without stopping the drain.
        if (reply.ParseText(u"Broadcast", text, parseError, 256, u"TOVI") != 0) {
            if (debugLog)
                debugLog->AppendLog(u"Message Error: Cannot parse", 1);
            qCDebug(lcDiscovery) << "reply from" << CNetworkInterfaces::AddressText(sender)
                                 << "rejected:" << parseError;
            continue;
        }
        if (debugLog)
            debugLog->AppendLog(u"Message OK", 1);

        // A reply that yields no record is not counted, and it is neither saved nor shown.
        CMachine* record = local.Machines().ApplyReply(reply);
        if (!record)
            continue;
        ++applied;
        // A kept record changes the local list's saved file, so the list is rewritten before the
        // row is shown.
        if (record->kept)
            local.SaveFile();
        local.ShowRecord(record);

        if (user) {
            // The user list's record of the same machine takes the fresh values and stays kept.
            if (CMachine* kept = user->Machines().RefreshFromReply(*record)) {
                user->ShowRecord(kept);
                user->SaveFile();
            }
        }
    }
    // Counts only replies that produced a local record, whether or not the user list had the same
    // machine.
    return applied;
}
