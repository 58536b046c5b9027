// What tovictl prints of device and file text: control characters become visible escapes, so that a host
// name cannot clear the screen, colour the terminal, overwrite a row or reorder what is shown.

#include "cli/TerminalText.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase
{
    const char* name;
    std::u16string text;
    std::u16string line;  // TerminalText::Line
    std::u16string lines; // TerminalText::Lines
};

void PrintTo(const EscapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TerminalTextTest : public testing::TestWithParam<EscapeCase>
{
};

} // namespace

TEST_P(TerminalTextTest, EscapesWhatATerminalWouldObey)
{
    const EscapeCase& c = GetParam();
    const QString text = QString::fromStdU16String(c.text);
    EXPECT_EQ(TerminalText::Line(text), QString::fromStdU16String(c.line));
    EXPECT_EQ(TerminalText::Lines(text), QString::fromStdU16String(c.lines));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalTextTest,
    testing::Values(
        EscapeCase{"Plain", u"TOVI-0007  Up", u"TOVI-0007  Up", u"TOVI-0007  Up"},
        EscapeCase{"WideLettersStay", u"Pr\u00E4sse \u6A5F\u68B0 \U0001F600",
                   u"Pr\u00E4sse \u6A5F\u68B0 \U0001F600", u"Pr\u00E4sse \u6A5F\u68B0 \U0001F600"},
        EscapeCase{"ScreenClear", u"\x1B[2J\x1B[HOwned", u"\\x1B[2J\\x1B[HOwned", u"\\x1B[2J\\x1B[HOwned"},
        EscapeCase{"Colour", u"\x1B[31mred\x1B[0m", u"\\x1B[31mred\\x1B[0m", u"\\x1B[31mred\\x1B[0m"},
        EscapeCase{"ForgedRow", u"x\n198.18.1.9  Ok.", u"x\\x0A198.18.1.9  Ok.", u"x\n198.18.1.9  Ok."},
        EscapeCase{"CarriageReturnOverwrites", u"Timeout\rUp     ", u"Timeout\\x0DUp     ",
                   u"Timeout\\x0DUp     "},
        EscapeCase{"LineBreaksOfAText", u"a\r\nb\tc\n", u"a\\x0D\\x0Ab\\x09c\\x0A", u"a\r\nb\tc\n"},
        EscapeCase{"BellBackspaceNulDel", std::u16string(u"a\a\b") + u'\0' + u"\x7F",
                   u"a\\x07\\x08\\x00\\x7F", u"a\\x07\\x08\\x00\\x7F"},
        EscapeCase{"EightBitControls", u"\u009B2J\u0085\u009D", u"\\x9B2J\\x85\\x9D", u"\\x9B2J\\x85\\x9D"},
        EscapeCase{"BidiOverrideSpoofsAnExtension", u"evil\u202Egpj.exe", u"evil\\u202Egpj.exe",
                   u"evil\\u202Egpj.exe"},
        EscapeCase{"BidiIsolatesAndMarks", u"\u2066a\u2069\u200F\u061C\u2028",
                   u"\\u2066a\\u2069\\u200F\\u061C\\u2028", u"\\u2066a\\u2069\\u200F\\u061C\\u2028"},
        EscapeCase{"UnpairedSurrogates", std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00),
                   u"a\\uD800b\\uDC00", u"a\\uD800b\\uDC00"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });
