/*
 * Unit tests for CMachine covering its constructor defaults, copying, reading from XML, writing
 * back, its text helpers and its per-column comparison. Parse turns text into a CGXml document
 * with a chosen root. ReadFrom then runs ReadElement on that root over a caller-chosen starting
 * record, so a test can see which fields a read overwrites and which it leaves alone. WriteText
 * wraps a record in a MACHINES element and returns the serialised text. kFullReply sets every
 * element a reply can carry and is shared by the copy, read and round-trip tests, while each test
 * builds its own records.
 */
#include "machines/CMachine.h"

#include "base/CGTextStore.h"
#include "base/CGXml.h"
#include "base/CGXmlNode.h"
#include "base/CGXmlWriter.h"

#include "TestPrinters.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A parse failure is reported through EXPECT_EQ with the parser's error text rather than stopping
// the test. The document is returned either way. The root name defaults to TOVI, the root of a
// reply.
std::unique_ptr<CGXml> Parse(const QString& text, QStringView root = u"TOVI")
{
    auto doc = std::make_unique<CGXml>();
    QString error;
    EXPECT_EQ(doc->ParseText(u"Broadcast", text, error, 256, root), 0) << error.toStdString();
    return doc;
}

// The record is taken by value, so the caller's starting record is copied and the caller's own
// object is left unchanged.
CMachine ReadFrom(const QString& text, CMachine record = CMachine(CIpAddress(), false))
{
    // The temporary document from Parse lives until the end of this full expression, so the root
    // reference stays valid for the whole of ReadElement.
    record.ReadElement(*Parse(text)->GetRoot());
    return record;
}

QString Tovi(const QString& children)
{
    return u"<TOVI>"_s + children + u"</TOVI>"_s;
}

// The reply covers several read rules at once: an escaped ampersand, an APPGUID longer than 36
// characters, two interfaces with IF selecting the second, and a VERSION with a suffix.
const QString kFullReply = QStringLiteral(
    "<TOVI><HOSTNAME>press-7</HOSTNAME><COMMENT>hall &amp; dock</COMMENT><CONFIG>Pump.zlk</CONFIG>"
    "<SETUP>Night</SETUP><APPVERSION>2v1r9</APPVERSION>"
    "<APPGUID>0123456789abcdef0123456789abcdef0123XYZ</APPGUID>"
    "<IF1><DHCP>no</DHCP><IP>10.0.0.7</IP><NETMASK>255.255.0.0</NETMASK><GATEWAY>10.0.0.254</GATEWAY></IF1>"
    "<IF2><DHCP>yes</DHCP><IP>192.168.5.7</IP><NETMASK>255.255.255.0</NETMASK></IF2>"
    "<IF>2</IF><VERSION>5v0r7-B</VERSION><ALTERA>HW 1.2 SW 3.4</ALTERA><MAC>00:11:22:33:44:55</MAC></TOVI>");

// Two records built from the same address must still get different GUIDs, each in lowercase
// 8-4-4-4-12 hex form. The firmware numbers start at -1, and setup starts as Base.
TEST(CMachine, NewRecordDefaultsAndFreshGuid)
{
    const CMachine a(CIpAddress::FromOctets(10, 0, 0, 1), true);
    const CMachine b(CIpAddress::FromOctets(10, 0, 0, 1), true);
    EXPECT_TRUE(a.hostName.isEmpty() && a.config.isEmpty() && a.systemId.isEmpty() && a.ip[0].isEmpty());
    EXPECT_EQ(a.setup, u"Base");
    EXPECT_EQ(std::make_tuple(a.port, a.fwMajor, a.fwMinor, a.fwRelease, a.answerState, a.identCountdown,
                              a.boardModel, a.seenByBroadcast, a.conflict, a.kept),
              std::make_tuple(0, -1, -1, -1, 0, 0, 0, false, false, true));
    EXPECT_EQ(a.address.ToText(), u"10.0.0.1");
    static const QRegularExpression guid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    EXPECT_TRUE(guid.match(a.appGuid).hasMatch()) << a.appGuid.toStdString();
    EXPECT_NE(a.appGuid, b.appGuid);
}

// Fields set by hand (answerState, conflict, identCountdown, boardModel) and fields read from
// kFullReply (port 2, fwRelease 7, ip[1]) must both survive copy assignment and copy construction.
TEST(CMachine, CopyCarriesEveryField)
{
    CMachine source = ReadFrom(kFullReply, CMachine(CIpAddress(7), true));
    source.answerState = 2;
    source.seenByBroadcast = true;
    source.conflict = true;
    source.identCountdown = 12;
    source.boardModel = CMachine::BoardRpi;
    CMachine copy(CIpAddress(1), false);
    copy = source;
    const CMachine constructed(source);
    // Both copies go through the same checks.
    for (const CMachine* m : std::initializer_list<const CMachine*>{&copy, &constructed}) {
        EXPECT_EQ(m->address, CIpAddress(7));
        EXPECT_EQ(std::make_tuple(m->kept, m->answerState, m->seenByBroadcast, m->conflict, m->identCountdown,
                                  m->boardModel, m->port, m->fwRelease),
                  std::make_tuple(true, 2, true, true, 12, int(CMachine::BoardRpi), 2, 7));
        EXPECT_EQ(m->appGuid, source.appGuid);
        EXPECT_EQ(m->ip[1], u"192.168.5.7");
    }
}

// From kFullReply, APPGUID is cut to its first 36 characters and "5v0r7-B" splits into 5, 0, 7 and
// suffix B. Because IF is 2, PortAddressText gives ip[1]. With no board element, boardModel stays
// BoardNone.
TEST(CMachine, ReadElementFillsEveryField)
{
    const CMachine m = ReadFrom(kFullReply);
    EXPECT_EQ(m.hostName, u"press-7");
    EXPECT_EQ(m.comment, u"hall & dock");
    EXPECT_EQ(m.config, u"Pump.zlk");
    EXPECT_EQ(m.setup, u"Night");
    EXPECT_EQ(m.appVersion, u"2v1r9");
    EXPECT_EQ(m.appGuid, u"0123456789abcdef0123456789abcdef0123"); // cut to 36 characters
    EXPECT_EQ(m.dhcp, (std::array<QString, 2>{u"no"_s, u"yes"_s}));
    EXPECT_EQ(m.ip, (std::array<QString, 2>{u"10.0.0.7"_s, u"192.168.5.7"_s}));
    EXPECT_EQ(m.netmask, (std::array<QString, 2>{u"255.255.0.0"_s, u"255.255.255.0"_s}));
    EXPECT_EQ(m.gateway, u"10.0.0.254");
    EXPECT_EQ(m.port, 2);
    EXPECT_EQ(std::make_tuple(m.fwMajor, m.fwMinor, m.fwRelease), std::make_tuple(5, 0, 7));
    EXPECT_EQ(m.fwSuffix, u"B");
    EXPECT_EQ(m.ioFirmware, u"HW 1.2 SW 3.4");
    EXPECT_EQ(m.systemId, u"00:11:22:33:44:55");
    EXPECT_EQ(m.boardModel, CMachine::BoardNone);
    EXPECT_EQ(m.PortAddressText(), u"192.168.5.7");
}

// ReadElement must not touch the fields the XML does not carry. Address, kept, answerState,
// conflict and identCountdown keep their earlier values, and seenByBroadcast stays false.
TEST(CMachine, ReadElementLeavesStateFieldsAlone)
{
    CMachine before(CIpAddress(42), true);
    before.answerState = 1;
    before.identCountdown = 3;
    before.conflict = true;
    const CMachine m = ReadFrom(kFullReply + QString(), before);
    EXPECT_EQ(
        std::make_tuple(m.address, m.kept, m.answerState, m.seenByBroadcast, m.conflict, m.identCountdown),
        std::make_tuple(CIpAddress(42), true, 1, false, true, 3));
}

// The same values can come as attributes of TOVI and IF1 instead of child elements, and they must
// land in the same fields.
TEST(CMachine, ReadElementFromCompactAttributes)
{
    const CMachine m =
        ReadFrom(u"<TOVI HOSTNAME=\"h1\" MAC=\"m1\" IF=\"1\"><IF1 IP=\"10.1.1.1\" DHCP=\"no\"/></TOVI>"_s);
    EXPECT_EQ(m.hostName, u"h1");
    EXPECT_EQ(m.systemId, u"m1");
    EXPECT_EQ(m.ip[0], u"10.1.1.1");
    EXPECT_EQ(m.dhcp[0], u"no");
    EXPECT_EQ(m.port, 1);
}

// Each case puts board marks before the same application children. BoardK101 drops both the
// application fields and ALTERA, K202 and K303 keep only ALTERA, and RPI keeps only the
// application fields. Only a mark's presence counts, as the K202 with text shows.
TEST(CMachine, ReadElementBoardModels)
{
    const QString appChildren = QStringLiteral(
        "<SETUP>S</SETUP><APPVERSION>1v0r0</APPVERSION><APPGUID>G</APPGUID><ALTERA>HW 1.0 SW 1.0</ALTERA>");
    const struct
    {
        const char16_t* marks;
        int model;
        bool hasApp;
        bool hasIo;
    } cases[] = {
        {u"", CMachine::BoardNone, true, true},
        {u"<K101/>", CMachine::BoardK101, false, false},
        {u"<K202>x</K202>", CMachine::BoardK202, false, true},
        {u"<K303/>", CMachine::BoardK303, false, true},
        {u"<RPI/>", CMachine::BoardRpi, true, false},
        {u"<RPI/><K202/>", CMachine::BoardK202, false, true}, // the boards take precedence over RPI
    };
    // SCOPED_TRACE names the marks, so a failure shows which case broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.marks).toStdString());
        const CMachine m = ReadFrom(Tovi(QString::fromUtf16(c.marks) + appChildren));
        EXPECT_EQ(m.boardModel, c.model);
        EXPECT_EQ(m.setup, c.hasApp ? u"S"_s : QString());
        EXPECT_EQ(m.appVersion, c.hasApp ? u"1v0r0"_s : QString());
        EXPECT_EQ(m.appGuid, c.hasApp ? u"G"_s : QString());
        EXPECT_EQ(m.ioFirmware, c.hasIo ? u"HW 1.0 SW 1.0"_s : QString());
    }
    EXPECT_TRUE(ReadFrom(Tovi({})).appGuid.isEmpty()); // a missing APPGUID clears the fresh one
}

// Versions split as major v minor r release, a dash, then a suffix ending at the first space, so
// "12v3r45-rc1 build 7" gives suffix rc1. The suffix is capped at 255 characters. FirmwareText
// shows Missing for 0v0r0, prefixes [RPI] on an RPI board, and is empty when the text did not
// split. "5v1", for example, reads minor 1, finds no r, and so keeps release -1 and major -1 with
// the whole text as suffix.
TEST(CMachine, ReadElementVersionAndFirmwareText)
{
    // At 300 characters this suffix exceeds the 255-character cap the expectations cut it to.
    const QString longSuffix(300, u'x');
    const struct
    {
        QString children;
        int major, minor, release;
        QString suffix;
        QString firmwareText;
    } cases[] = {
        {u"<VERSION>5v0r7-B</VERSION>"_s, 5, 0, 7, u"B"_s, u"5v0r7-B"_s},
        {u"<RPI/><VERSION>5v0r7-B</VERSION>"_s, 5, 0, 7, u"B"_s, u"[RPI] 5v0r7-B"_s},
        {u"<VERSION>0v0r0-x</VERSION>"_s, 0, 0, 0, u"x"_s, u"Missing"_s},
        {u"<RPI/><VERSION>0v0r0-x</VERSION>"_s, 0, 0, 0, u"x"_s, u"[RPI] Missing"_s},
        {u"<VERSION>12v3r45-rc1 build 7</VERSION>"_s, 12, 3, 45, u"rc1"_s, u"12v3r45-rc1"_s},
        // Not split: major -1, the whole text as suffix, minor and release as far as the scan got.
        {u"<VERSION>5v0r7</VERSION>"_s, -1, 0, 7, u"5v0r7"_s, QString()},
        {u"<VERSION>5v1</VERSION>"_s, -1, 1, -1, u"5v1"_s, QString()},
        {u"<VERSION>beta</VERSION>"_s, -1, -1, -1, u"beta"_s, QString()},
        {u"<VERSION>"_s + longSuffix + u"</VERSION>"_s, -1, -1, -1, longSuffix.left(255), QString()},
        {u"<VERSION>1v2r3-"_s + longSuffix + u"</VERSION>"_s, 1, 2, 3, longSuffix.left(255),
         u"1v2r3-"_s + longSuffix.left(255)},
        {QString(), -1, -1, -1, QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.children.left(60).toStdString());
        const CMachine m = ReadFrom(Tovi(c.children));
        EXPECT_EQ(std::make_tuple(m.fwMajor, m.fwMinor, m.fwRelease),
                  std::make_tuple(c.major, c.minor, c.release));
        EXPECT_EQ(m.fwSuffix, c.suffix);
        EXPECT_EQ(m.FirmwareText(), c.firmwareText);
    }
}

TEST(CMachine, ReadElementInterfacesAndPort)
{
    // The starting record holds interface values and port 2, so the first read can show which
    // fields an absent element keeps and which it resets.
    CMachine before(CIpAddress(), false);
    before.ip = {u"1.1.1.1"_s, u"2.2.2.2"_s};
    before.gateway = u"1.1.1.254"_s;
    before.dhcp = {u"no"_s, u"no"_s};
    before.port = 2;

    // Missing interface elements keep the fields; IF missing resets the port.
    CMachine m = ReadFrom(Tovi({}), before);
    EXPECT_EQ(m.ip, before.ip);
    EXPECT_EQ(m.gateway, before.gateway);
    EXPECT_EQ(m.port, 0);

    // A present interface element takes its children's texts, empty when missing.
    m = ReadFrom(Tovi(u"<IF1><IP>3.3.3.3</IP></IF1><IF2/>"_s), before);
    EXPECT_EQ(m.ip, (std::array<QString, 2>{u"3.3.3.3"_s, QString()}));
    EXPECT_TRUE(m.gateway.isEmpty() && m.dhcp[0].isEmpty() && m.dhcp[1].isEmpty());

    // IF takes leading digits after spaces, so " 1x" gives 1, while "x" and an empty text give 0.
    // An IP of exactly "Static" (the match is case-sensitive) is replaced by the KEY text only
    // when KEY is present and non-empty.
    const struct
    {
        const char16_t* children;
        int port;
        const char16_t* ip0;
    } cases[] = {
        {u"<IF>2</IF>", 2, u""},
        {u"<IF> 1x</IF>", 1, u""},
        {u"<IF>x</IF>", 0, u""},
        {u"<IF></IF>", 0, u""},
        {u"<IF1><IP>Static</IP></IF1><KEY>10.9.8.7</KEY>", 0, u"10.9.8.7"}, // a static address names its KEY
        {u"<IF1><IP>Static</IP></IF1><KEY></KEY>", 0, u"Static"},
        {u"<IF1><IP>Static</IP></IF1>", 0, u"Static"},
        {u"<IF1><IP>static</IP></IF1><KEY>10.9.8.7</KEY>", 0, u"static"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.children).toStdString());
        m = ReadFrom(Tovi(QString::fromUtf16(c.children)));
        EXPECT_EQ(m.port, c.port);
        EXPECT_EQ(m.ip[0], QString::fromUtf16(c.ip0));
    }
}

// Port 2 selects ip[1]. Ports -1, 0 and 1 all select ip[0], and port 3 gives an empty text.
TEST(CMachine, PortAddressText)
{
    CMachine m(CIpAddress(), false);
    m.ip = {u"10.0.0.1"_s, u"10.0.1.1"_s};
    const std::pair<int, const char16_t*> cases[] = {
        {-1, u"10.0.0.1"}, {0, u"10.0.0.1"}, {1, u"10.0.0.1"}, {2, u"10.0.1.1"}, {3, u""}};
    for (const auto& [port, text] : cases) {
        m.port = port;
        EXPECT_EQ(m.PortAddressText(), QString::fromUtf16(text)) << port;
    }
}

// Writes the record as a list file would hold it and reads the text back.
QString WriteText(const CMachine& m, CIpAddress key)
{
    // The document and its nodes share one text store. The key is passed separately from the
    // record and comes out as KEY.
    CGTextStore store;
    CGXml doc(store, u"MACHINES");
    CGXmlNode* element = doc.GetRoot()->AddChild(store, u"MACHINE", false);
    m.WriteElement(store, *element, key);
    CGTextStore out;
    {
        // The writer lives in its own block and is flushed before the text of out is taken.
        CGXmlWriter writer(out, false);
        doc.Write(writer);
        writer.Flush();
    }
    return out.GetText();
}

// A fresh record writes only SETUP, APPGUID, empty IF1 and IF2, and KEY. Empty and unknown fields
// and port 0 are left out. Lines end in CRLF, with one space of indent per level.
TEST(CMachine, WriteElementOfANeverAnsweredRecord)
{
    const CMachine m(CIpAddress::FromOctets(192, 168, 1, 20), true);
    const QString expected = u"<MACHINES>\r\n <MACHINE>\r\n  <SETUP>Base</SETUP>\r\n  <APPGUID>"_s +
                             m.appGuid +
                             u"</APPGUID>\r\n  <IF1></IF1>\r\n  <IF2></IF2>\r\n  <KEY>192.168.1.20</KEY>\r\n"
                             u" </MACHINE>\r\n</MACHINES>"_s;
    EXPECT_EQ(WriteText(m, m.address), expected);
}

TEST(CMachine, WriteElementReadElementRoundTrip)
{
    // The record is read from kFullReply, then given a board model and a setup with markup
    // characters, so the round trip also exercises escaping.
    CMachine source = ReadFrom(kFullReply, CMachine(CIpAddress(5), true));
    source.boardModel = CMachine::BoardK202;
    source.setup = u"Day <1> \"q\" 'a'"_s; // escaped on the way out
    const CIpAddress key = CIpAddress::FromOctets(10, 20, 30, 40);
    const QString text = WriteText(source, key);

    // The list text has MACHINES as its root, not the TOVI of a reply.
    auto doc = Parse(text, u"MACHINES");
    const CGXmlNode* element = doc->GetRoot()->GetFirstChild();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->FindChild(u"KEY")->GetText(), u"10.20.30.40");
    CMachine back(CIpAddress(5), true);
    back.ReadElement(*element);

    EXPECT_EQ(back.boardModel, CMachine::BoardNone); // no board model is written
    back.boardModel = source.boardModel;
    const auto fields = [](const CMachine& m) {
        return std::make_tuple(m.hostName, m.comment, m.config, m.setup, m.appVersion, m.appGuid, m.dhcp,
                               m.ip, m.netmask, m.gateway, m.port, m.fwMajor, m.fwMinor, m.fwRelease,
                               m.fwSuffix, m.ioFirmware, m.systemId);
    };
    // The comparison covers every field ReadElement fills. The streamed text shows in the failure
    // message.
    EXPECT_TRUE(fields(back) == fields(source)) << text.toStdString();

    // An unknown version is not written; port 0 is not written.
    source.fwMajor = -1;
    source.port = 0;
    const QString second = WriteText(source, key);
    EXPECT_FALSE(second.contains(u"<VERSION>"));
    EXPECT_FALSE(second.contains(u"<IF>"));
    // Reading into the same record that already holds values from the first read shows that a
    // missing VERSION resets all three numbers to -1 and empties the suffix, and a missing IF
    // resets the port to 0.
    auto doc2 = Parse(second, u"MACHINES");
    back.ReadElement(*doc2->GetRoot()->GetFirstChild());
    EXPECT_EQ(std::make_tuple(back.fwMajor, back.fwMinor, back.fwRelease, back.port),
              std::make_tuple(-1, -1, -1, 0));
    EXPECT_TRUE(back.fwSuffix.isEmpty());
}

// Each comparison adds 1 or 0, so the difference is -1, 0 or 1. The tests then rely only on the
// sign Compare returns.
int SignOf(int value)
{
    return (value > 0) - (value < 0);
}

// The cases pin down each column's order. Column 0 compares addresses unsigned, putting 9.x before
// 200.x. Column 1 compares host names by UTF-16 code units, so a surrogate pair sorts below
// U+FF5E. Column 3 compares versions numerically, with unread parts as 0. Column 4 compares setup
// only when the port is set. Column 5 puts unknown firmware first and weighs minor above release.
// Any column past 9 compares equal.
TEST(CMachine, ComparePerColumn)
{
    struct Case
    {
        int column;
        std::function<void(CMachine&)> a;
        std::function<void(CMachine&)> b;
        int sign;
        const char* what;
    };
    // set builds a case step from a pointer to a QString member, so string-field cases need no
    // lambda each.
    const auto set = [](QString CMachine::*field, QString value) {
        return [field, value](CMachine& m) { m.*field = value; };
    };
    const Case cases[] = {
        {0, [](CMachine& m) { m.address = CIpAddress::FromOctets(9, 0, 0, 1); },
         [](CMachine& m) { m.address = CIpAddress::FromOctets(200, 0, 0, 1); }, -1, "addresses unsigned"},
        {1, set(&CMachine::hostName, u"B"_s), set(&CMachine::hostName, u"a"_s), -1, "case-sensitive"},
        {1, set(&CMachine::hostName, u"ab"_s), set(&CMachine::hostName, u"a"_s), 1, "prefix first"},
        {1, set(&CMachine::hostName, u"\U0001F600"_s), set(&CMachine::hostName, u"\uFF5E"_s), -1,
         "UTF-16 code units, not code points"},
        {2, set(&CMachine::config, u"Alpha"_s), set(&CMachine::config, u"Beta"_s), -1, "config"},
        {3, set(&CMachine::appVersion, u"1v2r3"_s), set(&CMachine::appVersion, u"1v10r0"_s), -1, "numeric"},
        {3, set(&CMachine::appVersion, u"junk"_s), set(&CMachine::appVersion, u"0v0r1"_s), -1, "unread is 0"},
        {3, set(&CMachine::appVersion, u"2v0"_s), set(&CMachine::appVersion, u""_s), 0, "partly read is 0"},
        {4, [](CMachine& m) { m.setup = u"Z"_s; }, [](CMachine& m) { m.setup = u"A"_s; }, 0, "port 0: empty"},
        {4,
         [](CMachine& m) {
             m.setup = u"Z"_s;
             m.port = 1;
         },
         [](CMachine& m) { m.setup = u"A"_s; }, 1, "port set: setup"},
        {5, [](CMachine& m) { m.fwMajor = -1; }, [](CMachine& m) { m.fwMajor = m.fwMinor = m.fwRelease = 0; },
         -1, "unknown first"},
        {5,
         [](CMachine& m) {
             m.fwMajor = 5;
             m.fwMinor = 0;
             m.fwRelease = 9;
         },
         [](CMachine& m) {
             m.fwMajor = 5;
             m.fwMinor = 1;
             m.fwRelease = 0;
         },
         -1, "minor over release"},
        {6, set(&CMachine::ioFirmware, u"HW 1.0 SW 2.0"_s), set(&CMachine::ioFirmware, u"HW 1.0 SW 10.0"_s),
         -1, "numeric io"},
        {6, set(&CMachine::ioFirmware, u"HW 2.0"_s), set(&CMachine::ioFirmware, u"HW 0.0 SW 0.1"_s), -1,
         "unread io is 0"},
        {7, set(&CMachine::systemId, u"00:0A"_s), set(&CMachine::systemId, u"00:0a"_s), -1, "systemId"},
        {8, [](CMachine& m) { m.port = 2; }, [](CMachine& m) { m.port = 1; }, 1, "port"},
        {9, set(&CMachine::comment, u""_s), set(&CMachine::comment, u"x"_s), -1, "comment"},
        {10, set(&CMachine::comment, u""_s), set(&CMachine::comment, u"x"_s), 0, "unknown column"},
    };
    // Each case is checked in both orders and against itself, so Compare must flip its sign when
    // the arguments swap and give 0 for equal records.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMachine a(CIpAddress(), false), b(CIpAddress(), false);
        c.a(a);
        c.b(b);
        EXPECT_EQ(SignOf(CMachine::Compare(a, b, c.column)), c.sign);
        EXPECT_EQ(SignOf(CMachine::Compare(b, a, c.column)), -c.sign);
        EXPECT_EQ(CMachine::Compare(a, a, c.column), 0);
    }
}

} // namespace
