#include "base/TextUtil.h"
#include "base/TextCodec.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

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
