/*
 * Provides an MD5 fingerprint, a name check, and the marking of characters that would change how
 * device text is shown. VisibleText walks the text one code unit at a time, keeps surrogate pairs
 * whole and passes each character that needs a mark to AppendMark. IsolatedText wraps that result
 * in directional isolates.
 */
#include "base/TextUtil.h"

#include "base/TextCodec.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

QString Md5Hex(QStringView text, int maxDigits)
{
    const QByteArray bytes = ToUtf8(text);
    if (bytes.isEmpty() || maxDigits <= 0)
        return QString();

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // The unique_ptr frees the context on every return, including the early ones on failure.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.constData(), size_t(bytes.size())) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1)
        return QString();

    static constexpr char kHex[] = "0123456789abcdef";
    // Example: maxDigits 5 takes both digits of bytes 0 and 1 and the high digit of byte 2. Any
    // value above 32 still gives 32 digits.
    const int digits = std::min<int>(maxDigits, int(digestLength) * 2);
    QString out(digits, Qt::Uninitialized);
    for (int i = 0; i < digits; ++i) {
        const unsigned char byte = digest[i / 2];
        out[i] = QLatin1Char(kHex[(i % 2 == 0) ? byte >> 4 : byte & 0xF]);
    }
    return out;
}

bool HasInvalidNameCharacter(QStringView text)
{
    for (const QChar c : text) {
        if (c.isLetter() || c.isDigit() || c == u' ' || c == u'-' || c == u'_')
            continue;
        return true;
    }
    return false;
}

bool IsHiddenControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool NeedsVisibleMark(char32_t c)
{
    return IsHiddenControl(c) || c == 0x2028 || c == 0x2029 || (c >= 0xD800 && c <= 0xDFFF);
}

namespace {

void AppendMark(QString& out, char32_t c, VisibleMarks marks)
{
    // `c` always comes from a single UTF-16 unit, so it never exceeds FFFF and the padding never
    // has to cut. For example, 0x1B gives "⟨U+001B⟩" or "\x1B".
    const QString digits = QString::number(uint(c), 16).toUpper();
    if (marks == VisibleMarks::CodePoint) {
        out += QChar(0x27E8);
        out += QStringView(u"U+");
        out += digits.rightJustified(4, u'0');
        out += QChar(0x27E9);
    } else {
        out += c < 0x100 ? QStringLiteral("\\x") + digits.rightJustified(2, u'0')
                         : QStringLiteral("\\u") + digits.rightJustified(4, u'0');
    }
}

} // namespace

QString VisibleText(QStringView text, VisibleMarks marks, VisibleLayout layout)
{
    const bool keepLayout = layout == VisibleLayout::Lines;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A valid pair is copied unchanged, so only surrogates without their pair reach
        // NeedsVisibleMark.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        const char32_t code = c.unicode();
        // With OneLine, "\r\n" becomes two marks. With Lines, the CR is kept here and the LF is
        // kept on the next pass.
        if (keepLayout && code == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out += c; // "\r\n" is a line break; a lone "\r" would overwrite the line
            continue;
        }
        if (!NeedsVisibleMark(code) || (keepLayout && (code == u'\n' || code == u'\t')))
            out += c;
        else
            AppendMark(out, code, marks);
    }
    return out;
}

QString IsolatedText(QStringView text)
{
    // Any isolate inside the text is marked, so the text cannot close the outer isolate early.
    return QChar(0x2068) + VisibleText(text) + QChar(0x2069);
}
