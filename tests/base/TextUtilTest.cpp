#include "base/TextUtil.h"
#include "base/TextCodec.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Md5Case
{
    const char16_t* text;
    int maxDigits;
    const char* expected;
};

TEST(Md5Hex, DigestTextsAndDigitLimits)
{
    const Md5Case cases[] = {
        {u"abc", 32, "900150983cd24fb0d6963f7d28e17f72"},
        {u"password", 32, "5f4dcc3b5aa765d61d8327deb882cf99"},
        {u"\u00e9", 32, "66ddcd97cfdeabb2f6fb8a999b4bc76f"}, // the UTF-8 bytes C3 A9 are digested
        {u"Gr\u00fc\u00dfe 1", 32, "66a3b97330f7d94ed84bf9b7cb634e2c"},
        {u"abc", 8, "90015098"},                          // the first four bytes only
        {u"abc", 7, "9001509"},                           // never more digits than asked for
        {u"abc", 40, "900150983cd24fb0d6963f7d28e17f72"}, // never more than the 16 bytes
        {u"abc", 0, ""},
        {u"", 32, ""}, // the empty text, not the digest of nothing
    };
    for (const Md5Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString() + " / " + std::to_string(c.maxDigits));
        EXPECT_EQ(Md5Hex(QStringView(c.text), c.maxDigits), QString::fromLatin1(c.expected));
    }
}

TEST(HasInvalidNameCharacter, LettersDigitsSpaceDashUnderscoreOnly)
{
    const struct
    {
        const char16_t* text;
        bool invalid;
    } cases[] = {
        {u"Line 1-A_b", false},
        {u"", false},
        {u"Gr\u00fc\u00dfe \u0663", false}, // letters and digits of any script
        {u"a.b", true},
        {u"x/y", true},
        {u"tab\there", true},
        {u"x\U0001F600", true}, // a surrogate pair is not a letter
        {u"a&b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(HasInvalidNameCharacter(QStringView(c.text)), c.invalid);
    }
}

// What a window or a page shows of a device's text: every character that would act on the text around it
// instead of showing itself is written as a mark naming it.
TEST(VisibleText, HiddenCharactersBecomeMarks)
{
    const struct
    {
        const char* name;
        QString text;
        QString visible;
    } cases[] = {
        {"plain", u"press-01"_s, u"press-01"_s},
        {"letters of any script", u"Pr\u00E4sse \u05E4\u05E8\u05E1 \U0001F600"_s,
         u"Pr\u00E4sse \u05E4\u05E8\u05E1 \U0001F600"_s},
        {"override reverses a name", u"press-\u202E10-sserp"_s, u"press-\u27E8U+202E\u27E910-sserp"_s},
        {"embeddings and the pop", u"\u202Aa\u202Bb\u202Cc\u202Dd"_s,
         u"\u27E8U+202A\u27E9a\u27E8U+202B\u27E9b\u27E8U+202C\u27E9c\u27E8U+202D\u27E9d"_s},
        {"isolates", u"\u2066a\u2067b\u2068c\u2069"_s,
         u"\u27E8U+2066\u27E9a\u27E8U+2067\u27E9b\u27E8U+2068\u27E9c\u27E8U+2069\u27E9"_s},
        {"marks", u"\u200Ea\u200Fb\u061C"_s, u"\u27E8U+200E\u27E9a\u27E8U+200F\u27E9b\u27E8U+061C\u27E9"_s},
        {"controls and separators", u"a\tb\nc\rd\x1B\u0085\u2028"_s,
         u"a\u27E8U+0009\u27E9b\u27E8U+000A\u27E9c\u27E8U+000D\u27E9d\u27E8U+001B\u27E9\u27E8U+0085\u27E9"
         u"\u27E8U+2028\u27E9"_s},
        {"unpaired surrogate", u"a"_s + QChar(0xD800) + u"b"_s, u"a\u27E8U+D800\u27E9b"_s},
        {"empty", QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VisibleText(c.text), c.visible);
        EXPECT_EQ(IsolatedText(c.text), QChar(0x2068) + c.visible + QChar(0x2069));
    }
    // The terminal's form of the same marks, and a text of several lines that keeps its breaks.
    EXPECT_EQ(VisibleText(u"a\u202Eb\x1B"_s, VisibleMarks::Escape), u"a\\u202Eb\\x1B"_s);
    EXPECT_EQ(VisibleText(u"a\r\nb\tc\rd"_s, VisibleMarks::CodePoint, VisibleLayout::Lines),
              u"a\r\nb\tc\u27E8U+000D\u27E9d"_s);
}

} // namespace

// Text that is not valid UTF-8 is read as Windows-1252, also when the fault is a sequence cut short at
// the very end (a stateful decoder would keep those bytes back and drop them).
TEST(FromUtf8, InvalidUtf8IsReadAsWindows1252)
{
    const struct
    {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"Caf\xc3\xa9", u"Caf\u00e9"_qs},
        {"Caf\xe9", u"Caf\u00e9"_qs},
        {"end \xe2\x82", u"end \u00e2\u201a"_qs},
        {"\x80 euro", u"\u20ac euro"_qs},
        {"", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromUtf8(c.bytes), c.text) << c.bytes.toHex().constData();
}
