#pragma once

#include "machines/CIpAddress.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFlags>
#include <QString>

class CGXmlNode;

// One simulated TOVI machine: what it reports about itself, its admin password and runtime, and the
// faults it is told to show. The discovery service and the session service serve the same object.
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

    // Faults of the session service; a machine may show several at once.
    enum class SessionFault : unsigned
    {
        BadLogin = 1 << 0,        // refuses every login
        OldFirmware = 1 << 1,     // reports protocol level 16
        RefuseStop = 1 << 2,      // refuses to stop the runtime
        RefuseRestart = 1 << 3,   // refuses to restart the runtime
        RefuseCommand = 1 << 4,   // refuses XML commands
        Mute = 1 << 5,            // accepts the connection and never answers
        HangUp = 1 << 6,          // closes the connection when a request arrives
        WrongSequence = 1 << 7,   // answers with the sequence number after the request's
        Split = 1 << 8,           // writes each reply one byte at a time
        Slow = 1 << 9,            // answers after a delay
        MuteUpload = 1 << 10,     // answers the begin upload and the first data chunk, then nothing
        MuteDownload = 1 << 11,   // sends the first half of a file reply, then nothing
        HangUpDownload = 1 << 12, // sends the first half of a file reply, then closes the connection
        Trickle = 1 << 13,        // sends file replies in small pieces with a pause after each
        StayDown = 1 << 14,       // never comes back from a restart that takes it away
        KeepVersion = 1 << 15,    // comes back from that restart with its old firmware version
    };
    Q_DECLARE_FLAGS(SessionFaults, SessionFault)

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
    QString password;       // admin password; the login carries the MD5 digest of its UTF-8 bytes
    int protocolLevel = 20; // reported in the login reply
    SessionFaults sessionFaults;
    int uploadError = -1; // every upload is refused with this error code; -1: uploads are taken
    QString appFile;      // the application it runs, from the fleet file; empty: a generated one
    int latencyMs = -1;   // every session reply waits this long; -1: the fleet's (tovisim --latency)
    bool runtimeRunning = true;
    int restarts = 0;

    // What arrived through sessions and waits for its runtime control: a firmware upload (with the
    // version its archive names, empty when it names none), an I/O image, an application.
    bool firmwarePending = false;
    QString pendingVersion;
    bool ioFirmwarePending = false;
    bool applicationPending = false;
    // While this runs the machine is restarting: it answers neither queries nor sessions.
    QDeadlineTimer restartDone;
    int installs = 0;
    int ioUpgrades = 0;
    // The last runtime control received: its parameter (-1 before any) and payload.
    int lastRuntimeParameter = -1;
    QByteArray lastRuntimePayload;

    bool IsRestarting() const { return !restartDone.hasExpired(); }

    int ReportedProtocolLevel() const
    {
        return sessionFaults.testFlag(SessionFault::OldFirmware) ? 16 : protocolLevel;
    }
    // The 32 lower-case hexadecimal digits of the MD5 digest of the password's UTF-8 bytes; the
    // empty password has the digest of the empty text.
    QByteArray PasswordDigest() const;

    // The address it answers from: the IP of the interface it answers on; 0 when that does not parse.
    CIpAddress Address() const;

    // The datagram it sends for a query (or, with identButton, when its ident button is pressed):
    // the machine element with root TOVI, shaped by the fault. Empty for a silent machine.
    QByteArray ReplyDatagram(bool identButton) const;
    // The reply document as text, without faults.
    QString ReplyText(bool identButton) const;

    // Fills the machine from a fleet file's machine element: the children of a reply (board model
    // element, HOSTNAME, IF1, IF2, IF, VERSION, ...), FAULT, PASSWORD, PROTOCOL, SESSIONFAULT,
    // UPLOADERROR, LATENCY (milliseconds) and APPFILE (a path, relative to `folder` unless absolute). False
    // with a message for a bad element.
    bool ReadElement(const CGXmlNode& element, QString& error, const QString& folder = QString());

    // The n-th machine (from 0) of a generated fleet, at that address.
    static CSimMachine Generated(int n, CIpAddress address);

    static bool FaultFromText(QStringView text, Fault& fault);
    // Names separated by commas or white space: badlogin, oldfirmware, refusestop, refuserestart,
    // refusecommand, mute, hangup, wrongsequence, split, slow, muteupload, mutedownload,
    // hangupdownload, trickle, staydown, keepversion. False, faults unchanged, for an unknown name.
    static bool SessionFaultsFromText(QStringView text, SessionFaults& faults);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CSimMachine::SessionFaults)
