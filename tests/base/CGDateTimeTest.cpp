/*
 * Checks the calendar helper DaysInMonth and the CGDateTime value type. Make builds values through
 * Set, and the tests compare the stored bytes, fields read back through Get, the validity ranges,
 * formatting into a buffer of bounded capacity, and the current time. Several cases are
 * deliberately out of range, so Set's result is checked only where the year is the point.
 */
#include "base/CGDateTime.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

// Set's result is ignored, so the tables below hold whatever Set leaves behind, including dates
// that IsValid must reject.
CGDateTime Make(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    CGDateTime t;
    t.Set(year, month, day, hour, minute, second, ms);
    return t;
}

// Months 0 and 13 give 0 days rather than failing. February keeps the leap rules: 2024 is
// divisible by 4 and has 29 days, 2100 is a century not divisible by 400 and has 28, and 2000 is
// divisible by 400 and has 29.
TEST(DaysInMonth, CalendarRules)
{
    const struct
    {
        int year, month, days;
    } cases[] = {
        {2023, 1, 31}, {2023, 4, 30}, {2023, 6, 30}, {2023, 9, 30}, {2023, 11, 30}, {2023, 12, 31},
        {2024, 2, 29}, {2023, 2, 28}, {2100, 2, 28}, {2000, 2, 29}, {2023, 0, 0},   {2023, 13, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

TEST(CGDateTime, SetStoresTheDeviceLayoutAndChecksTheYear)
{
    CGDateTime t;
    EXPECT_TRUE(t.IsUnset());
    EXPECT_TRUE(t.Set(2024, 3, 15, 13, 45, 59, 999));
    EXPECT_EQ(t.Bytes(), (std::array<uint8_t, 8>{124, 2, 14, 13, 45, 59, 0x03, 0xE7}));
    int year, month, day, hour, minute, second, ms;
    t.Get(&year, &month, &day, &hour, &minute, &second, &ms);
    EXPECT_EQ(std::vector<int>({year, month, day, hour, minute, second, ms}),
              std::vector<int>({2024, 3, 15, 13, 45, 59, 999}));
    int onlyDay = 0;
    // Every output of Get is an optional pointer, and a null pointer skips that field, so only the
    // day is written here.
    t.Get(nullptr, nullptr, &onlyDay); // outputs are optional
    EXPECT_EQ(onlyDay, 15);

    // The year is kept in one byte counted from 1900. 2156 - 1900 = 256 wraps to 0, so Set reports
    // failure and the value reads back as 1900, which IsUnset counts as unset.
    EXPECT_FALSE(t.Set(2156, 1, 1, 0, 0, 0, 0)); // year byte wraps to 0
    t.Get(&year);
    EXPECT_EQ(year, 1900);
    EXPECT_TRUE(t.IsUnset());
    // 1899 lies below the 1900 offset and is refused.
    EXPECT_FALSE(t.Set(1899, 1, 1, 0, 0, 0, 0));
    // 2155 - 1900 = 255, the largest year the byte holds, so it is accepted.
    EXPECT_TRUE(t.Set(2155, 12, 31, 0, 0, 0, 0));
}

// Valid means set, no earlier than 2010-01-01 00:00:00, a real calendar day, hour below 24, minute
// and second below 60, and milliseconds below 1000.
TEST(CGDateTime, Validity)
{
    const struct
    {
        CGDateTime time;
        bool valid;
        const char* what;
    } cases[] = {
        {CGDateTime(), false, "unset"},
        {Make(2009, 12, 31, 23, 59, 59), false, "before 2010"},
        {Make(2010, 1, 1), true, "first valid day"},
        {Make(2024, 2, 29), true, "leap day"},
        {Make(2023, 2, 29), false, "no leap year"},
        {Make(2100, 2, 29), false, "century"},
        {Make(2024, 13, 1), false, "month 13"},
        {Make(2024, 4, 31), false, "April 31"},
        {Make(2024, 4, 30, 24, 0, 0), false, "hour 24"},
        {Make(2024, 4, 30, 23, 60, 0), false, "minute 60"},
        {Make(2024, 4, 30, 23, 59, 60), false, "second 60"},
        {Make(2024, 4, 30, 23, 59, 59, 1000), false, "1000 ms"},
        {Make(2024, 4, 30, 23, 59, 59, 999), true, "last instant"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.time.IsValid(), c.valid) << c.what;
}

TEST(CGDateTime, Format)
{
    // Every field of leapDay has one digit, so the cases show the zero padding: 7 hours becomes 07
    // and 7 ms becomes 007.
    const CGDateTime leapDay = Make(2024, 2, 29, 7, 5, 3, 7);
    const struct
    {
        CGDateTime time;
        const char16_t* format;
        bool withMs;
        qsizetype capacity;
        const char16_t* expected;
    } cases[] = {
        {Make(2010, 1, 1), u"", false, 256, u"2010/01/01 00:00:00"},
        {leapDay, u"", false, 256, u"2024/02/29 07:05:03"},
        {leapDay, u"", true, 256, u"2024/02/29 07:05:03.007"},
        {leapDay, u"%Y-%m-%dT%H:%M:%S", false, 256, u"2024-02-29T07:05:03"},
        {leapDay, u"%Y-%m-%dT%H:%M:%SZ", true, 256, u"2024-02-29T07:05:03Z.007"},
        {leapDay, u"%d.%m.%Y %a %j", false, 256, u"29.02.2024 Thu 060"}, // weekday and day of year are right
        {leapDay, u"\u00e9t\u00e9 %Y", false, 256, u"\u00e9t\u00e9 2024"},
        {leapDay, u"", true, 5, u"2024"},          // at most capacity - 1 characters
        {leapDay, u"%Y%m%d%H%M%S", false, 5, u""}, // strftime overflow: nothing
        {Make(2009, 12, 31, 23, 59, 59), u"", true, 256, u""},
        {CGDateTime(), u"%Y", false, 256, u""},
    };
    // An empty format gives the default yyyy/mm/dd hh:mm:ss form, and withMs appends .mmm after
    // the formatted text, even after a trailing Z. Capacity counts a terminator, so 5 keeps 4
    // characters of the default form. A strftime overflow, an invalid time or an unset time gives
    // an empty string.
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.format).toStdString());
        EXPECT_EQ(c.time.Format(QStringView(c.format), c.withMs, c.capacity), QString::fromUtf16(c.expected));
    }
}

TEST(CGDateTime, NowIsAValidTime)
{
    CGDateTime t;
    t.Now();
    EXPECT_TRUE(t.IsValid());
    // The default form has 4+1+2+1+2+1+2+1+2+1+2 = 19 characters.
    EXPECT_EQ(t.Format().size(), 19);
}

} // namespace
