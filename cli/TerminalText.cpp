/*
 * Turns text into its visible escaped form through VisibleText and NeedsVisibleMark, in one-line
 * or several-line layout, then writes it as UTF-8 and flushes after each call, so every message
 * reaches its stream before the program goes on.
 */
#include "cli/TerminalText.h"

#include "base/TextUtil.h"

namespace {

void Write(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

namespace TerminalText {

bool NeedsEscape(char32_t c)
{
    return NeedsVisibleMark(c);
}

QString Line(QStringView text)
{
    return VisibleText(text, VisibleMarks::Escape, VisibleLayout::OneLine);
}

QString Lines(QStringView text)
{
    return VisibleText(text, VisibleMarks::Escape, VisibleLayout::Lines);
}

void Print(std::FILE* stream, QStringView text)
{
    Write(stream, Line(text) + u'\n');
}

void PrintLines(std::FILE* stream, QStringView text)
{
    Write(stream, Lines(text));
}

void Error(QStringView message)
{
    Print(stderr, QStringLiteral("tovictl: ") + message.toString());
}

} // namespace TerminalText
