/*
 * Answers discovery queries and broadcast commands for a simulated fleet over UDP. Start binds the
 * listener on the query port and opens a separate send socket with broadcast enabled. A
 * QSocketNotifier then calls OnReadable, which drains every waiting datagram. An exact query text
 * goes to AnswerQuery and a command document goes to the handler. Replies pass through SendFrom,
 * which spreads a limited broadcast over every broadcasting interface, and then SendOn, which uses
 * sendmsg with IP_PKTINFO to choose the interface and source address. Once the host refuses a
 * source address, sourceAddressing stays off for every later send.
 */
#include "sim/CSimDiscoveryService.h"

#include "base/TextCodec.h"
#include "platform/CNetworkInterfaces.h"
#include "sim/CSimCommandHandler.h"
#include "sim/CSimFleet.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// With QtWarningMsg as the default, the debug and info lines below are hidden unless the category
// is enabled.
Q_LOGGING_CATEGORY(lcSim, "toviconf.sim", QtWarningMsg)

CSimDiscoveryService::CSimDiscoveryService(CSimFleet& fleet, QObject* parent) : QObject(parent), fleet(fleet)
{
}

CSimDiscoveryService::~CSimDiscoveryService()
{
    // The listener is closed by its unique_ptr; the raw send descriptor must be closed here.
    if (sendSocket >= 0)
        ::close(sendSocket);
}

// Call this before Start, which binds queryPort. replyPort is read anew on every send.
void CSimDiscoveryService::SetPorts(uint16_t query, uint16_t reply)
{
    queryPort = query;
    replyPort = reply;
}

bool CSimDiscoveryService::Start(CIpAddress bindAddress, QString& error)
{
    int code = 0;
    // On failure the code from Create is turned into the error text by strerror.
    listener = CKVBSocketUDP::Create(queryPort, 1, bindAddress.Value(), CKVBSocketUDP::ReuseAddress, &code);
    if (!listener) {
        error = QStringLiteral("cannot listen on UDP port %1: %2")
                    .arg(queryPort)
                    .arg(QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    // Blocking, so that a burst of thousands of replies waits for buffer space instead of failing.
    sendSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    if (sendSocket < 0 || setsockopt(sendSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        error = QStringLiteral("cannot open the reply socket: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The notifier is parented to this service, so it is destroyed along with the service.
    notifier = new QSocketNotifier(listener->Handle(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &CSimDiscoveryService::OnReadable);
    return true;
}

void CSimDiscoveryService::OnReadable()
{
    char buffer[2048];
    // All waiting datagrams are read in one call, until ReceiveFrom returns 0 or less.
    for (;;) {
        uint32_t from = 0;
        int length = listener->ReceiveFrom(buffer, sizeof buffer, from);
        if (length <= 0)
            return;
        // A reported length above the 2048-byte buffer is dropped instead of being read past the
        // buffer.
        if (length > int(sizeof buffer))
            continue;
        QByteArrayView bytes(buffer, length);
        // Only a datagram equal to the whole query text is answered; longer or shorter texts fall
        // through.
        if (bytes == QByteArrayView(DiscoveryProtocol::kQueryText)) {
            AnswerQuery(CIpAddress(from));
            continue;
        }
        // A command document by broadcast names its machine by MAC.
        if (commands && CSimCommandHandler::IsCommand(FromUtf8(bytes))) {
            commands->ApplyBroadcast(FromUtf8(bytes));
            continue;
        }
        qCDebug(lcSim) << "ignored datagram of" << length << "bytes from" << CIpAddress(from).ToText();
    }
}

void CSimDiscoveryService::AnswerQuery(CIpAddress from)
{
    int sent = 0;
    for (const CSimMachine& machine : fleet.Machines()) {
        // A machine whose reply datagram is empty sends nothing and is not counted in the replies.
        QByteArray bytes = machine.ReplyDatagram(false);
        if (bytes.isEmpty())
            continue;
        if (SendFrom(machine.Address(), bytes, from))
            ++sent;
    }
    // A query is counted even when no machine replied to it.
    ++queriesAnswered;
    repliesSent += sent;
    emit QueryAnswered(from, sent);
}

bool CSimDiscoveryService::Announce(const CSimMachine& machine, CIpAddress destination)
{
    QByteArray bytes = machine.ReplyDatagram(true);
    // Returns false when the machine has no datagram or the send fails.
    return !bytes.isEmpty() && SendFrom(machine.Address(), bytes, destination);
}

bool CSimDiscoveryService::SendFrom(CIpAddress source, const QByteArray& bytes, CIpAddress destination)
{
    // Any other destination is sent once with interface 0, so the routing table chooses the way
    // out.
    if (destination.Value() != DiscoveryProtocol::kLimitedBroadcast)
        return SendOn(0, source, bytes, destination);
    // A limited broadcast leaves by one interface only: send it on every interface that can
    // broadcast, as machines on each attached network would.
    std::vector<CInterfaceRow> rows;
    CNetworkInterfaces::ReadRows(rows);
    bool sent = false;
    for (const CInterfaceRow& row : rows) {
        if (row.up && row.broadcast && !row.loopback)
            sent = SendOn(row.index, source, bytes, destination) || sent;
    }
    return sent;
}

bool CSimDiscoveryService::SendOn(int interfaceIndex, CIpAddress source, const QByteArray& bytes,
                                  CIpAddress destination)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Every datagram goes to the reply port at the destination address.
    to.sin_port = htons(replyPort);
    to.sin_addr.s_addr = htonl(destination.Value());
    iovec vector{const_cast<char*>(bytes.constData()), size_t(bytes.size())};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    // The control buffer is sized and aligned for exactly one in_pktinfo message.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    auto setPacketInfo = [&](bool withSource) {
        // With no source and no interface there is nothing to ask, so no control data is attached
        // at all.
        if (!withSource && interfaceIndex == 0) {
            message.msg_control = nullptr;
            message.msg_controllen = 0;
            return;
        }
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = interfaceIndex;
        // The machine's own address as the source, as a real machine on the wire would send it.
        info.ipi_spec_dst.s_addr = withSource ? htonl(source.Value()) : 0;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    };
    setPacketInfo(sourceAddressing);
    for (;;) {
        ssize_t n = ::sendmsg(sendSocket, &message, 0);
        // Only a send of the whole datagram counts as success.
        if (n == bytes.size())
            return true;
        // A send interrupted by a signal is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // When the host refuses the machine's address as a source, source addressing is switched
        // off for this send and for every later one, and the same datagram is retried from the
        // host's own address.
        if (n < 0 && sourceAddressing && (errno == EINVAL || errno == EADDRNOTAVAIL)) {
            qCInfo(lcSim) << "machine addresses are not local here; replies come from the host's address";
            sourceAddressing = false;
            setPacketInfo(false);
            continue;
        }
        qCWarning(lcSim) << "reply to" << destination.ToText() << "failed:" << std::strerror(errno);
        return false;
    }
}
