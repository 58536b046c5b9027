// What tovictl prints of device and file text: control characters become visible escapes, so that a host
// name cannot clear the screen, colour the terminal, overwrite a row or reorder what is shown.

#include "cli/TerminalText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Line escapes every line break. Lines keeps \n, \r\n and \t but still escapes a lone \r, as the
// ForgedRow and CarriageReturnOverwrites rows show.
struct EscapeCase
{
    const char* name;
    QString text;
    QString line;  // TerminalText::Line
    QString lines; // TerminalText::Lines
};

// Lets googletest report a failing parameter by its case name rather than by its raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TerminalTextTest : public testing::TestWithParam<EscapeCase>
{
};

} // namespace

// Every case runs through both functions, so each row states what Line and Lines each must produce
// for the same text.
TEST_P(TerminalTextTest, EscapesWhatATerminalWouldObey)
{
    const EscapeCase& c = GetParam();
    EXPECT_EQ(TerminalText::Line(c.text), c.line);
    EXPECT_EQ(TerminalText::Lines(c.text), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalTextTest,
    testing::Values(
        EscapeCase{"Plain", u"TOVI-0007  Up"_s, u"TOVI-0007  Up"_s, u"TOVI-0007  Up"_s},
        EscapeCase{"WideLettersStay", u"Pr\u00E4sse \u6A5F\u68B0 \U0001F600"_s,
                   u"Pr\u00E4sse \u6A5F\u68B0 \U0001F600"_s, u"Pr\u00E4sse \u6A5F\u68B0 \U0001F600"_s},
        EscapeCase{"ScreenClear", u"\x1B[2J\x1B[HOwned"_s, u"\\x1B[2J\\x1B[HOwned"_s,
                   u"\\x1B[2J\\x1B[HOwned"_s},
        EscapeCase{"Colour", u"\x1B[31mred\x1B[0m"_s, u"\\x1B[31mred\\x1B[0m"_s, u"\\x1B[31mred\\x1B[0m"_s},
        EscapeCase{"ForgedRow", u"x\n198.18.1.9  Ok."_s, u"x\\x0A198.18.1.9  Ok."_s, u"x\n198.18.1.9  Ok."_s},
        EscapeCase{"CarriageReturnOverwrites", u"Timeout\rUp     "_s, u"Timeout\\x0DUp     "_s,
                   u"Timeout\\x0DUp     "_s},
        EscapeCase{"LineBreaksOfAText", u"a\r\nb\tc\n"_s, u"a\\x0D\\x0Ab\\x09c\\x0A"_s, u"a\r\nb\tc\n"_s},
        EscapeCase{"BellBackspaceNulDel", u"a\a\b"_s + QChar(0) + u"\x7F"_s, u"a\\x07\\x08\\x00\\x7F"_s,
                   u"a\\x07\\x08\\x00\\x7F"_s},
        EscapeCase{"EightBitControls", u"\u009B2J\u0085\u009D"_s, u"\\x9B2J\\x85\\x9D"_s,
                   u"\\x9B2J\\x85\\x9D"_s},
        EscapeCase{"BidiOverrideSpoofsAnExtension", u"evil\u202Egpj.exe"_s, u"evil\\u202Egpj.exe"_s,
                   u"evil\\u202Egpj.exe"_s},
        EscapeCase{"BidiIsolatesAndMarks", u"\u2066a\u2069\u200F\u061C\u2028"_s,
                   u"\\u2066a\\u2069\\u200F\\u061C\\u2028"_s, u"\\u2066a\\u2069\\u200F\\u061C\\u2028"_s},
        EscapeCase{"UnpairedSurrogates", u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDC00),
                   u"a\\uD800b\\uDC00"_s, u"a\\uD800b\\uDC00"_s}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });
