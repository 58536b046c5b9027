/*
 * Models one simulated machine. ReadElement fills the fields from a fleet file element, or
 * Generated derives them from an index. ReplyText writes the fields back as a TOVI document.
 * ReplyDatagram turns that text into the bytes of a discovery reply, shaped by the machine's
 * fault. The two text parsers map fleet file words to the Fault value and the SessionFault flags.
 */
#include "sim/CSimMachine.h"

#include "base/CGTextStore.h"
#include "base/CGXmlNode.h"
#include "base/CGXmlWriter.h"
#include "base/TextCodec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

namespace {

// A missing child and an empty one both give empty text. Where the difference matters (SETUP,
// UPLOADERROR, LATENCY, PROTOCOL), callers test FindChild first.
QString ChildText(const CGXmlNode& element, QStringView name)
{
    const CGXmlNode* child = element.FindChild(name);
    return child ? child->GetText().toString() : QString();
}

// An empty field is left out of the reply instead of being written as an empty element.
void WriteIfSet(CGXmlWriter& writer, QStringView name, const QString& text)
{
    if (!text.isEmpty())
        writer.WriteElement(name, text);
}

QByteArray ToWindows1252(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text)
        bytes.append(c.unicode() < 0x100 ? char(c.unicode()) : '?');
    return bytes;
}

} // namespace

CIpAddress CSimMachine::Address() const
{
    CIpAddress address;
    // Any interface number other than 2 reads ip[0]; ReadElement rejects numbers other than 1 and
    // 2.
    int slot = interfaceNumber == 2 ? 1 : 0;
    address.FromText(ip[slot]);
    return address;
}

QString CSimMachine::ReplyText(bool identButton) const
{
    CGTextStore store;
    {
        // The writer lives in its own block, so it is destroyed before the store's text is read.
        CGXmlWriter writer(store, false);
        writer.StartElement(u"TOVI");
        writer.EndStartTag(false);
        // The board model is written as an element named after the board with no text; a full
        // controller writes none.
        if (!board.isEmpty())
            writer.WriteElement(board, QString());
        WriteIfSet(writer, u"HOSTNAME", hostName);
        WriteIfSet(writer, u"COMMENT", comment);
        WriteIfSet(writer, u"CONFIG", config);
        WriteIfSet(writer, u"SETUP", setup);
        WriteIfSet(writer, u"APPVERSION", appVersion);
        WriteIfSet(writer, u"APPGUID", appGuid);
        // IF1 and IF2 are both written even when all their fields are empty, and only IF1 carries
        // the gateway.
        for (int i = 0; i < 2; ++i) {
            writer.StartElement(i == 0 ? u"IF1" : u"IF2");
            writer.EndStartTag(false);
            WriteIfSet(writer, u"DHCP", dhcp[i]);
            WriteIfSet(writer, u"IP", ip[i]);
            WriteIfSet(writer, u"NETMASK", netmask[i]);
            if (i == 0)
                WriteIfSet(writer, u"GATEWAY", gateway);
            writer.EndElement();
        }
        // Unlike the text fields, IF is written even at its default of 1.
        writer.WriteElement(u"IF", interfaceNumber);
        WriteIfSet(writer, u"VERSION", version);
        WriteIfSet(writer, u"ALTERA", ioFirmware);
        WriteIfSet(writer, u"MAC", systemId);
        if (identButton)
            writer.WriteElement(u"IDENTBUTTON", QStringLiteral("1"));
        writer.EndAll();
    }
    return store.GetText();
}

QByteArray CSimMachine::ReplyDatagram(bool identButton) const
{
    // A restarting machine sends nothing, whatever its fault.
    if (IsRestarting())
        return QByteArray();
    switch (fault) {
    case Fault::Silent:
        return QByteArray();
    case Fault::Malformed:
        // Keeps the first 40 bytes of the UTF-8 reply, which cuts the document before it is
        // closed.
        return ToUtf8(ReplyText(identButton)).left(40);
    case Fault::NotTovi: {
        QString text = ReplyText(identButton);
        // Only the root tags are renamed; the children stay as a normal reply has them.
        text.replace(QStringLiteral("<TOVI>"), QStringLiteral("<MACHINE>"));
        text.replace(QStringLiteral("</TOVI>"), QStringLiteral("</MACHINE>"));
        return ToUtf8(text);
    }
    case Fault::Oversize: {
        // Pad the comment so that the whole datagram is 1,024 bytes: one byte too many.
        CSimMachine padded = *this;
        padded.fault = Fault::None;
        // The first 'x' makes the comment non-empty, so COMMENT is written and the padding that
        // follows lands inside it. For example, a 700-byte reply then gets 324 more 'x's. Each 'x'
        // is one UTF-8 byte, so the total reaches exactly 1,024.
        padded.comment += QLatin1Char('x');
        int missing = 1024 - int(padded.ReplyDatagram(identButton).size());
        // When the reply is already 1,024 bytes or longer, no more padding is added and it goes
        // out at its own length.
        if (missing > 0)
            padded.comment += QString(missing, QLatin1Char('x'));
        return padded.ReplyDatagram(identButton);
    }
    case Fault::Latin1:
        // The reply bypasses ToUtf8 here, so only this fault sends the single-byte form.
        return ToWindows1252(ReplyText(identButton));
    case Fault::None:
        break;
    }
    return ToUtf8(ReplyText(identButton));
}

bool CSimMachine::FaultFromText(QStringView text, Fault& fault)
{
    // Matching is case-insensitive. The empty name maps to None, so an element without FAULT reads
    // as no fault.
    static const struct
    {
        const char16_t* name;
        Fault fault;
    } names[] = {
        {u"", Fault::None},           {u"none", Fault::None},
        {u"silent", Fault::Silent},   {u"malformed", Fault::Malformed},
        {u"nottovi", Fault::NotTovi}, {u"oversize", Fault::Oversize},
        {u"latin1", Fault::Latin1},
    };
    for (const auto& entry : names) {
        if (text.compare(QStringView(entry.name), Qt::CaseInsensitive) == 0) {
            fault = entry.fault;
            return true;
        }
    }
    return false;
}

bool CSimMachine::SessionFaultsFromText(QStringView text, SessionFaults& faults)
{
    static const struct
    {
        const char16_t* name;
        SessionFault fault;
    } names[] = {
        {u"badlogin", SessionFault::BadLogin},
        {u"oldfirmware", SessionFault::OldFirmware},
        {u"refusestop", SessionFault::RefuseStop},
        {u"refuserestart", SessionFault::RefuseRestart},
        {u"refusecommand", SessionFault::RefuseCommand},
        {u"mute", SessionFault::Mute},
        {u"hangup", SessionFault::HangUp},
        {u"wrongsequence", SessionFault::WrongSequence},
        {u"split", SessionFault::Split},
        {u"slow", SessionFault::Slow},
        {u"muteupload", SessionFault::MuteUpload},
        {u"mutedownload", SessionFault::MuteDownload},
        {u"hangupdownload", SessionFault::HangUpDownload},
        {u"trickle", SessionFault::Trickle},
        {u"staydown", SessionFault::StayDown},
        {u"keepversion", SessionFault::KeepVersion},
    };
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    SessionFaults read;
    // Commas and white space both separate names and empty words are skipped, so "Mute, split" and
    // "mute split" give the same flags. Empty text yields no flags and true. The flags are
    // collected in a local and written only once every word is known.
    for (const QString& word : text.toString().split(separators, Qt::SkipEmptyParts)) {
        bool known = false;
        for (const auto& entry : names) {
            if (word.compare(QStringView(entry.name), Qt::CaseInsensitive) == 0) {
                read |= entry.fault;
                known = true;
                break;
            }
        }
        if (!known)
            return false;
    }
    faults = read;
    return true;
}

QByteArray CSimMachine::PasswordDigest() const
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex();
}

bool CSimMachine::ReadElement(const CGXmlNode& element, QString& error, const QString& folder)
{
    // The first model found, in this order, wins. Without any, board keeps its earlier value.
    for (const char16_t* name : {u"K101", u"K202", u"K303", u"RPI"}) {
        if (element.FindChild(QStringView(name))) {
            board = QString::fromUtf16(name);
            break;
        }
    }
    hostName = ChildText(element, u"HOSTNAME");
    comment = ChildText(element, u"COMMENT");
    config = ChildText(element, u"CONFIG");
    // SETUP is only overwritten when present, so "Base" stays for an element without it.
    if (element.FindChild(u"SETUP"))
        setup = ChildText(element, u"SETUP");
    appVersion = ChildText(element, u"APPVERSION");
    appGuid = ChildText(element, u"APPGUID");
    // A missing interface element leaves that interface's fields as they were.
    for (int i = 0; i < 2; ++i) {
        const CGXmlNode* interface = element.FindChild(i == 0 ? u"IF1" : u"IF2");
        if (!interface)
            continue;
        dhcp[i] = ChildText(*interface, u"DHCP");
        ip[i] = ChildText(*interface, u"IP");
        netmask[i] = ChildText(*interface, u"NETMASK");
        if (i == 0)
            gateway = ChildText(*interface, u"GATEWAY");
    }
    QString number = ChildText(element, u"IF");
    // An empty IF means 1. Text that does not parse gives 0, which the check below rejects.
    interfaceNumber = number.isEmpty() ? 1 : number.toInt();
    version = ChildText(element, u"VERSION");
    ioFirmware = ChildText(element, u"ALTERA");
    systemId = ChildText(element, u"MAC");
    if (interfaceNumber != 1 && interfaceNumber != 2) {
        error = QStringLiteral("machine %1: IF must be 1 or 2").arg(systemId);
        return false;
    }
    // This comes after the IF check, so a bad IF is reported as such rather than as a missing
    // address.
    if (Address().Value() == 0) {
        error = QStringLiteral("machine %1: no address for interface %2").arg(systemId).arg(interfaceNumber);
        return false;
    }
    if (!FaultFromText(ChildText(element, u"FAULT"), fault)) {
        error = QStringLiteral("machine %1: unknown fault %2").arg(systemId, ChildText(element, u"FAULT"));
        return false;
    }
    if (!SessionFaultsFromText(ChildText(element, u"SESSIONFAULT"), sessionFaults)) {
        error = QStringLiteral("machine %1: unknown session fault in %2")
                    .arg(systemId, ChildText(element, u"SESSIONFAULT"));
        return false;
    }
    password = ChildText(element, u"PASSWORD");
    // Without UPLOADERROR, uploadError stays -1 and uploads are taken. With it, text such as "abc"
    // or "70000" is rejected.
    if (element.FindChild(u"UPLOADERROR")) {
        bool ok = false;
        uploadError = ChildText(element, u"UPLOADERROR").toInt(&ok);
        if (!ok || uploadError < 0 || uploadError > 65535) {
            error = QStringLiteral("machine %1: UPLOADERROR must be a number from 0 to 65535").arg(systemId);
            return false;
        }
    }
    // Without LATENCY the value stays -1, the fleet's latency; with it, the range is 0 to 600,000
    // ms.
    if (element.FindChild(u"LATENCY")) {
        bool ok = false;
        latencyMs = ChildText(element, u"LATENCY").toInt(&ok);
        if (!ok || latencyMs < 0 || latencyMs > 600000) {
            error = QStringLiteral("machine %1: LATENCY must be a number of milliseconds from 0 to 600000")
                        .arg(systemId);
            return false;
        }
    }
    const QString app = ChildText(element, u"APPFILE");
    if (!app.isEmpty())
        appFile = QDir::isAbsolutePath(app) || folder.isEmpty() ? app : QDir(folder).filePath(app);
    if (element.FindChild(u"PROTOCOL")) {
        bool ok = false;
        protocolLevel = ChildText(element, u"PROTOCOL").toInt(&ok);
        if (!ok || protocolLevel < 0 || protocolLevel > 65535) {
            error = QStringLiteral("machine %1: PROTOCOL must be a number from 0 to 65535").arg(systemId);
            return false;
        }
    }
    return true;
}

CSimMachine CSimMachine::Generated(int n, CIpAddress address)
{
    CSimMachine machine;
    // For example, n = 0 gives host "TOVI-0001", config "Line1.zlk", application "1v0r0" and
    // firmware "5v2r10-R". The app GUID ends in the hex of n + 1, so n = 9 ends "00000000000a".
    machine.hostName = QStringLiteral("TOVI-%1").arg(n + 1, 4, 10, QLatin1Char('0'));
    machine.comment = QStringLiteral("Simulated machine %1").arg(n + 1);
    machine.config = QStringLiteral("Line%1.zlk").arg(n % 7 + 1);
    machine.appVersion = QStringLiteral("1v%1r%2").arg(n % 5).arg(n % 11);
    machine.appGuid = QStringLiteral("5e1f0000-0000-4000-8000-%1").arg(uint(n + 1), 12, 16, QLatin1Char('0'));
    machine.dhcp[0] = QStringLiteral("Static");
    machine.ip[0] = address.ToText();
    machine.netmask[0] = QStringLiteral("255.255.0.0");
    machine.gateway = QStringLiteral("%1.%2.0.254").arg(address.Octet(0)).arg(address.Octet(1));
    machine.dhcp[1] = QStringLiteral("DHCP");
    machine.version = QStringLiteral("5v2r%1-R").arg(10 + n % 5);
    machine.ioFirmware = QStringLiteral("HW 1.2 SW 3.%1").arg(n % 4);
    const int id = n + 1;
    // The three low bytes of n + 1 fill the last three groups. For example, n = 299 gives id 300 =
    // 0x12C and "00:50:C2:00:01:2C". IDs stay distinct up to 16,777,215 machines.
    machine.systemId = QStringLiteral("00:50:C2:%1:%2:%3")
                           .arg((id >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                           .arg((id >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                           .arg(id & 0xFF, 2, 16, QLatin1Char('0'))
                           .toUpper();
    return machine;
}
