/*
 * Appends text and CR LF breaks to one string; Lines splits it at those breaks.
 */
#include "platform/CTextLogSink.h"

void CTextLogSink::AppendLog(QStringView piece, int lineBreaks)
{
    text += piece;
    for (int i = 0; i < lineBreaks; ++i)
        text += QStringLiteral("\r\n");
}

QStringList CTextLogSink::Lines() const
{
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // "a\r\nb\r\n" splits into a, b and an empty last part, which is dropped.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
