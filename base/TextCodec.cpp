/*
 * Converts between UTF-16 text and bytes. Decoding tries strict UTF-8 and falls back to
 * Windows-1252 when that fails.
 */
#include "base/TextCodec.h"

#include <QStringDecoder>

QByteArray ToUtf8(QStringView text)
{
    if (text.isEmpty())
        return QByteArray();
    return text.toUtf8();
}

bool DecodeUtf8Strict(QByteArrayView bytes, QString& out)
{
    // Stateless: a sequence cut short at the end is an error, not a tail kept back for a next call.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    out = std::move(decoded);
    return true;
}

QString DecodeWindows1252(QByteArrayView bytes)
{
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Each byte gives one UTF-16 unit, so the text is as long as the input. Bytes 0x80 to 0x9F
        // go through the table, and every other byte keeps its value: 0xE9 gives U+00E9.
        dst[i] = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
    }
    return out;
}

QString FromUtf8(QByteArrayView bytes)
{
    QString out;
    // Empty input counts as valid UTF-8, so the fallback only ever sees bytes that failed the
    // strict check.
    if (DecodeUtf8Strict(bytes, out))
        return out;
    return DecodeWindows1252(bytes);
}
