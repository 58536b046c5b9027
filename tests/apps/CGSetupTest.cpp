/*
 * Tests setup documents. A setup list loads up to sixteen uniquely named SETUP elements. Each
 * setup keeps a map of values keyed by ID and index, loaded from ENTRY elements and written back
 * in key order, and it can merge another setup's values into its own. Number text is read with
 * strtod rules in the C locale and written with fifteen significant digits, except where that text
 * would not read back. The round-trip tests write a setup in the compact form, read it, and write
 * it again, to show that both the values and the text stay fixed.
 */
#include "apps/CGSetupList.h"
#include "base/CGTextStore.h"
#include "base/CGXml.h"
#include "base/CGXmlWriter.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "TestPrinters.h"

namespace {

// Parses text into doc and returns its root. A parse failure is reported as a test failure
// carrying the parser's message.
CGXmlNode* Parse(CGXml& doc, const QString& text)
{
    QString error;
    EXPECT_EQ(doc.ParseText(u"SETUPS", text, error, 256), XmlOk) << error.toStdString();
    return doc.GetRoot();
}

// Returns the XML a setup writes for its own content, NAME and INPUTS, without any enclosing
// element.
QString Written(const CGSetup& setup)
{
    CGTextStore store;
    {
        CGXmlWriter writer(store, true);
        setup.Write(writer);
    }
    return store.GetText();
}

// The setup written into a setup document in the compact form the install writes.
QString CompactSetupText(const CGSetup& setup)
{
    CGTextStore store;
    {
        CGXmlWriter writer(store, true);
        writer.StartElement(u"SETUPS");
        writer.EndStartTag(false);
        writer.StartElement(u"SETUP");
        writer.EndStartTag(false);
        setup.Write(writer);
        writer.EndAll();
        EXPECT_TRUE(writer.Compact(u"SETUPS"));
    }
    return store.GetText();
}

} // namespace

TEST(CGSetupList, KeepsTheFirstSixteenUniqueNames)
{
    // Puts SYSTEM before the setups and repeats S0. With S1 to S19 that makes 21 SETUP elements,
    // of which only the first 16 distinct names are kept.
    QString text =
        u"<SETUPS><SYSTEM><FTP/></SYSTEM><SETUP><NAME>S0</NAME></SETUP><SETUP><NAME>S0</NAME></SETUP>"_qs;
    for (int i = 1; i < 20; ++i)
        text += u"<SETUP NAME=\"S%1\"/>"_qs.arg(i);
    text += u"</SETUPS>"_qs;
    CGXml doc;
    CGSetupList list;
    EXPECT_EQ(list.Load(Parse(doc, text)), 16);
    EXPECT_EQ(list.At(0)->Name(), u"S0"_qs);
    EXPECT_EQ(list.At(1)->Name(), u"S1"_qs) << "the second S0 is not added and does not count";
    EXPECT_EQ(list.At(15)->Name(), u"S15"_qs);
    EXPECT_TRUE(list.Find(u"S15"));
    // Names are found case-sensitively.
    EXPECT_FALSE(list.Find(u"s15"));
    EXPECT_FALSE(list.Find(u"S16"));

    EXPECT_EQ(list.LoadOne(Parse(doc, u"<SETUP><INPUTS/></SETUP>"_qs)), 1);
    // A SETUP without a name gets the name DataSet1, so a second setup of that name cannot be
    // added.
    EXPECT_EQ(list.At(0)->Name(), u"DataSet1"_qs);
    EXPECT_FALSE(list.Add(std::make_unique<CGSetup>(u"DataSet1"_qs)));
}

TEST(CGSetup, EntryRules)
{
    // Each case loads one entry and checks whether it is kept, and with what key and value. ID and
    // VALUE are required. A non-numeric ID reads as 0, and IDs above 2^31 keep their full unsigned
    // value. A DB attribute must contain a colon, an empty AI means index 0, and VALUE is read up
    // to the first character that cannot continue a number.
    const struct
    {
        const char* what;
        const char16_t* entry;
        bool kept;
        uint32_t id;
        int32_t index;
        double value;
    } cases[] = {
        {"element form", u"<ENTRY><ID>5</ID><AI>2</AI><VALUE>1.5</VALUE></ENTRY>", true, 5, 2, 1.5},
        {"attribute form", u"<ENTRY ID=\"5\" AI=\"2\" VALUE=\"1.5\"/>", true, 5, 2, 1.5},
        {"no ID", u"<ENTRY AI=\"2\" VALUE=\"1.5\"/>", false, 0, 0, 0},
        {"ID not a number", u"<ENTRY ID=\"x\" VALUE=\"3\"/>", true, 0, 0, 3},
        {"ID above 2^31", u"<ENTRY ID=\"4000000000\" VALUE=\"3\"/>", true, 4000000000u, 0, 3},
        {"DB with colon", u"<ENTRY ID=\"5\" DB=\"1:2\" VALUE=\"3\"/>", true, 5, 0, 3},
        {"DB without colon", u"<ENTRY ID=\"5\" DB=\"5\" VALUE=\"3\"/>", false, 0, 0, 0},
        {"no VALUE", u"<ENTRY ID=\"5\"/>", false, 0, 0, 0},
        {"empty VALUE", u"<ENTRY ID=\"5\" VALUE=\"\"/>", true, 5, 0, 0},
        {"empty AI", u"<ENTRY ID=\"5\" AI=\"\" VALUE=\"2\"/>", true, 5, 0, 2},
        {"negative AI", u"<ENTRY ID=\"5\" AI=\"-3\" VALUE=\"2\"/>", true, 5, -3, 2},
        {"VALUE with exponent and tail", u"<ENTRY ID=\"5\" VALUE=\" -1e3kg\"/>", true, 5, 0, -1000},
    };
    for (const auto& c : cases) {
        CGXml doc;
        CGSetup setup;
        setup.LoadEntries(
            Parse(doc, u"<SETUP><INPUTS>"_qs + QString::fromUtf16(c.entry) + u"</INPUTS></SETUP>"_qs));
        ASSERT_EQ(setup.Values().size(), c.kept ? 1u : 0u) << c.what;
        if (c.kept) {
            const auto& [key, value] = *setup.Values().begin();
            EXPECT_EQ(key.id, c.id) << c.what;
            EXPECT_EQ(key.index, c.index) << c.what;
            EXPECT_EQ(value, c.value) << c.what;
        }
    }

    CGXml doc;
    CGSetup setup;
    setup.LoadEntries(Parse(doc, u"<SETUP><INPUTS><ENTRY ID=\"1\" VALUE=\"1\"/><ENTRY ID=\"1\" VALUE=\"2\"/>"
                                 u"<OTHER ID=\"2\" VALUE=\"1\"/></INPUTS></SETUP>"_qs));
    ASSERT_EQ(setup.Values().size(), 1u);
    // Elements other than ENTRY inside INPUTS are ignored.
    EXPECT_EQ(setup.Values().begin()->second, 2) << "the later entry of a key wins";
}

TEST(CGSetup, WritesInKeyOrderWithFifteenDigits)
{
    CGSetup setup(u"Line <1>"_qs);
    EXPECT_TRUE(setup.SetValue({7, 1}, 1.0 / 3));
    EXPECT_TRUE(setup.SetValue({0xFFFFFFFFu, 0}, 5));
    EXPECT_TRUE(setup.SetValue({9, 0}, 1e20));
    EXPECT_TRUE(setup.SetValue({3, 0}, 0.1));
    EXPECT_TRUE(setup.SetValue({2, -1}, -2.5));
    EXPECT_TRUE(setup.SetValue({3000000000u, 0}, 2));
    EXPECT_FALSE(setup.SetValue({3, 0}, 0.1)) << "an equal value is no change";
    // Entries are ordered by index first, then by ID. That gives index -1, then the index-0 IDs in
    // ascending unsigned order, then index 1. An AI of 0 and an ID of 0xFFFFFFFF are left out, and
    // 1/3 keeps fifteen significant digits.
    EXPECT_EQ(Written(setup), u"<NAME>Line &lt;1&gt;</NAME><INPUTS>"
                              u"<ENTRY><ID>2</ID><AI>-1</AI><VALUE>-2.5</VALUE></ENTRY>"
                              u"<ENTRY><ID>3</ID><VALUE>0.1</VALUE></ENTRY>"
                              u"<ENTRY><ID>9</ID><VALUE>1e+20</VALUE></ENTRY>"
                              u"<ENTRY><ID>3000000000</ID><VALUE>2</VALUE></ENTRY>"
                              u"<ENTRY><VALUE>5</VALUE></ENTRY>"
                              u"<ENTRY><ID>7</ID><AI>1</AI><VALUE>0.333333333333333</VALUE></ENTRY>"
                              u"</INPUTS>");

    // Written and read back (in the compact form the install writes): the same entries, less the
    // one without an ID.
    CGXml doc;
    CGSetupList list;
    ASSERT_EQ(list.Load(Parse(doc, CompactSetupText(setup))), 1);
    auto expected = setup.Values();
    // The entry written without an ID is dropped on reading, and 1/3 comes back as its
    // fifteen-digit text.
    expected.erase({0xFFFFFFFFu, 0});
    expected[{7, 1}] = 0.333333333333333; // 15 significant digits
    EXPECT_EQ(list.At(0)->Values(), expected);
    EXPECT_EQ(list.At(0)->Name(), setup.Name());

    CGSetup empty;
    // An unnamed, empty setup still writes the name DataSet1 and an empty INPUTS.
    EXPECT_EQ(Written(empty), u"<NAME>DataSet1</NAME><INPUTS/>");
}

TEST(CGSetup, MergeFromOverwritesAndAdds)
{
    CGSetup mine(u"A"_qs);
    mine.SetValue({1, 0}, 1);
    mine.SetValue({2, 0}, 2);
    CGSetup other(u"B"_qs);
    other.SetValue({2, 0}, 20);
    other.SetValue({3, 1}, 30);
    // Key {2,0} takes other's 20, {3,1} is added and {1,0} stays, while the name remains A.
    mine.MergeFrom(other);
    const std::map<CGSetupKey, double> expected{{{1, 0}, 1}, {{2, 0}, 20}, {{3, 1}, 30}};
    EXPECT_EQ(mine.Values(), expected);
    EXPECT_EQ(mine.Name(), u"A"_qs);
}

namespace {

// Equal values of equal sign (0 and -0 differ); any NaN equals any NaN.
bool Same(double a, double b)
{
    // NaN never equals itself under ==, so it is tested apart from the comparison below.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTrueMin = std::numeric_limits<double>::denorm_min();

} // namespace

// Values read as strtod reads them in the C locale: a range error gives infinity or the nearest
// subnormal or zero, never the 0 of a number that was not read.
TEST(CGSetup, ValuesReadAsStrtodReadsThem)
{
    // Each text is read with ReadValue and compared by Same, so the sign of zero matters. Fifteen
    // digits of the largest double round above it and overflow to infinity. A comma ends the
    // number at 1, hex and inf are accepted, and text holding no number gives 0.
    const struct
    {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"1.79769313486232e+308", kInf}, // the writer's text for the largest double
        {u"-1.79769313486232e+308", -kInf},
        {u"1.7976931348623157e308", kMax},
        {u"1e999999999999", kInf},
        {u"-1e999999999999", -kInf},
        {u"4.94065645841247e-324", kTrueMin},
        {u"-0x1p-1074", -kTrueMin},
        {u"2.2250738585072e-308", 2.2250738585072e-308},
        {u"1e-400", 0},
        {u"-1e-400", -0.0},
        {u"-0", -0.0},
        {u"0x10", 16},
        {u"0X1.8p1", 3},
        {u" \t+2.5kg", 2.5},
        {u"1,5", 1},
        {u"inf", kInf},
        {u"-Infinity", -kInf},
        {u"", 0},
        {u"x", 0},
        {u"+-1", 0},
        {u"\u0661", 0},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_PRED2(Same, CGSetup::ReadValue(text), c.value) << text.toStdString();
    }
    // NaN text reads as NaN in either case, with or without a payload in parentheses.
    EXPECT_TRUE(std::isnan(CGSetup::ReadValue(u"nan")));
    EXPECT_TRUE(std::isnan(CGSetup::ReadValue(u"-NAN(123)")));
}

// Whatever value a setup holds, the text written for it reads back as that value to 15 significant
// digits (the extremes exactly, infinity as infinity), and is written again as the same text: a
// machine's values survive any number of Upgrades.
TEST(CGSetup, EveryWrittenValueReadsBackEqual)
{
    // Extremes, subnormals, signed zeros, infinities, NaN and values needing more than fifteen
    // digits. Each is stored under its own ID at index 0 so it can be looked up after reading.
    const double values[] = {kMax,
                             -kMax,
                             std::nextafter(kMax, 0.0),
                             1.797693134862315e308, // the largest whose 15 digits stay in range
                             9.99999999999999e307,
                             1e308,
                             std::numeric_limits<double>::min(),
                             -std::numeric_limits<double>::min(),
                             kTrueMin,
                             -kTrueMin,
                             3 * kTrueMin,
                             2.2250738585072009e-308, // the largest subnormal
                             1e-320,
                             0.0,
                             -0.0,
                             kInf,
                             -kInf,
                             std::numeric_limits<double>::quiet_NaN(),
                             1.0 / 3,
                             0.1,
                             9007199254740993.0,
                             1e22,
                             123456789012345678.0,
                             -2.5e-5};
    CGSetup setup;
    uint32_t id = 1;
    for (const double value : values)
        setup.SetValue({id++, 0}, value);

    // Written into a setup document in the compact form, read back, written and read again.
    const auto roundTrip = [](const CGSetup& from) {
        CGXml doc;
        CGSetupList list;
        EXPECT_EQ(list.Load(Parse(doc, CompactSetupText(from))), 1);
        return list.Count() == 1 ? *list.At(0) : CGSetup();
    };
    const CGSetup once = roundTrip(setup);
    const CGSetup twice = roundTrip(once);
    ASSERT_EQ(once.Values().size(), std::size(values));
    ASSERT_EQ(twice.Values().size(), std::size(values));
    for (const auto& [key, value] : setup.Values()) {
        const QString text = CGSetup::FormatValue(value);
        const double read = once.Values().at(key);
        // For each value: its read-back equals what ReadValue makes of its text, the text is
        // unchanged when written again, and a second round trip changes nothing.
        EXPECT_PRED2(Same, read, CGSetup::ReadValue(text)) << text.toStdString();
        EXPECT_EQ(CGSetup::FormatValue(read), text);
        EXPECT_PRED2(Same, twice.Values().at(key), read) << text.toStdString();
        if (std::isfinite(value)) {
            EXPECT_TRUE(std::isfinite(read)) << text.toStdString();
            if (value != 0) { // -0 is written as 0
                EXPECT_EQ(std::signbit(read), std::signbit(value)) << text.toStdString();
            }
            // Normal values may differ by a relative 1e-14. Subnormals carry fewer significant
            // bits, so they may instead be off by one smallest subnormal.
            const double precision = std::abs(value) < std::numeric_limits<double>::min() ? kTrueMin : 0;
            EXPECT_LE(std::abs(read - value), std::max(std::abs(value) * 1e-14, precision))
                << text.toStdString();
        }
    }
    // The largest double is written with 17 digits, because its fifteen-digit text would read as
    // infinity.
    EXPECT_EQ(CGSetup::FormatValue(kMax), u"1.7976931348623157e+308"_qs);
    EXPECT_PRED2(Same, once.Values().at({1, 0}), kMax) << "the largest double reads back as itself, not 0";
    EXPECT_PRED2(Same, once.Values().at({2, 0}), -kMax);
    // The next value down stays at fifteen digits, and its text stays below the
    // 1.79769313486232e+308 that reads as infinity.
    EXPECT_EQ(CGSetup::FormatValue(1.797693134862315e308), u"1.79769313486231e+308"_qs);
    EXPECT_EQ(CGSetup::FormatValue(kInf), u"inf"_qs);
}
