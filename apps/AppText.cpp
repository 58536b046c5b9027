#include "apps/AppText.h"

#include "base/TextCodec.h"

#include <QStringDecoder>
#include <cstring>

namespace AppText {

QString Decode(QByteArrayView bytes, CodePage* used)
{
    if (bytes.isEmpty()) {
        if (used)
            *used = CodePage::Utf8;
        return QString();
    }
    if (const void* zero = std::memchr(bytes.data(), 0, size_t(bytes.size())))
        bytes = bytes.first(static_cast<const char*>(zero) - bytes.data());
    // Stateless, so that a sequence cut short at the end is an error rather than held back.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (!decoder.hasError()) {
        if (used)
            *used = CodePage::Utf8;
        return text;
    }
    if (used)
        *used = CodePage::Windows1252;
    return DecodeWindows1252(bytes);
}

const char* CodePageName(CodePage page)
{
    return page == CodePage::Utf8 ? "UTF-8" : "Windows-1252";
}

} // namespace AppText
