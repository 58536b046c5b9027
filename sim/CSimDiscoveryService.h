#pragma once

#include "discovery/CKVBSocketUDP.h"
#include "discovery/DiscoveryProtocol.h"
#include "machines/CIpAddress.h"

#include <QObject>
#include <memory>

class CSimCommandHandler;
class CSimFleet;
class CSimMachine;
class QSocketNotifier;

// The discovery side of a simulated fleet: listens for the query on the query port and answers it
// with one datagram per machine, sent from the machine's own address where the host has it, to the
// querying address at the reply port. It also sends announcements (IDENTBUTTON) unasked, and hands
// command documents that arrive on the query port to the command handler.
class CSimDiscoveryService : public QObject
{
    Q_OBJECT

public:
    explicit CSimDiscoveryService(CSimFleet& fleet, QObject* parent = nullptr);
    ~CSimDiscoveryService() override;

    void SetPorts(uint16_t queryPort, uint16_t replyPort);
    void SetCommandHandler(CSimCommandHandler* handler) { commands = handler; }
    // Binds the query port on the address (0.0.0.0 for every interface); false with a message.
    bool Start(CIpAddress bindAddress, QString& error);

    // Sends the machine's reply with IDENTBUTTON to the destination's reply port.
    bool Announce(const CSimMachine& machine, CIpAddress destination);

    int QueriesAnswered() const { return queriesAnswered; }
    int RepliesSent() const { return repliesSent; }

signals:
    void QueryAnswered(CIpAddress from, int replies);

private:
    void OnReadable();
    void AnswerQuery(CIpAddress from);
    bool SendFrom(CIpAddress source, const QByteArray& bytes, CIpAddress destination);
    // One datagram, out of that interface when the index is not 0.
    bool SendOn(int interfaceIndex, CIpAddress source, const QByteArray& bytes, CIpAddress destination);

    CSimFleet& fleet;
    CSimCommandHandler* commands = nullptr;
    uint16_t queryPort = DiscoveryProtocol::kQueryPort;
    uint16_t replyPort = DiscoveryProtocol::kReplyPort;
    std::unique_ptr<CKVBSocketUDP> listener;
    QSocketNotifier* notifier = nullptr;
    int sendSocket = -1;
    bool sourceAddressing = true; // false once the host refused a machine's address as source
    int queriesAnswered = 0;
    int repliesSent = 0;
};
