#pragma once

#include <QByteArrayView>
#include <QString>

// The text layer of a section: UTF-8, or Windows-1252 when the bytes are not valid UTF-8. The text
// ends at the first zero byte, as the sections are read as zero-terminated texts.
namespace AppText {

enum class CodePage
{
    Utf8,
    Windows1252,
};

QString Decode(QByteArrayView bytes, CodePage* used = nullptr);
const char* CodePageName(CodePage page);

} // namespace AppText
