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
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.constData(), size_t(bytes.size())) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1)
        return QString();

    static constexpr char kHex[] = "0123456789abcdef";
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
