/*
 * Tests the address type's value and dotted text, and the format-driven scanner used on texts
 * shaped like firmware and I/O firmware versions. Parsing an address keeps only the low 8 bits of
 * each number. On failure it leaves the address exactly as it was. The scanner counts the items it
 * assigns until the first part of the text that does not fit the format, and it leaves every later
 * destination untouched.
 */
#include "machines/CIpAddress.h"
#include "machines/CTextScanner.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(CIpAddress, TextFormIsPlainDecimalFirstOctetHigh)
{
    EXPECT_EQ(CIpAddress(0x0A000001).ToText(), u"10.0.0.1");
    EXPECT_EQ(CIpAddress::FromOctets(192, 168, 1, 20).Value(), 0xC0A80114u);
    EXPECT_EQ(CIpAddress(0xFFFFFFFF).ToText(), u"255.255.255.255");
    EXPECT_EQ(CIpAddress().ToText(), u"0.0.0.0");
    EXPECT_EQ(CIpAddress::FromOctets(198, 18, 100, 7).ToText(), u"198.18.100.7");
}

TEST(CIpAddress, FromTextReadsLikeAFormattedScan)
{
    const CIpAddress unchanged = CIpAddress::FromOctets(1, 2, 3, 4);
    const struct
    {
        const char16_t* text;
        bool ok;
        const char16_t* result;
    } cases[] = {
        {u"192.168.1.20", true, u"192.168.1.20"},
        {u"  10. 0.\t0.1", true, u"10.0.0.1"},     // white space before a number is skipped
        {u"10.0.0.1 and more", true, u"10.0.0.1"}, // text after the fourth number is ignored
        {u"10.0.0.1.5", true, u"10.0.0.1"},
        {u"10.0.0.7x", true, u"10.0.0.7"},
        {u"300.1.1.1", true, u"44.1.1.1"}, // low 8 bits of each number
        {u"-1.+2.0.0", true, u"255.2.0.0"},
        {u"4294967553.0.0.0", true, u"1.0.0.0"}, // 2^32 + 257: the low bits stay exact
        {u"10.0.0", false, u"1.2.3.4"},          // three numbers: failure, value unchanged
        {u"10 .0.0.1", false, u"1.2.3.4"},       // a dot must follow the number directly
        {u"10.0.0.-", false, u"1.2.3.4"},
        {u"a.b.c.d", false, u"1.2.3.4"},
        {u"Static", false, u"1.2.3.4"},
        {u"", false, u"1.2.3.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        // A fresh copy for each case, so one case's result cannot leak into the next.
        CIpAddress address = unchanged;
        EXPECT_EQ(address.FromText(QStringView(c.text)), c.ok);
        EXPECT_EQ(address.ToText(), QString::fromUtf16(c.result));
    }
}

// "5v0r" stops at the missing third number, after two items. In the format, a space matches any
// run of white space, or none, as "HW1.2   SW 3" shows. Literals are matched by case, so "hw"
// fails at once. %3s cuts "abcdef" to "abc", and %255s reads "beta" after skipping the blank.
TEST(CTextScanner, CountsItemsReadUpToTheFirstMismatch)
{
    const struct
    {
        const char16_t* text;
        const char16_t* format;
        int count;
        std::array<int, 3> numbers;
        const char16_t* word;
    } cases[] = {
        {u"5v0r7-B", u"%dv%dr%d-%255s", 4, {5, 0, 7}, u"B"},
        {u"5v0r7- beta 2", u"%dv%dr%d-%255s", 4, {5, 0, 7}, u"beta"},
        {u"5v0r7", u"%dv%dr%d-%255s", 3, {5, 0, 7}, u"?"},
        {u"5v0r", u"%dv%dr%d-%255s", 2, {5, 0, -9}, u"?"},
        {u"v0r7-B", u"%dv%dr%d-%255s", 0, {-9, -9, -9}, u"?"},
        {u"12v3r4-abcdef", u"%dv%dr%d-%3s", 4, {12, 3, 4}, u"abc"},
        {u"HW1.2   SW 3", u"HW %d.%d SW %d", 3, {1, 2, 3}, u"?"},
        {u"hw 1.2 SW 3", u"HW %d.%d SW %d", 0, {-9, -9, -9}, u"?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        // The marker -9 and "?" show which destinations Scan left untouched.
        std::array<int, 3> numbers = {-9, -9, -9};
        QString word = QStringLiteral("?");
        // Only a format ending in s gets the fourth, string destination.
        const int count = QStringView(c.format).endsWith(u's')
                              ? CTextScanner::Scan(QStringView(c.text), QStringView(c.format),
                                                   {&numbers[0], &numbers[1], &numbers[2], &word})
                              : CTextScanner::Scan(QStringView(c.text), QStringView(c.format),
                                                   {&numbers[0], &numbers[1], &numbers[2]});
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(word, QString::fromUtf16(c.word));
    }
    // LeadingInt skips leading blanks and ignores the text after the number. With no number at all
    // it returns the default passed in, here 7.
    EXPECT_EQ(CTextScanner::LeadingInt(u" 2abc"), 2);
    EXPECT_EQ(CTextScanner::LeadingInt(u"abc", 7), 7);
}

} // namespace
