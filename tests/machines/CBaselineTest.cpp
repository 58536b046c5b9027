// Baselines: reading the file (and refusing one that does not read, with its line), the first rule that
// matches a machine, and what differs.

#include "machines/CBaseline.h"
#include "machines/CMachine.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// A fleet's baseline: presses on line 2 by board and application, two machines by system ID, a range of
// addresses exempted, and a catch-all firmware rule.
const QString kBaseline = uR"(<BASELINE>
 <RULE NAME="Test benches">
  <MATCH SYSTEMIDS="00:1B:5C:00:00:07, 00:1B:5C:00:00:08"/>
  <WANTS APPLICATION="Bench.zlk"/>
 </RULE>
 <RULE NAME="Presses">
  <MATCH>
   <BOARD>K202 k303</BOARD>
   <APPLICATION>Press</APPLICATION>
  </MATCH>
  <WANTS FIRMWARE="5v3r1-R" APPVERSION="2.0" DATASET="Line2"/>
 </RULE>
 <RULE NAME="Spares"><MATCH ADDRESSES="198.18.2.0/24 198.18.3.10-198.18.3.19"/></RULE>
 <RULE NAME="Everything else">
  <WANTS><FIRMWARE>5v3r1</FIRMWARE><IOFIRMWARE>HW 1.2  SW 3.4</IOFIRMWARE><APPLICATION>Press</APPLICATION>
   <APPVERSION>2.0</APPVERSION></WANTS>
 </RULE>
</BASELINE>
)"_s;

// Builds a machine that already has dataset Line2, I/O firmware "HW 1.2 SW 3.4" and host name
// press, so the cases differ only in address, board, application, version, firmware and system ID.
// The catch-all rule asks for "HW 1.2  SW 3.4" with two spaces, yet "next to the range" expects
// ok, so that run of spaces must not count as a difference.
CMachine Machine(const char16_t* address, int board, const char16_t* app, const char16_t* version,
                 const char16_t* firmware, const char16_t* systemId = u"00:1B:5C:00:00:01")
{
    CMachine machine(Ip(address), false);
    machine.boardModel = board;
    machine.config = QString::fromUtf16(app);
    machine.appVersion = QString::fromUtf16(version);
    machine.systemId = QString::fromUtf16(systemId);
    machine.setup = u"Line2"_s;
    machine.ioFirmware = u"HW 1.2 SW 3.4"_s;
    machine.hostName = u"press"_s;
    const QString text = QString::fromUtf16(firmware);
    // An empty firmware text leaves the four firmware fields as the constructor set them. The
    // "nothing installed" case expects that state to read as "firmware unknown".
    if (!text.isEmpty()) {
        // Splitting at every v, r or - turns "5v2r14-R" into 5, 2, 14 and "R". "5v3r1" gives only
        // three parts, so value(3) yields an empty suffix. Indexing parts[1] and parts[2] needs at
        // least three parts, which every non-empty firmware passed here has.
        const QStringList parts = text.split(QRegularExpression(u"[vr-]"_s));
        machine.fwMajor = parts[0].toInt();
        machine.fwMinor = parts[1].toInt();
        machine.fwRelease = parts[2].toInt();
        machine.fwSuffix = parts.value(3);
    }
    return machine;
}

} // namespace

// Checks rule order and matching against kBaseline, then the text, aspects and state that Check
// reports. An unnamed rule in a file of its own is checked last.
TEST(Baseline, FirstMatchingRuleSaysWhatDiffers)
{
    CBaseline baseline;
    QString error;
    // The first argument is only the name that prefixes error messages. Here it is never a path
    // that gets read.
    ASSERT_TRUE(baseline.Parse(u"plant.xml"_s, kBaseline, error)) << error.toStdString();
    ASSERT_EQ(baseline.Rules().size(), 4);
    EXPECT_EQ(baseline.Rules()[1].line, 6);

    struct Case
    {
        const char* name;
        CMachine machine;
        const char* rule;
        const char* text;
    };
    // Built directly rather than through Machine(), this machine carries no firmware, application
    // or answer. Check reports it as "not seen yet".
    CMachine unknown(Ip(u"198.18.1.50"), true);
    // Everything matches Presses except the dataset, which becomes Base while the rule wants
    // Line2.
    CMachine noDataset = Machine(u"198.18.1.6", CMachine::BoardK202, u"Press", u"2.0", u"5v3r1-R");
    noDataset.setup = u"Base"_s;
    const Case cases[] = {
        {"a press as wanted", Machine(u"198.18.1.1", CMachine::BoardK202, u"Press.zlk", u"2.0", u"5v3r1-R"),
         "Presses", "ok"},
        {"old firmware", Machine(u"198.18.1.2", CMachine::BoardK303, u"Press", u"2.0", u"5v2r14-R"),
         "Presses", "firmware 5v2r14-R, wants 5v3r1-R"},
        {"suffix of another build", Machine(u"198.18.1.2", CMachine::BoardK202, u"Press", u"2.0", u"5v3r1-B"),
         "Presses", "firmware 5v3r1-B, wants 5v3r1-R"},
        {"old application and firmware",
         Machine(u"198.18.1.3", CMachine::BoardK202, u"Press", u"1.9", u"5v2r14-R"), "Presses",
         "firmware 5v2r14-R, wants 5v3r1-R; app Press 1.9, wants 2.0"},
        {"another dataset", noDataset, "Presses", "dataset Base, wants Line2"},
        {"by system ID before the board",
         Machine(u"198.18.1.4", CMachine::BoardK202, u"Press", u"2.0", u"5v3r1-R", u"00:1B:5C:00:00:08"),
         "Test benches", "app Press, wants Bench"},
        {"a spare by range", Machine(u"198.18.3.15", CMachine::BoardNone, u"", u"", u""), "Spares", "ok"},
        {"a spare by network", Machine(u"198.18.2.200", CMachine::BoardNone, u"Old", u"0.1", u"1v0r0"),
         "Spares", "ok"},
        {"next to the range", Machine(u"198.18.3.20", CMachine::BoardNone, u"Press", u"2.0", u"5v3r1-X"),
         "Everything else", "ok"},
        {"a controller with another application",
         Machine(u"198.18.1.5", CMachine::BoardNone, u"Mixer", u"1.2", u"5v3r1-R"), "Everything else",
         "app Mixer 1.2, wants Press 2.0"},
        {"nothing installed, firmware unknown", Machine(u"198.18.1.7", CMachine::BoardRpi, u"", u"", u""),
         "Everything else", "firmware unknown, wants 5v3r1; app none, wants Press 2.0"},
        {"known by its address alone", unknown, nullptr, "not seen yet"},
    };
    for (const Case& c : cases) {
        const CBaselineRule* rule = baseline.RuleFor(c.machine);
        // A null rule skips the rule checks, so only the text is compared. Which rule RuleFor
        // returns for that machine is not asserted.
        if (c.rule) {
            // ASSERT_NE ends the test on null, so rule->name below is never read through a null
            // pointer.
            ASSERT_NE(rule, nullptr) << c.name;
            EXPECT_EQ(rule->name, QString::fromLatin1(c.rule)) << c.name;
        }
        EXPECT_EQ(baseline.Check(c.machine).Text(), QString::fromLatin1(c.text)) << c.name;
    }

    // BoardNone keeps this machine out of Presses, so the catch-all applies. Only its I/O firmware
    // differs from what that rule wants.
    CMachine io = Machine(u"198.18.1.8", CMachine::BoardNone, u"Press", u"2.0", u"5v3r1-R");
    io.ioFirmware = u"HW 1.2 SW 3.3"_s;
    const CCompliance result = baseline.Check(io);
    EXPECT_EQ(result.Text(), u"I/O firmware HW 1.2 SW 3.3, wants HW 1.2 SW 3.4"_s);
    // Differs is asked one aspect at a time. Here only IoFirmware is set, while Firmware stays
    // clear.
    EXPECT_TRUE(result.Differs(CCompliance::IoFirmware));
    EXPECT_FALSE(result.Differs(CCompliance::Firmware));
    EXPECT_EQ(result.StateText(), u"differs"_s);

    // Without a rule for it, a machine is said to have none.
    CBaseline presses;
    // The RULE has no NAME attribute, and its MATCH names only an application.
    ASSERT_TRUE(
        presses.Parse(u"presses.xml"_s,
                      uR"(<BASELINE><RULE><MATCH APPLICATION="Press"/><WANTS APPVERSION="2.0"/></RULE>)"
                      u"</BASELINE>"_s,
                      error))
        << error.toStdString();
    // An unnamed rule is named from its position, counting from 1.
    EXPECT_EQ(presses.Rules()[0].name, u"rule 1"_s);
    // Mixer does not match APPLICATION Press, and the file holds no other rule. The result is "no
    // rule" for both the text and the state.
    const CCompliance none = presses.Check(Machine(u"198.18.1.9", 0, u"Mixer", u"1.0", u"5v3r1-R"));
    EXPECT_EQ(none.Text(), u"no rule"_s);
    EXPECT_EQ(none.StateText(), u"no rule"_s);
}

// A machine that answered but told neither its firmware nor its application is not "not seen yet": what its
// rule wants is unknown on it, and it differs. Without a rule it still differs from nothing.
TEST(Baseline, AMachineThatAnsweredWithoutFirmwareOrApplicationDiffers)
{
    // Each rule matches a /24 of its own. The cases pick one by address, and a ninth network
    // matches none.
    CBaseline baseline;
    QString error;
    ASSERT_TRUE(baseline.Parse(u"plant.xml"_s, uR"(<BASELINE>
 <RULE NAME="Spares"><MATCH ADDRESSES="198.18.2.0/24"/></RULE>
 <RULE NAME="Firmware"><MATCH ADDRESSES="198.18.1.0/24"/><WANTS FIRMWARE="5v3r1-R"/></RULE>
 <RULE NAME="Application"><MATCH ADDRESSES="198.18.3.0/24"/><WANTS APPLICATION="Press" APPVERSION="2.0"/></RULE>
 <RULE NAME="Version"><MATCH ADDRESSES="198.18.4.0/24"/><WANTS APPVERSION="2.0"/></RULE>
</BASELINE>)"_s,
                               error))
        << error.toStdString();

    const struct
    {
        const char16_t* address;
        bool answered;
        CCompliance::State state;
        const char* text;
        // The aspects expected to differ, 0 when none does.
        unsigned differing;
    } cases[] = {
        {u"198.18.1.1", true, CCompliance::State::Differs, "firmware unknown, wants 5v3r1-R",
         CCompliance::Firmware},
        {u"198.18.3.1", true, CCompliance::State::Differs, "app none, wants Press 2.0",
         CCompliance::Application},
        {u"198.18.4.1", true, CCompliance::State::Differs, "app unknown, wants 2.0",
         CCompliance::Application},
        {u"198.18.2.1", true, CCompliance::State::Ok, "ok", 0},                 // the rule wants nothing
        {u"198.18.9.1", true, CCompliance::State::NoRule, "no rule", 0},        // no rule matches
        {u"198.18.1.2", false, CCompliance::State::Unknown, "not seen yet", 0}, // has not answered
    };
    for (const auto& c : cases) {
        // The machine carries only an address. For the answered cases the answer state alone is
        // set, so firmware and application stay unknown.
        CMachine machine(Ip(c.address), true);
        if (c.answered)
            machine.answerState = CMachine::AnswerAnswered;
        SCOPED_TRACE(QString::fromUtf16(c.address).toStdString() + (c.answered ? " answered" : " silent"));
        const CCompliance compliance = baseline.Check(machine);
        EXPECT_EQ(compliance.state, c.state);
        EXPECT_EQ(compliance.Text(), QString::fromLatin1(c.text));
        EXPECT_EQ(compliance.differing, c.differing);
        // AlreadyMeets holds in none of these cases, not even for Ok or NoRule. A rule without
        // FIRMWARE never counts as met, and a machine without firmware never meets one.
        EXPECT_FALSE(baseline.AlreadyMeets(machine, CCompliance::Firmware));
    }
}

TEST(Baseline, AFileThatDoesNotReadIsRefusedWithItsLine)
{
    struct Case
    {
        const char16_t* text;
        const char* error;
    };
    const Case cases[] = {
        {u"<BASELINE>\n <RULE>\n  <WANTS FIRMWARE=\"5.3.1\"/>\n </RULE>\n</BASELINE>",
         "b.xml: line 3: FIRMWARE 5.3.1 is not a version such as 5v3r1-R or 5v3r1"},
        {u"<BASELINE>\n <RULE>\n  <MATCH>\n   <BOARD>K999</BOARD>\n  </MATCH>\n </RULE>\n</BASELINE>",
         "b.xml: line 4: BOARD K999 is not K101, K202, K303, RPI or CONTROLLER"},
        {u"<BASELINE><RULE>\n<MATCH ADDRESSES=\"198.18.1.300\"/></RULE></BASELINE>",
         "b.xml: line 2: 198.18.1.300 is not an address, a range first-last or address/bits"},
        {u"<BASELINE><RULE><MATCH ADDRESSES=\"198.18.1.9-198.18.1.1\"/></RULE></BASELINE>",
         "b.xml: line 1: 198.18.1.9-198.18.1.1 is not an address"},
        {u"<BASELINE>\n<RULE><WANTS><COLOUR>red</COLOUR></WANTS></RULE></BASELINE>",
         "b.xml: line 2: WANTS takes FIRMWARE, IOFIRMWARE, APPLICATION, APPVERSION and DATASET, not COLOUR"},
        {u"<BASELINE>\n<RULE>\n<MATCH SYSTEMIDS=\"\"/></RULE></BASELINE>",
         "b.xml: line 3: SYSTEMIDS is empty"},
        {u"<BASELINE><RULE><MATCH/><MATCH/></RULE></BASELINE>", "b.xml: line 1: a rule has one MATCH"},
        {u"<BASELINE>\n\n<MACHINE/></BASELINE>", "b.xml: line 3: BASELINE holds RULE elements, not MACHINE"},
        {u"<BASELINE></BASELINE>", "b.xml: the baseline has no RULE"},
        {u"<BASELINE>\n<RULE>\n</BASELINE>", "b.xml: line 3: No match for element RULE"},
        {u"<BASELINE>\n<RULE>\n", "b.xml: line 3: Can't load element RULE"},
        {u"RULE FIRMWARE=5v3r1", "b.xml: line 1: not XML"},
        {u"", "b.xml: the file is empty"},
    };
    for (const Case& c : cases) {
        CBaseline baseline;
        QString error;
        // Each case first loads kBaseline into the same object. The count check below then shows
        // that a refused Parse keeps the four rules it already held.
        ASSERT_TRUE(baseline.Parse(u"kept.xml"_s, kBaseline, error));
        EXPECT_FALSE(baseline.Parse(u"b.xml"_s, QString::fromUtf16(c.text), error)) << c.error;
        // startsWith leaves room for anything the message may add after the expected part.
        EXPECT_TRUE(error.startsWith(QString::fromLatin1(c.error))) << error.toStdString();
        EXPECT_EQ(baseline.Rules().size(), 4) << "a refused file changes nothing";
    }

    QTemporaryDir dir;
    CBaseline baseline;
    QString error;
    const QString missing = dir.filePath(u"missing.xml"_s);
    // Load reads from disk. The message for a file that cannot be read starts with the path given.
    EXPECT_FALSE(baseline.Load(missing, error));
    EXPECT_TRUE(error.startsWith(u"cannot read the baseline "_s + missing)) << error.toStdString();
    const QString wrongRoot = dir.filePath(u"machines.xml"_s);
    WriteAll(wrongRoot, "<MACHINES>\r\n <MACHINE><KEY>198.18.1.1</KEY></MACHINE>\r\n</MACHINES>");
    EXPECT_FALSE(baseline.Load(wrongRoot, error));
    EXPECT_TRUE(error.startsWith(wrongRoot + u": line 1"_s)) << error.toStdString();
    const QString good = dir.filePath(u"plant.xml"_s);
    WriteAll(good, kBaseline.toUtf8());
    ASSERT_TRUE(baseline.Load(good, error)) << error.toStdString();
    // Path gives the file of the last successful Load.
    EXPECT_EQ(baseline.Path(), good);
}

// What --skip-current --baseline skips: a machine that runs what its rule wants of the part a command sends.
TEST(Baseline, AMachineMeetsItsRuleOnlyInThePartsTheRuleStates)
{
    // AlreadyMeets asks about one aspect only, and only the first matching rule counts. An aspect
    // that rule does not state is never met, even when a later rule, such as the catch-all's
    // IOFIRMWARE, states it.
    CBaseline baseline;
    QString error;
    ASSERT_TRUE(baseline.Parse(u"plant.xml"_s, kBaseline, error)) << error.toStdString();
    const CMachine current = Machine(u"198.18.1.1", CMachine::BoardK202, u"Press", u"2.0", u"5v3r1-R");
    const CMachine oldApp = Machine(u"198.18.1.2", CMachine::BoardK202, u"Press", u"1.9", u"5v3r1-R");
    const CMachine spare = Machine(u"198.18.3.15", CMachine::BoardNone, u"", u"", u"");
    const CMachine bench =
        Machine(u"198.18.1.4", CMachine::BoardK202, u"Bench", u"1.0", u"5v3r1-R", u"00:1B:5C:00:00:07");
    const CMachine unknown(Ip(u"198.18.1.1"), true);
    struct Case
    {
        const char* name;
        // A reference is enough here because every machine it names is a local above that outlives
        // the cases array.
        const CMachine& machine;
        CCompliance::Aspect aspect;
        bool meets;
    };
    const Case cases[] = {
        {"firmware as wanted", current, CCompliance::Firmware, true},
        {"application as wanted", current, CCompliance::Application, true},
        {"the rule says nothing of the I/O firmware", current, CCompliance::IoFirmware, false},
        {"firmware as wanted, application not", oldApp, CCompliance::Firmware, true},
        {"application not as wanted", oldApp, CCompliance::Application, false},
        {"a rule that wants nothing", spare, CCompliance::Firmware, false},
        {"a rule of applications only", bench, CCompliance::Firmware, false},
        {"the application its rule wants", bench, CCompliance::Application, true},
        {"nothing known of the machine", unknown, CCompliance::Firmware, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(baseline.AlreadyMeets(c.machine, c.aspect), c.meets) << c.name;
}
