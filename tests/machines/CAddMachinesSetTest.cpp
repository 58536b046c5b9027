/*
 * Tests the set of addresses that machines are added from. It can start from the kept keys of a
 * machine map, take single addresses and last-octet ranges, and hold each address only once. It
 * lists its lines in numeric address order and removes entries by parsing text lines back into
 * addresses. Results are checked both as address lists and as the displayed lines.
 */
#include "machines/CAddMachinesSet.h"
#include "TestHelpers.h"

#include "machines/CMachineMap.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Turns UTF-16 literals into the QStringList form that Lines and Remove use.
QStringList Lines(std::initializer_list<const char16_t*> texts)
{
    QStringList lines;
    for (const char16_t* text : texts)
        lines.append(QString::fromUtf16(text));
    return lines;
}

TEST(CAddMachinesSet, StartsFromTheKeptKeysInMapOrder)
{
    CMachineMap map;
    map.Create(Ip(u"10.0.0.9"), true);
    map.Create(Ip(u"10.0.0.3"), false);
    CMachine& moved = map.Create(Ip(u"10.0.0.1"), true);
    moved.address = Ip(u"10.0.0.77"); // the key counts, not the address field
    EXPECT_EQ(CAddMachinesSet::KeptAddresses(map), (CListIpAddresses{Ip(u"10.0.0.9"), Ip(u"10.0.0.1")}));
}

TEST(CAddMachinesSet, SingleAddressesOnceEachLinesSortedByAddress)
{
    CAddMachinesSet set({Ip(u"9.0.0.1"), Ip(u"10.0.0.2")});
    // AddSingle is true for a new address and false for one already held.
    EXPECT_TRUE(set.AddSingle(Ip(u"10.0.0.10")));
    EXPECT_FALSE(set.AddSingle(Ip(u"10.0.0.2")));
    EXPECT_EQ(set.Lines(), Lines({u"9.0.0.1", u"10.0.0.2", u"10.0.0.10"})); // not as text
    EXPECT_EQ(set.Addresses(), (CListIpAddresses{Ip(u"9.0.0.1"), Ip(u"10.0.0.2"), Ip(u"10.0.0.10")}));
}

TEST(CAddMachinesSet, Ranges)
{
    const struct
    {
        const char16_t* first;
        const char16_t* end;
        int added;
        const char16_t* lowest; // the range added, when any
        const char16_t* highest;
    } cases[] = {
        {u"10.0.0.5", u"7", 3, u"10.0.0.5", u"10.0.0.7"},
        {u"10.0.0.5", u"5", 0, nullptr, nullptr},   // not above the first
        {u"10.0.0.5", u"3", 0, nullptr, nullptr},   // below it
        {u"10.0.0.5", u"abc", 0, nullptr, nullptr}, // not a number
        {u"10.0.0.5", u"", 0, nullptr, nullptr},
        {u"10.0.0.5", u"-9", 0, nullptr, nullptr},
        {u"10.0.0.5", u" 8x", 4, u"10.0.0.5", u"10.0.0.8"},     // leading digits, as the edit's number
        {u"10.0.0.5", u"300", 251, u"10.0.0.5", u"10.0.0.255"}, // stops at .255, no wrap to .0
        {u"10.0.0.0", u"99999999999999", 256, u"10.0.0.0", u"10.0.0.255"},
        {u"10.0.0.255", u"256", 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const QString label = QString::fromUtf16(c.first) + u" to "_s + QString::fromUtf16(c.end);
        CAddMachinesSet set;
        // The end text is a last octet, and the range includes both ends: 5 to 7 adds 3 addresses.
        // An end not above the first octet, or one with no leading number, adds nothing. " 8x"
        // reads as 8. 300 stops at .255, giving 255 - 5 + 1 = 251 addresses. A number too large
        // for any integer still gives .0 to .255, which is 256 addresses, and a range starting at
        // .255 has nothing to add.
        EXPECT_EQ(set.AddRange(Ip(c.first), QStringView(c.end)), c.added) << label.toStdString();
        ASSERT_EQ(set.Addresses().size(), c.added) << label.toStdString();
        if (c.added > 0) {
            EXPECT_EQ(set.Addresses().first(), Ip(c.lowest)) << label.toStdString();
            EXPECT_EQ(set.Addresses().last(), Ip(c.highest)) << label.toStdString();
        }
    }
}

TEST(CAddMachinesSet, RangeSkipsAddressesAlreadyHeld)
{
    CAddMachinesSet set({Ip(u"10.0.0.6")});
    EXPECT_EQ(set.AddRange(Ip(u"10.0.0.5"), u"7"), 2);
    EXPECT_EQ(set.Lines(), Lines({u"10.0.0.5", u"10.0.0.6", u"10.0.0.7"}));
}

TEST(CAddMachinesSet, RemoveReadsEachLineAsAnAddress)
{
    CAddMachinesSet set({Ip(u"10.0.0.1"), Ip(u"10.0.0.2"), Ip(u"10.0.0.3")});
    // Each line is parsed as an address. A line that does not parse, or an address not in the set,
    // is skipped, so 2 of the 4 lines remove something.
    EXPECT_EQ(set.Remove(Lines({u"10.0.0.3", u"10.0.0.1", u"not an address", u"10.9.9.9"})), 2);
    EXPECT_EQ(set.Lines(), Lines({u"10.0.0.2"}));
    // The set's own lines parse back to its addresses, so removing them empties the set.
    EXPECT_EQ(set.Remove(set.Lines()), 1);
    EXPECT_TRUE(set.Addresses().isEmpty());
}

} // namespace
