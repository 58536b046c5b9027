#pragma once

#include "machines/CIpAddress.h"

#include <QByteArray>
#include <QString>

class CGXmlNode;

// One simulated TOVI machine: what it reports about itself and the faults it is told to show. The
// discovery service answers with it; the session service will serve the same object.
class CSimMachine
{
public:
    // Faults an operator meets in the field, shown on request.
    enum class Fault
    {
        None,
        Silent,    // never answers
        Malformed, // answers with text that is not a well-formed document
        NotTovi,   // answers with a well-formed document whose root is not TOVI
        Oversize,  // answers with a reply padded to 1,024 bytes
        Latin1,    // answers in Windows-1252 instead of UTF-8
    };

    // "K101", "K202", "K303", "RPI", or empty for a full controller.
    QString board;
    QString hostName;
    QString comment;
    QString config;
    QString setup = QStringLiteral("Base");
    QString appVersion;
    QString appGuid;
    QString dhcp[2];
    QString ip[2];
    QString netmask[2];
    QString gateway;
    int interfaceNumber = 1; // IF: the interface the machine answers on
    QString version;         // VERSION, e.g. "5v2r14-R"
    QString ioFirmware;      // ALTERA
    QString systemId;        // MAC
    Fault fault = Fault::None;

    // The address it answers from: the IP of the interface it answers on; 0 when that does not parse.
    CIpAddress Address() const;

    // The datagram it sends for a query (or, with identButton, when its ident button is pressed):
    // the machine element with root TOVI, shaped by the fault. Empty for a silent machine.
    QByteArray ReplyDatagram(bool identButton) const;
    // The reply document as text, without faults.
    QString ReplyText(bool identButton) const;

    // Fills the machine from a fleet file's machine element: the children of a reply (board model
    // element, HOSTNAME, IF1, IF2, IF, VERSION, ...) and FAULT. False with a message for a bad element.
    bool ReadElement(const CGXmlNode& element, QString& error);

    // The n-th machine (from 0) of a generated fleet, at that address.
    static CSimMachine Generated(int n, CIpAddress address);

    static bool FaultFromText(QStringView text, Fault& fault);
};
