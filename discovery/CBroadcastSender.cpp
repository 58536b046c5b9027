/*
 * Sends one datagram from each eligible interface row. The row source, the workstation's
 * interfaces unless replaced, supplies the rows. RowStatus decides each row's eligibility, and
 * each eligible row gets a new UDP client bound to its address and aimed at the destination and
 * port. Per-row outcomes go to an optional results vector, and StatusText turns them into log
 * text.
 */
#include "discovery/CBroadcastSender.h"

#include "discovery/CKVBSocketUDPClient.h"
#include "discovery/DiscoveryLog.h"

CBroadcastSender::CBroadcastSender(uint16_t port) : port(port), rowSource(&CNetworkInterfaces::ReadRows) {}

int CBroadcastSender::RowStatus(const CInterfaceRow& row)
{
    // One row per interface address stands for that interface's route to 255.255.255.255.
    if (row.loopback)
        return Loopback;
    if (!row.broadcast)
        return NotBroadcastAddress;
    if (!row.up)
        return NotDirectRoute;
    return Ok;
}

int CBroadcastSender::Send(const char* data, int length, std::vector<CBroadcastResult>* results)
{
    std::vector<CInterfaceRow> rows;
    int error = 0;
    if (!rowSource(rows, &error)) {
        // Only this failure sets lastError; per-row send failures are reported through the row's
        // status instead.
        lastError = error;
        qCWarning(lcDiscovery) << "interface rows unreadable, errno" << error;
        return -1;
    }
    // The results are cleared only after the rows are read, so a failed read leaves the caller's
    // vector as it was.
    if (results)
        results->clear();
    for (const CInterfaceRow& row : rows) {
        int status = RowStatus(row);
        if (status == Ok) {
            CKVBSocketUDPClient client(port, destination, row.address);
            // A short or failed send on one row marks that row BadSend, and the loop still
            // continues to the other rows.
            status = client.Send(data, length) == length ? Ok : BadSend;
            qCDebug(lcDiscovery) << "query on" << row.name << CNetworkInterfaces::AddressText(row.address)
                                 << StatusText(status);
        }
        if (results)
            results->push_back({row.address, status});
    }
    // The full length is returned even when some or all rows were skipped or failed; only the
    // results show that.
    return length;
}

QString CBroadcastSender::StatusText(int status)
{
    switch (status) {
    case Ok:
        return QStringLiteral("Broadcast ok");
    case NotBroadcastAddress:
        return QStringLiteral("Not a broadcast address");
    case BadForwardMask:
        return QStringLiteral("Bad forward mask");
    case NotDirectRoute:
        return QStringLiteral("Not direct route");
    case Loopback:
        return QStringLiteral("Loopback");
    case BadSend:
        return QStringLiteral("Bad send");
    default:
        // Unknown codes give an empty string.
        return QString();
    }
}
