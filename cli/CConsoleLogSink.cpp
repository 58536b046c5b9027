/*
 * Turns each log entry into terminal lines, adding the requested line breaks and folding CRLF into
 * LF.
 */
#include "cli/CConsoleLogSink.h"

#include "cli/TerminalText.h"

#include <QString>

void CConsoleLogSink::AppendLog(QStringView text, int lineBreaks)
{
    QString lines = text.toString() + QString(lineBreaks, u'\n');
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    TerminalText::PrintLines(stream, lines);
}
