#include "cli/TerminalText.h"

#include "base/TextUtil.h"

namespace {

void AppendEscape(QString& out, char32_t c)
{
    const QString digits = QString::number(uint(c), 16).toUpper();
    out += c < 0x100 ? QStringLiteral("\\x") + digits.rightJustified(2, u'0')
                     : QStringLiteral("\\u") + digits.rightJustified(4, u'0');
}

QString Escaped(QStringView text, bool keepLayout)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        const char32_t code = c.unicode();
        if (keepLayout && code == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out += c; // "\r\n" is a line break; a lone "\r" would overwrite the line
            continue;
        }
        if (!TerminalText::NeedsEscape(code) || (keepLayout && (code == u'\n' || code == u'\t')))
            out += c;
        else
            AppendEscape(out, code);
    }
    return out;
}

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
    // Besides the hidden controls, the line and paragraph separators (a terminal may break the line) and
    // surrogates that reach here unpaired.
    return IsHiddenControl(c) || c == 0x2028 || c == 0x2029 || (c >= 0xD800 && c <= 0xDFFF);
}

QString Line(QStringView text)
{
    return Escaped(text, false);
}

QString Lines(QStringView text)
{
    return Escaped(text, true);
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
