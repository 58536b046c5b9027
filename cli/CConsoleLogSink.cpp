#include "cli/CConsoleLogSink.h"

#include <QString>

void CConsoleLogSink::AppendLog(QStringView text, int lineBreaks)
{
    QByteArray bytes = text.toString().toUtf8();
    bytes.replace("\r\n", "\n");
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    for (int i = 0; i < lineBreaks; ++i)
        std::fputc('\n', stream);
    std::fflush(stream);
}
