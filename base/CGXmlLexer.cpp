#include "base/CGXmlLexer.h"

#include "base/TextCodec.h"

#include <QFile>
#include <array>

namespace {

// Characters that end a name: the space, every ASCII punctuation mark except - . : _ and the NUL
// that ends the input. Tab, CR and LF are not among them.
constexpr std::array<bool, 128> MakeNameDelimiters()
{
    std::array<bool, 128> table{};
    table[0] = true;
    table[' '] = true;
    for (char c : std::string_view("!\"#$%&'()*+,/;<=>?@[\\]^`{|}~"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}
constexpr std::array<bool, 128> kNameDelimiter = MakeNameDelimiters();

inline bool IsNameDelimiter(char16_t c)
{
    return c < 128 && kNameDelimiter[c];
}

inline bool IsWhitespace(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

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
        code = code > 0x10FFFF ? code : code * (hex ? 16 : 10) + char32_t(v);
    }
    if (p == digits || *p != ';')
        return digits; // not a reference: its characters stay in the text
    ++p;
    if (code == 0 || code > 0x10FFFF)
        return p;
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
    line = 1;
    return true;
}

void CGXmlLexer::SkipWhitespace()
{
    while (IsWhitespace(*pos)) {
        if (*pos == '\n')
            ++line;
        ++pos;
    }
}

void CGXmlLexer::ReadName()
{
    const char16_t* start = pos;
    while (!IsNameDelimiter(*pos)) {
        if (*pos == ':')
            start = pos + 1; // a prefix is dropped
        ++pos;
    }
    tokenData = start;
    tokenLength = pos - start;
}

bool CGXmlLexer::ScanDecoded(char16_t* start, char16_t terminator)
{
    char16_t* p = pos;
    // Fast path: no reference yet, nothing to move.
    while (*p != terminator && *p != '&' && *p != 0) {
        if (*p == '\n')
            ++line;
        ++p;
    }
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

CGXmlLexer::Token CGXmlLexer::Next()
{
    tokenEmptyTag = false;
    if (valuePending)
        return ReadAttributeValue();
    if (emptyTagEnd) {
        emptyTagEnd = false;
        if (*pos != '>')
            return Token::Error;
        ++pos;
        tokenData = currentName;
        tokenLength = currentNameLength;
        return Token::EndTag;
    }
    if (attributesPending)
        return ReadAttributeName();
    if (afterText) {
        afterText = false;
        return ReadTag();
    }
    char16_t* start = pos;
    SkipWhitespace();
    if (*pos == 0)
        return Token::End;
    if (*pos == '<') {
        ++pos;
        return ReadTag();
    }
    return ReadText(start);
}

CGXmlLexer::Token CGXmlLexer::ReadText(char16_t* start)
{
    // Leading whitespace belongs to the text; a text must end at a '<'.
    if (!ScanDecoded(start, '<'))
        return Token::Error;
    afterText = true;
    return Token::Text;
}

CGXmlLexer::Token CGXmlLexer::ReadTag()
{
    if (*pos == '/') {
        ++pos;
        return ReadEndTag();
    }
    if (StartsWith(pos, u"![CDATA[")) {
        pos += 8;
        return ReadCData();
    }
    ReadName();
    currentName = tokenData;
    currentNameLength = tokenLength;
    const char16_t* nameData = tokenData;
    const qsizetype nameLength = tokenLength;
    SkipWhitespace();
    if (*pos == '/') {
        ++pos;
        emptyTagEnd = true;
        tokenEmptyTag = true;
    } else if (*pos == '>') {
        ++pos;
    } else {
        attributesPending = true;
    }
    tokenData = nameData;
    tokenLength = nameLength;
    return Token::ElementStart;
}

CGXmlLexer::Token CGXmlLexer::ReadEndTag()
{
    ReadName();
    const char16_t* nameData = tokenData;
    const qsizetype nameLength = tokenLength;
    SkipWhitespace();
    if (*pos != '>')
        return Token::Error;
    ++pos;
    tokenData = nameData;
    tokenLength = nameLength;
    return Token::EndTag;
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
        if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
            tokenData = start;
            tokenLength = p - start;
            pos = p + 3;
            return Token::CData;
        }
    }
}

CGXmlLexer::Token CGXmlLexer::ReadAttributeName()
{
    attributesPending = false;
    ReadName();
    if (pos[0] != '=' || pos[1] != '"')
        return Token::Error;
    pos += 2;
    valuePending = true;
    return Token::AttributeName;
}

CGXmlLexer::Token CGXmlLexer::ReadAttributeValue()
{
    valuePending = false;
    if (!ScanDecoded(pos, '"'))
        return Token::Error;
    const char16_t* valueData = tokenData;
    const qsizetype valueLength = tokenLength;
    SkipWhitespace();
    if (*pos == '/') {
        ++pos;
        emptyTagEnd = true;
    } else if (*pos == '>') {
        ++pos;
    } else {
        attributesPending = true;
    }
    tokenData = valueData;
    tokenLength = valueLength;
    return Token::AttributeValue;
}
