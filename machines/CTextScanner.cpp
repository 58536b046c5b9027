/*
 * A small scanf: Scan walks the format one character at a time while keeping a position in the
 * text and a cursor over the outputs. Format white space skips text white space, other literals
 * must match exactly, and each %d or %s conversion reads from the current position and writes
 * through the next output pointer. The scan stops and returns its count at the first mismatch, at
 * an output of the wrong type, when outputs run out, or at an unknown conversion. LeadingInt is
 * Scan with "%d" and a preset fallback.
 */
#include "machines/CTextScanner.h"

#include <cstdint>

namespace {

// Returns text.size() when only white space remains.
qsizetype SkipSpace(QStringView text, qsizetype pos)
{
    while (pos < text.size() && CTextScanner::IsSpace(text[pos]))
        ++pos;
    return pos;
}

// "%d" from pos; the position after the number, or -1 when no digit follows the white space and sign.
qsizetype ReadInt(QStringView text, qsizetype pos, int& value)
{
    pos = SkipSpace(text, pos);
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    const qsizetype digitsStart = pos;
    // The magnitude is unsigned, so long numbers wrap instead of overflowing: "4294967297" reads
    // as 1.
    uint32_t magnitude = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        magnitude = magnitude * 10u + uint32_t(text[pos].unicode() - u'0');
        ++pos;
    }
    // A lone sign or a non-digit leaves value untouched.
    if (pos == digitsStart)
        return -1;
    // The negation is also done unsigned: "-5" gives 0u - 5 = 4294967291, which converts back to
    // -5.
    value = int(negative ? 0u - magnitude : magnitude);
    return pos;
}

} // namespace

bool CTextScanner::IsSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

int CTextScanner::Scan(QStringView text, QStringView format, std::initializer_list<Output> outputs)
{
    auto output = outputs.begin();
    int assigned = 0;
    qsizetype pos = 0;
    for (qsizetype f = 0; f < format.size(); ++f) {
        const QChar fc = format[f];
        if (IsSpace(fc)) {
            pos = SkipSpace(text, pos);
            continue;
        }
        if (fc != u'%') {
            if (pos >= text.size() || text[pos] != fc)
                return assigned;
            ++pos;
            continue;
        }
        qsizetype width = 0;
        // A width such as "%255s" is read here. It is parsed for "%d" too, but ignored there.
        while (++f < format.size() && format[f] >= u'0' && format[f] <= u'9')
            width = width * 10 + (format[f].unicode() - u'0');
        // A format that ends inside a conversion, or has more conversions than outputs, ends the
        // scan.
        if (f >= format.size() || output == outputs.end())
            return assigned;
        if (format[f] == u'd') {
            int* const* target = std::get_if<int*>(&*output);
            int value = 0;
            const qsizetype next = ReadInt(text, pos, value);
            // An output of the other variant type stops the scan with nothing assigned.
            if (!target || next < 0)
                return assigned;
            **target = value;
            pos = next;
        } else if (format[f] == u's') {
            QString* const* target = std::get_if<QString*>(&*output);
            pos = SkipSpace(text, pos);
            const qsizetype start = pos;
            // Width counts characters from start. Characters past the width stay in the text for
            // the next format item.
            while (pos < text.size() && !IsSpace(text[pos]) && (width == 0 || pos - start < width))
                ++pos;
            if (!target || pos == start)
                return assigned;
            **target = text.mid(start, pos - start).toString();
        } else {
            return assigned;
        }
        ++output;
        ++assigned;
    }
    return assigned;
}

// Scan assigns only after a successful read, so "abc" keeps the fallback and "  -12x" gives -12.
int CTextScanner::LeadingInt(QStringView text, int fallback)
{
    int value = fallback;
    Scan(text, u"%d", {&value});
    return value;
}
