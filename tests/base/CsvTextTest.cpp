// CSV cells as the program writes them: quoted where the format needs it, and defused where a spreadsheet
// would read a device's text as a formula.

#include "base/CsvText.h"

#include <gtest/gtest.h>

#include "TestPrinters.h"

using namespace Qt::StringLiterals;

TEST(CsvText, QuotesAndDefusesCells)
{
    const struct
    {
        const char* name;
        QString field;
        QString cell;
    } cases[] = {
        {"plain", u"press-01"_s, u"press-01"_s},
        {"formula", u"=HYPERLINK(\"x\")"_s, u"\"'=HYPERLINK(\"\"x\"\")\""_s},
        {"plus, minus, at", u"+1"_s, u"'+1"_s},
        {"minus", u"-2+3"_s, u"'-2+3"_s},
        {"at", u"@SUM(A1)"_s, u"'@SUM(A1)"_s},
        {"tab before a formula", u"\t=1+1"_s, u"'\t=1+1"_s},
        {"carriage return before a formula", u"\r=1+1"_s, u"\"'\r=1+1\""_s},
        {"a formula sign further in stays", u"a=b"_s, u"a=b"_s},
        {"comma", u"press,3"_s, u"\"press,3\""_s},
        {"line break", u"a\nb"_s, u"\"a\nb\""_s},
        {"empty", QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvText::Field(c.field), c.cell) << c.name;
    EXPECT_EQ(CsvText::Row({u"\tx"_s, u"y"_s}), u"'\tx,y\r\n"_s);
}
