/*
 * Holds the lexer's out-of-line scanning: file loading, CDATA sections, and the slow path of text
 * and value scans, which decodes character references in place. Decoding writes behind the read
 * position. This works because every reference decodes to fewer UTF-16 units than it occupies, so
 * each token stays a slice of the one buffer.
 */
#include "base/CGXmlLexer.h"

#include "base/TextCodec.h"

#include <QFile>
#include <array>

namespace {

// Stops at the first mismatch, so a read that reaches the buffer's NUL ends there, since no
// pattern contains one.
inline bool StartsWith(const char16_t* p, std::u16string_view s)
{
    for (char16_t c : s) {
        if (*p != c)
            return false;
        ++p;
    }
    return true;
}

inline int HexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes the reference at `p` (an '&') and writes its characters at `w`. Returns the read position
// after the reference. A malformed reference drops the '&' (and a following '#' or "#x") only.
inline const char16_t* DecodeReference(const char16_t* p, char16_t*& w)
{
    static constexpr struct
    {
        std::u16string_view name;
        char16_t value;
    } kNamed[] = {{u"amp;", '&'}, {u"lt;", '<'}, {u"gt;", '>'}, {u"apos;", '\''}, {u"quot;", '"'}};

    ++p; // the ampersand
    if (*p != '#') {
        for (const auto& ref : kNamed) {
            if (StartsWith(p, ref.name)) {
                *w++ = ref.value;
                return p + ref.name.size();
            }
        }
        return p;
    }
    ++p; // '#'
    const bool hex = *p == 'x';
    if (hex)
        ++p;
    const char16_t* digits = p;
    char32_t code = 0;
    for (;; ++p) {
        const int v = hex ? HexValue(*p) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
        if (v < 0)
            break;
        // Once the code passes 0x10FFFF it stops growing, so a long run of digits cannot overflow.
        code = code > 0x10FFFF ? code : code * (hex ? 16 : 10) + char32_t(v);
    }
    // Example: "&#;" drops only "&#" and keeps the semicolon.
    if (p == digits || *p != ';')
        return digits; // not a reference: its characters stay in the text
    ++p;
    // A zero or out-of-range code is dropped whole, semicolon included, and writes nothing.
    if (code == 0 || code > 0x10FFFF)
        return p;
    // Example: &#x1F600; leaves 0xF600 after the subtraction, which is written as 0xD83D and then
    // 0xDE00.
    if (code >= 0x10000) {
        code -= 0x10000;
        *w++ = char16_t(0xD800 + (code >> 10));
        *w++ = char16_t(0xDC00 + (code & 0x3FF));
    } else {
        *w++ = char16_t(code);
    }
    return p;
}

} // namespace

CGXmlLexer::CGXmlLexer(QString text) : buffer(std::move(text))
{
    pos = reinterpret_cast<char16_t*>(buffer.data()); // detaches: the lexer writes into its own text
}

bool CGXmlLexer::LoadFile(const QString& path)
{
    fromMemory = false;
    qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        slash = path.lastIndexOf(u'\\');
    // Either separator is accepted, '/' first; a path without one has an empty directory.
    directory = slash < 0 ? QString() : path.left(slash);
    fileName = slash < 0 ? path : path.mid(slash + 1);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    buffer = FromUtf8(bytes);
    pos = reinterpret_cast<char16_t*>(buffer.data());
    // The line count starts again for each loaded file.
    line = 1;
    return true;
}

bool CGXmlLexer::AtCData() const
{
    return StartsWith(pos, u"![CDATA[");
}

bool CGXmlLexer::ScanDecodedSlow(char16_t* start, char16_t* p, char16_t terminator)
{
    // Writing starts at the first reference; everything before it is already in place.
    char16_t* w = p;
    while (*p != terminator) {
        const char16_t c = *p;
        if (c == 0) {
            pos = p;
            return false;
        }
        if (c == '&') {
            p = const_cast<char16_t*>(DecodeReference(p, w));
            continue;
        }
        if (c == '\n')
            ++line;
        *w++ = c;
        ++p;
    }
    tokenData = start;
    tokenLength = w - start;
    pos = p + 1; // past the terminator
    return true;
}

CGXmlLexer::Token CGXmlLexer::ReadCData()
{
    char16_t* start = pos;
    for (char16_t* p = pos;; ++p) {
        if (*p == 0) {
            pos = p;
            return Token::Error;
        }
        if (*p == '\n')
            ++line;
        // p[1] and p[2] are read only when the earlier characters matched, so a NUL stops the
        // reads.
        if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
            tokenData = start;
            tokenLength = p - start;
            pos = p + 3;
            return Token::CData;
        }
    }
}
