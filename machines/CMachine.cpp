/*
 * Reads and writes one machine's record as an XML element and derives the texts and sort order the
 * lists use. ReadElement fills the reported fields from the element's children, and board machines
 * take no dataset, application version or application guid. WriteElement writes each non-empty
 * field back as a child, with the caller's address as KEY. Compare orders two machines by one list
 * column, comparing packed version numbers rather than text, so 5v10r0 sorts after 5v9r0.
 */
#include "machines/CMachine.h"

#include "base/CGTextStore.h"
#include "base/CGXmlNode.h"
#include "machines/CTextScanner.h"

#include <QUuid>

#include <algorithm>
#include <cstdint>

namespace {

QString ChildText(const CGXmlNode& element, QStringView name)
{
    const CGXmlNode* child = element.FindChild(name);
    return child ? child->GetText().toString() : QString();
}

QString VersionText(int major, int minor, int release, const QString& suffix)
{
    // The dash is always written, so an empty suffix gives "5v3r1-".
    return QString::number(major) + u'v' + QString::number(minor) + u'r' + QString::number(release) + u'-' +
           suffix;
}

// The three version numbers packed as the list sorts them: major << 16 | minor << 8 | release.
int32_t PackVersion(int major, int minor, int release)
{
    // Each part takes 8 bits above the next: 5, 3, 1 give 0x050301, which is 328449.
    return int32_t((uint32_t(major) << 16) | (uint32_t(minor) << 8) | uint32_t(release));
}

int Sign(int64_t difference)
{
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

int CompareText(QStringView a, QStringView b)
{
    // Compares UTF-16 code units one by one, with no case folding or locale: "Zeta" sorts before
    // "alpha", and a string sorts before any longer string it begins.
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return a[i].unicode() < b[i].unicode() ? -1 : 1;
    }
    return Sign(int64_t(a.size()) - int64_t(b.size()));
}

int32_t AppVersionValue(const QString& appVersion)
{
    int major = 0, minor = 0, release = 0;
    // A version that does not read as three numbers packs as 0, the same as 0v0r0.
    if (CTextScanner::Scan(appVersion, u"%dv%dr%d", {&major, &minor, &release}) != 3)
        return 0;
    return PackVersion(major, minor, release);
}

int32_t IoFirmwareValue(const QString& ioFirmware)
{
    int hw1 = 0, hw2 = 0, sw1 = 0, sw2 = 0;
    // "HW 1.2 SW 3.4" packs hardware first as 0x01020304; text of any other form sorts as 0.
    if (CTextScanner::Scan(ioFirmware, u"HW %d.%d SW %d.%d", {&hw1, &hw2, &sw1, &sw2}) != 4)
        return 0;
    return int32_t((uint32_t(hw1) << 24) | (uint32_t(hw2) << 16) | (uint32_t(sw1) << 8) | uint32_t(sw2));
}

void SetChild(CGTextStore& store, CGXmlNode& parent, QStringView name, const QString& value)
{
    // An empty value writes no child, and a missing child reads back as empty, so empty values
    // survive a write and a read.
    if (value.isEmpty())
        return;
    if (CGXmlNode* child = parent.AddChild(store, name, true))
        child->SetText(store, value);
}

} // namespace

// A new record gets a fresh application guid; the element constructor takes the guid from the
// element instead.
CMachine::CMachine(CIpAddress address, bool kept) : appGuid(NewGuidText()), kept(kept), address(address) {}

CMachine::CMachine(CIpAddress address, bool kept, const CGXmlNode& element) : kept(kept), address(address)
{
    ReadElement(element);
}

QString CMachine::NewGuidText()
{
    const QUuid id = QUuid::createUuid();
    // Lowercase hex in groups of 8-4-4-4-12, without braces.
    return QString::asprintf("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", unsigned(id.data1),
                             unsigned(id.data2), unsigned(id.data3), unsigned(id.data4[0]),
                             unsigned(id.data4[1]), unsigned(id.data4[2]), unsigned(id.data4[3]),
                             unsigned(id.data4[4]), unsigned(id.data4[5]), unsigned(id.data4[6]),
                             unsigned(id.data4[7]));
}

void CMachine::ReadElement(const CGXmlNode& element)
{
    // The first board child found decides the model, tested in the order K101, K202, K303, RPI;
    // none of them gives BoardNone.
    if (element.FindChild(u"K101"))
        boardModel = BoardK101;
    else if (element.FindChild(u"K202"))
        boardModel = BoardK202;
    else if (element.FindChild(u"K303"))
        boardModel = BoardK303;
    else if (element.FindChild(u"RPI"))
        boardModel = BoardRpi;
    else
        boardModel = BoardNone;
    const bool board = IsBoard();

    hostName = ChildText(element, u"HOSTNAME");
    comment = ChildText(element, u"COMMENT");
    config = ChildText(element, u"CONFIG");
    setup = board ? QString() : ChildText(element, u"SETUP");
    appVersion = board ? QString() : ChildText(element, u"APPVERSION");
    // The guid is cut to kMaxAppGuid characters.
    appGuid = board ? QString() : ChildText(element, u"APPGUID").left(kMaxAppGuid);

    if (const CGXmlNode* if1 = element.FindChild(u"IF1")) {
        dhcp[0] = ChildText(*if1, u"DHCP");
        ip[0] = ChildText(*if1, u"IP");
        netmask[0] = ChildText(*if1, u"NETMASK");
        gateway = ChildText(*if1, u"GATEWAY");
        // A machine with a static address may report just "Static"; the list file's KEY names it.
        if (ip[0] == u"Static") {
            const QString key = ChildText(element, u"KEY");
            if (!key.isEmpty())
                ip[0] = key;
        }
    }
    if (const CGXmlNode* if2 = element.FindChild(u"IF2")) {
        dhcp[1] = ChildText(*if2, u"DHCP");
        ip[1] = ChildText(*if2, u"IP");
        netmask[1] = ChildText(*if2, u"NETMASK");
    }

    const CGXmlNode* ifNode = element.FindChild(u"IF");
    // IF gives the port as the leading number of its text; a missing or empty IF gives 0, which
    // PortAddressText treats as the first interface.
    port = (ifNode && !ifNode->GetText().isEmpty()) ? CTextScanner::LeadingInt(ifNode->GetText()) : 0;

    if (const CGXmlNode* version = element.FindChild(u"VERSION")) {
        const QStringView text = version->GetText();
        // A VERSION without all four parts, such as "5v3r1" with no suffix, marks the firmware
        // unknown with fwMajor -1 and keeps its raw text, cut to kMaxFwSuffix, as the suffix.
        if (CTextScanner::Scan(text, u"%dv%dr%d-%255s", {&fwMajor, &fwMinor, &fwRelease, &fwSuffix}) < 4) {
            fwMajor = -1;
            fwSuffix = text.left(kMaxFwSuffix).toString();
        }
    } else {
        // With no VERSION at all, all three numbers are -1 and the suffix is empty.
        fwMajor = fwMinor = fwRelease = -1;
        fwSuffix.clear();
    }

    // Only K202, K303 and machines without a board model carry I/O firmware; K101 and RPI keep it
    // empty.
    const bool hasIoFirmware = boardModel == BoardNone || boardModel == BoardK202 || boardModel == BoardK303;
    ioFirmware = hasIoFirmware ? ChildText(element, u"ALTERA") : QString();
    systemId = ChildText(element, u"MAC");
}

void CMachine::WriteElement(CGTextStore& store, CGXmlNode& element, CIpAddress key) const
{
    SetChild(store, element, u"HOSTNAME", hostName);
    SetChild(store, element, u"COMMENT", comment);
    SetChild(store, element, u"CONFIG", config);
    SetChild(store, element, u"SETUP", setup);
    SetChild(store, element, u"APPVERSION", appVersion);
    SetChild(store, element, u"APPGUID", appGuid);

    if (CGXmlNode* if1 = element.AddChild(store, u"IF1", true)) {
        SetChild(store, *if1, u"DHCP", dhcp[0]);
        SetChild(store, *if1, u"IP", ip[0]);
        SetChild(store, *if1, u"NETMASK", netmask[0]);
        SetChild(store, *if1, u"GATEWAY", gateway);
    }
    if (CGXmlNode* if2 = element.AddChild(store, u"IF2", true)) {
        SetChild(store, *if2, u"DHCP", dhcp[1]);
        SetChild(store, *if2, u"IP", ip[1]);
        SetChild(store, *if2, u"NETMASK", netmask[1]);
    }
    // A port of 0 writes no IF, which ReadElement reads back as 0.
    if (port != 0) {
        if (CGXmlNode* ifNode = element.AddChild(store, u"IF", true))
            ifNode->SetInt(store, port);
    }
    // Unknown firmware writes no VERSION, so reading the element back keeps it unknown.
    if (fwMajor != -1)
        SetChild(store, element, u"VERSION",
                 VersionText(fwMajor, fwMinor, fwRelease, fwSuffix).left(kMaxFwSuffix));
    SetChild(store, element, u"ALTERA", ioFirmware);
    SetChild(store, element, u"MAC", systemId);
    // ReadElement uses KEY in place of an IP reported as "Static".
    SetChild(store, element, u"KEY", key.ToText());
}

QString CMachine::FirmwareText() const
{
    // Empty text means unknown firmware. Version 0v0r0 shows as "Missing", and an RPI board's text
    // gets the prefix "[RPI] ".
    if (fwMajor == -1)
        return QString();
    QString text = boardModel == BoardRpi ? QStringLiteral("[RPI] ") : QString();
    if (fwMajor == 0 && fwMinor == 0 && fwRelease == 0)
        return text + QStringLiteral("Missing");
    return text + VersionText(fwMajor, fwMinor, fwRelease, fwSuffix);
}

QString CMachine::PortAddressText() const
{
    // Port n picks interface n's address: port 1 gives ip[0] and port 2 gives ip[1]. A port below
    // 1 falls back to the first address, and a port beyond the interfaces gives empty text.
    if (port < 1)
        return ip[0];
    return port <= int(ip.size()) ? ip[port - 1] : QString();
}

int CMachine::Compare(const CMachine& a, const CMachine& b, int column)
{
    switch (column) {
    case 0:
        return Sign(int64_t(a.address.Value()) - int64_t(b.address.Value()));
    case 1:
        return CompareText(a.hostName, b.hostName);
    case 2:
        return CompareText(a.config, b.config);
    case 3:
        return Sign(int64_t(AppVersionValue(a.appVersion)) - AppVersionValue(b.appVersion));
    case 4:
        // The dataset counts only for a machine with a port; the others compare as empty and sort
        // first.
        return CompareText(a.port > 0 ? QStringView(a.setup) : QStringView(),
                           b.port > 0 ? QStringView(b.setup) : QStringView());
    case 5:
        return Sign(int64_t(PackVersion(a.fwMajor, a.fwMinor, a.fwRelease)) -
                    PackVersion(b.fwMajor, b.fwMinor, b.fwRelease));
    case 6:
        return Sign(int64_t(IoFirmwareValue(a.ioFirmware)) - IoFirmwareValue(b.ioFirmware));
    case 7:
        return CompareText(a.systemId, b.systemId);
    case 8:
        return Sign(int64_t(a.port) - b.port);
    case 9:
        return CompareText(a.comment, b.comment);
    // For columns outside 0 to 9, every machine compares as equal.
    default:
        return 0;
    }
}
