/*
 * Tests CAppComparison by writing two application files and comparing what CAppReading reads back
 * from them. Side A is always Base(). Each parameterised Case edits a copy of Base() for side B
 * and lists, in the order Compare emits them, the differences it must find: group, kind, key,
 * before and after values, pin name and dataset. The remaining tests cover input that cannot be
 * compared, which is reported as trouble; options that narrow the comparison by group and dataset;
 * and the text and JSON that CDiffReport renders from a result.
 */
#include "compare/CAppComparison.h"
#include "compare/CAppReading.h"
#include "compare/CDiffReport.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

#include "TestHelpers.h"
#include "TestPrinters.h"
#include "apps/AppFileWriter.h"

namespace {

// Both sides carry the same application id, so no difference can come from the id.
const QString kId = u"PressApp-0001"_qs;

// The sections of an application, by name, in the order they are written.
using Sections = std::vector<std::pair<QString, QByteArray>>;

Sections Base()
{
    return {
        {u"info"_qs,
         "<INFO><NAME>Press</NAME><APPVERSION>1.2</APPVERSION><DATETIME>2026-01-05 08:00</DATETIME>"
         "<VZELKOR>4.2</VZELKOR></INFO>"},
        {u"setup"_qs,
         "<SETUPS><SYSTEM><USERS><USER NAME=\"op\" LEVEL=\"1\"/><USER NAME=\"eng\" LEVEL=\"3\"/>"
         "</USERS><DATETIME><NTP>pool</NTP></DATETIME></SYSTEM>"
         "<SETUP><NAME>Day</NAME><INPUTS><ENTRY ID=\"1\" VALUE=\"10\"/><ENTRY ID=\"2\" VALUE=\"1.0\"/>"
         "<ENTRY ID=\"3\" AI=\"2\" VALUE=\"7\"/></INPUTS></SETUP>"
         "<SETUP><NAME>Night</NAME><INPUTS><ENTRY ID=\"1\" VALUE=\"5\"/></INPUTS></SETUP></SETUPS>"},
        {u"app"_qs, "<KVBv1><VERSION>4.0</VERSION><CONTAINER><NAME>Root</NAME>"
                    "<CONTAINER><NAME>Line1</NAME><CODEBLOCK><NAME>Motor</NAME><INPUTS>"
                    "<VARIABLE><NAME>Speed</NAME><ID>1</ID></VARIABLE>"
                    "<VARIABLE><NAME>Ramp</NAME><ID>2</ID></VARIABLE></INPUTS></CODEBLOCK></CONTAINER>"
                    "<CODEBLOCK><NAME>Press</NAME><INPUTS><VARIABLE><NAME>Force</NAME><ID>3</ID><UNITS>"
                    "<VALUE>kN</VALUE></UNITS></VARIABLE></INPUTS></CODEBLOCK></CONTAINER></KVBv1>"},
        {u"notes"_qs, "first notes"},
    };
}

// QByteArray::replace changes every occurrence in the first section with that name. ASSERT_TRUE in
// a void helper returns only from Replace, but the failure is still recorded, so a case whose edit
// misses cannot pass as "no difference".
void Replace(Sections& sections, const char* name, const char* from, const char* to)
{
    for (auto& [section, text] : sections) {
        if (section == QLatin1String(name)) {
            ASSERT_TRUE(text.contains(from)) << name << ": " << from;
            text.replace(from, to);
            return;
        }
    }
    // Reached only when no section has the name.
    FAIL() << "no section " << name;
}

// One difference a case expects. name and dataset default to empty for groups that have neither.
struct Expected
{
    DiffGroup group;
    DiffKind kind;
    const char* key;
    const char* before;
    const char* after;
    const char* name = "";
    const char* dataset = "";
};

// "*": any text but an empty one (a digest, a parser's message).
void ExpectValue(const QString& actual, const char* expected)
{
    if (std::string_view(expected) == "*")
        EXPECT_FALSE(actual.isEmpty());
    else
        EXPECT_EQ(actual, QString::fromUtf8(expected));
}

struct Case
{
    const char* title;
    std::function<void(Sections&)> edit; // what B has that A has not
    std::vector<Expected> expected;
};

// Lets gtest print a case by its title in failure messages.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.title;
}

class CAppComparisonTest : public ::testing::Test
{
protected:
    // Writes the sections as parts in the given order, all under kId, and returns the file's path.
    QString Write(const char* name, const Sections& sections)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        std::vector<AppFileWriter::Part> parts;
        for (const auto& [section, text] : sections)
            parts.push_back({section, text});
        AppFileWriter::Write(path, kId, parts);
        return path;
    }

    // Side A must read. Side B's read result is ignored, so a B that does not read is still passed
    // to Compare, which must report it.
    CAppComparison::Result Compare(const Sections& b, const CCompareOptions& options = {})
    {
        CAppReading readA, readB;
        EXPECT_TRUE(readA.Read(Write("a.zlk", Base())));
        readB.Read(Write("b.zlk", b));
        return CAppComparison::Compare(readA, readB, options);
    }

    QTemporaryDir dir;
};

class CAppComparisonPairs : public CAppComparisonTest, public ::testing::WithParamInterface<Case>
{
};

// Differences are checked by position, so each case lists its expectations in emission order. On a
// count mismatch the full text report is printed to show what was found.
TEST_P(CAppComparisonPairs, FindEachKindOfDifferenceAlone)
{
    Sections b = Base();
    if (GetParam().edit)
        GetParam().edit(b);
    const CAppComparison::Result result = Compare(b);
    const std::vector<Expected>& expected = GetParam().expected;
    ASSERT_EQ(result.differences.size(), expected.size())
        << CDiffReport::Text(result, u"a"_qs, u"b"_qs).toStdString();
    for (size_t i = 0; i < expected.size(); ++i) {
        const CAppDifference& d = result.differences[i];
        SCOPED_TRACE(CDiffReport::DifferenceText(d).toStdString());
        EXPECT_EQ(d.group, expected[i].group);
        EXPECT_EQ(d.kind, expected[i].kind);
        EXPECT_EQ(d.key, QString::fromUtf8(expected[i].key));
        ExpectValue(d.before, expected[i].before);
        ExpectValue(d.after, expected[i].after);
        EXPECT_EQ(d.name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(d.dataset, QString::fromUtf8(expected[i].dataset));
    }
    // The trouble flag must be set exactly when some expected difference is of kind Trouble.
    EXPECT_EQ(result.trouble, std::any_of(expected.begin(), expected.end(),
                                          [](const Expected& e) { return e.kind == DiffKind::Trouble; }));
}

using G = DiffGroup;
using K = DiffKind;

const Case kCases[] = {
    {"none: the same sections written again", nullptr, {}},
    {"none: a number written differently, an element written as an attribute",
     [](Sections& s) {
         Replace(s, "setup", "ID=\"2\" VALUE=\"1.0\"", "ID=\"2\" VALUE=\"1\"");
         Replace(s, "setup", "<USER NAME=\"op\" LEVEL=\"1\"/>",
                 "<USER><NAME>op</NAME><LEVEL>1</LEVEL></USER>");
     },
     {}},
    {"INFO field changed",
     [](Sections& s) { Replace(s, "info", "1.2", "1.3"); },
     {{G::Info, K::Changed, "APPVERSION", "1.2", "1.3"}}},
    {"INFO field added",
     [](Sections& s) { Replace(s, "info", "</INFO>", "<COMMENT>night shift</COMMENT></INFO>"); },
     {{G::Info, K::Added, "COMMENT", "", "night shift"}}},
    {"section added",
     [](Sections& s) {
         s.push_back({u"menus"_qs, "m"});
     },
     {{G::Sections, K::Added, "menus", "", "m"}}},
    {"section removed",
     [](Sections& s) { s.pop_back(); },
     {{G::Sections, K::Removed, "notes", "first notes", ""}}},
    {"section changed",
     [](Sections& s) { Replace(s, "notes", "first", "second"); },
     {{G::Sections, K::Changed, "notes", "first notes", "second notes"}}},
    {"app version changed",
     [](Sections& s) { Replace(s, "app", "<VERSION>4.0</VERSION>", "<VERSION>4.1</VERSION>"); },
     {{G::Info, K::Changed, "app VERSION", "4.0", "4.1"}}},
    {"app changed beside its block tree",
     [](Sections& s) { Replace(s, "app", "</KVBv1>", "<MENU><ITEM>Start</ITEM></MENU></KVBv1>"); },
     {{G::Sections, K::Changed, "app", "*", "*", "beside the block tree"}}},
    {"setup value changed",
     [](Sections& s) { Replace(s, "setup", "VALUE=\"10\"", "VALUE=\"12.5\""); },
     {{G::Setups, K::Changed, "1", "10", "12.5", "Main.Line1.Motor.Speed", "Day"}}},
    {"setup entry added with an array index",
     [](Sections& s) {
         Replace(s, "setup", "VALUE=\"5\"/>", "VALUE=\"5\"/><ENTRY ID=\"3\" AI=\"2\" VALUE=\"8\"/>");
     },
     {{G::Setups, K::Added, "3[2]", "", "8", "Main.Press.Force", "Night"}}},
    {"setup entry removed",
     [](Sections& s) { Replace(s, "setup", "<ENTRY ID=\"3\" AI=\"2\" VALUE=\"7\"/>", ""); },
     {{G::Setups, K::Removed, "3[2]", "7", "", "Main.Press.Force", "Day"}}},
    {"dataset added",
     [](Sections& s) {
         Replace(s, "setup", "</SETUPS>", "<SETUP><NAME>Eve</NAME><INPUTS/></SETUP></SETUPS>");
     },
     {{G::Setups, K::Added, "Eve", "", "dataset of 0 entries", "", "Eve"}}},
    {"SYSTEM value changed",
     [](Sections& s) { Replace(s, "setup", "LEVEL=\"3\"", "LEVEL=\"4\""); },
     {{G::System, K::Changed, "USERS/USER[2]/LEVEL", "3", "4"}}},
    {"SYSTEM element added",
     [](Sections& s) { Replace(s, "setup", "<NTP>pool</NTP>", "<NTP>pool</NTP><DST>1</DST>"); },
     {{G::System, K::Added, "DATETIME/DST", "", "1"}}},
    {"SYSTEM element removed",
     [](Sections& s) { Replace(s, "setup", "<USER NAME=\"eng\" LEVEL=\"3\"/>", ""); },
     {{G::System, K::Removed, "USERS/USER[2]", "NAME=eng, LEVEL=3", ""}}},
    {"pin added",
     [](Sections& s) {
         Replace(s, "app", "</VARIABLE></INPUTS></CODEBLOCK></CONTAINER>",
                 "</VARIABLE><VARIABLE><NAME>Stroke</NAME><ID>4</ID></VARIABLE></INPUTS></CODEBLOCK></"
                 "CONTAINER>");
     },
     {{G::Pins, K::Added, "4", "", "Main.Line1.Motor.Stroke", "Main.Line1.Motor.Stroke"}}},
    {"pin's units changed",
     [](Sections& s) { Replace(s, "app", "kN", "N"); },
     {{G::Pins, K::Changed, "3", "Main.Press.Force (units kN)", "Main.Press.Force (units N)",
       "Main.Press.Force"}}},
    {"pin renamed",
     [](Sections& s) { Replace(s, "app", "<NAME>Speed</NAME>", "<NAME>Velocity</NAME>"); },
     {{G::Pins, K::Changed, "1", "Main.Line1.Motor.Speed", "Main.Line1.Motor.Velocity",
       "Main.Line1.Motor.Velocity"}}},
    {"pin moved to another block",
     [](Sections& s) {
         Replace(s, "app", "<VARIABLE><NAME>Ramp</NAME><ID>2</ID></VARIABLE>", "");
         Replace(s, "app", "<INPUTS><VARIABLE><NAME>Force</NAME>",
                 "<INPUTS><VARIABLE><NAME>Ramp</NAME><ID>2</ID></VARIABLE><VARIABLE><NAME>Force</NAME>");
     },
     {{G::Pins, K::Changed, "2", "Main.Line1.Motor.Ramp", "Main.Press.Ramp", "Main.Press.Ramp"}}},
    {"pin and its entry removed: the older file names it",
     [](Sections& s) {
         Replace(s, "app", "<VARIABLE><NAME>Ramp</NAME><ID>2</ID></VARIABLE>", "");
         Replace(s, "setup", "<ENTRY ID=\"2\" VALUE=\"1.0\"/>", "");
     },
     {{G::Setups, K::Removed, "2", "1", "", "Main.Line1.Motor.Ramp", "Day"},
      {G::Pins, K::Removed, "2", "Main.Line1.Motor.Ramp", "", "Main.Line1.Motor.Ramp"}}},
    {"setup document that does not read: trouble, not no difference",
     [](Sections& s) { Replace(s, "setup", "</SETUPS>", ""); },
     {{G::Setups, K::Trouble, "setup", "", "*"}, {G::System, K::Trouble, "setup", "", "does not read"}}},
};

// Tests are named by index, because titles hold spaces and punctuation gtest does not accept in
// names.
INSTANTIATE_TEST_SUITE_P(Written, CAppComparisonPairs, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "case" + std::to_string(info.index);
                         });

// A file that does not open, a section that does not decode: reported, never "no difference".
TEST_F(CAppComparisonTest, ReportsWhatCannotBeCompared)
{
    CAppReading good, garbage;
    ASSERT_TRUE(good.Read(Write("a.zlk", Base())));
    const QString junk = dir.filePath(u"junk.zlk"_qs);
    WriteAll(junk, "not an application");
    EXPECT_FALSE(garbage.Read(junk));
    CAppComparison::Result result = CAppComparison::Compare(good, garbage);
    ASSERT_EQ(result.differences.size(), 1u);
    EXPECT_EQ(result.differences[0].kind, DiffKind::Trouble);
    EXPECT_TRUE(result.differences[0].after.startsWith(u"does not open"));
    EXPECT_TRUE(result.trouble);
    EXPECT_FALSE(result.Same());

    // A "setup" section whose packed stream declares a length it does not unpack to.
    Sections b = Base();
    const QByteArray broken("\x12\x55\xFE\xCA\x00\x10\x00\x00junk", 12);
    std::vector<AppFileWriter::Part> parts;
    for (const auto& [section, text] : b)
        parts.push_back({section, section == u"setup" ? broken : text, section != u"setup"});
    const QString path = dir.filePath(u"broken.zlk"_qs);
    AppFileWriter::Write(path, kId, parts);
    CAppReading readBroken;
    // The file itself still opens. Only decoding the setup section fails, and that surfaces during
    // the comparison.
    ASSERT_TRUE(readBroken.Read(path));
    result = CAppComparison::Compare(good, readBroken);
    ASSERT_EQ(result.differences.size(), 2u) << CDiffReport::Text(result, u"a"_qs, u"b"_qs).toStdString();
    EXPECT_EQ(result.differences[0].group, DiffGroup::Setups);
    EXPECT_EQ(result.differences[0].after, u"does not decode"_qs);
    EXPECT_EQ(result.differences[1].group, DiffGroup::System);
    EXPECT_TRUE(result.trouble);
    // Comparing the sections alone still says so.
    CCompareOptions sectionsOnly;
    sectionsOnly.Only(DiffGroup::Sections);
    result = CAppComparison::Compare(good, readBroken, sectionsOnly);
    ASSERT_EQ(result.differences.size(), 1u);
    EXPECT_EQ(result.differences[0].key, u"setup"_qs);
    EXPECT_EQ(result.differences[0].kind, DiffKind::Trouble);
}

// Setups only, Night only: the INFO change and the Day change are both dropped, leaving Night's
// entry 1 going from 5 to 6.
TEST_F(CAppComparisonTest, DatasetAndGroupOptionsNarrowTheComparison)
{
    Sections b = Base();
    Replace(b, "info", "1.2", "1.3");
    Replace(b, "setup", "VALUE=\"10\"", "VALUE=\"11\"");
    Replace(b, "setup", "VALUE=\"5\"", "VALUE=\"6\"");
    CCompareOptions options;
    options.Only(DiffGroup::Setups);
    options.dataset = u"Night"_qs;
    CAppComparison::Result result = Compare(b, options);
    ASSERT_EQ(result.differences.size(), 1u);
    EXPECT_EQ(result.differences[0].dataset, u"Night"_qs);
    EXPECT_EQ(result.differences[0].after, u"6"_qs);

    options.dataset = u"Weekend"_qs; // in neither: trouble, not "the same"
    result = Compare(b, options);
    ASSERT_EQ(result.differences.size(), 1u);
    EXPECT_EQ(result.differences[0].kind, DiffKind::Trouble);
}

// The text output has the A/B header, then groups in the order INFO, Setups per dataset, SYSTEM,
// Pins, each headed by its count. Lines carry "~" for changed and "-" for removed. The setup line
// uses B's pin name, Velocity, because the pin is renamed in B. A closing line gives the total and
// the count for each group.
TEST_F(CAppComparisonTest, TextGroupsOneLinePerDifferenceWithSigns)
{
    Sections b = Base();
    Replace(b, "info", "1.2", "1.3");
    Replace(b, "setup", "VALUE=\"10\"", "VALUE=\"12\"");
    Replace(b, "setup", "<ENTRY ID=\"3\" AI=\"2\" VALUE=\"7\"/>", "");
    Replace(b, "setup", "LEVEL=\"3\"", "LEVEL=\"4\"");
    Replace(b, "app", "<NAME>Speed</NAME>", "<NAME>Velocity</NAME>");
    const CAppComparison::Result result = Compare(b);
    EXPECT_EQ(CDiffReport::Text(result, u"old.zlk"_qs, u"new.zlk"_qs),
              u"A: old.zlk\n"
              u"B: new.zlk\n"
              u"INFO (1)\n"
              u"  ~ APPVERSION: 1.2 -> 1.3\n"
              u"Setups: Day (2)\n"
              u"  ~ 1 Main.Line1.Motor.Velocity: 10 -> 12\n"
              u"  - 3[2] Main.Press.Force: 7\n"
              u"SYSTEM (1)\n"
              u"  ~ USERS/USER[2]/LEVEL: 3 -> 4\n"
              u"Pins (1)\n"
              u"  ~ 1: Main.Line1.Motor.Speed -> Main.Line1.Motor.Velocity\n"
              u"5 differences: INFO 1, Setups 2, SYSTEM 1, Pins 1.\n"_qs);
    // The JSON lists differences in the same order as the text, so index 1 is Day's entry 1. Its
    // "pin" is the entry ID as a number and "b" is side B's value.
    const QJsonObject json = CDiffReport::Json(result, u"old.zlk"_qs, u"new.zlk"_qs);
    EXPECT_FALSE(json[u"same"_qs].toBool());
    EXPECT_EQ(json[u"counts"_qs][u"setups"_qs].toInt(), 2);
    const QJsonObject entry = json[u"differences"_qs].toArray()[1].toObject();
    EXPECT_EQ(entry[u"pin"_qs].toInt(), 1);
    EXPECT_EQ(entry[u"dataset"_qs].toString(), u"Day"_qs);
    EXPECT_EQ(entry[u"b"_qs].toString(), u"12"_qs);
}

} // namespace
