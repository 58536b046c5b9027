#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace CGXmlChars {

// Classes of the ASCII characters the tokenizer stops at.
enum : uint8_t
{
    NameEnd = 0x1,   // ends a name: the space, every ASCII punctuation mark except - . : _ and the NUL
    Colon = 0x2,     // drops the prefix read so far from a name
    TextStop = 0x4,  // '<', '&', LF, NUL: where a scan of text stops
    ValueStop = 0x8, // '"', '&', LF, NUL: where a scan of an attribute value stops
};

constexpr std::array<uint8_t, 128> MakeClasses()
{
    std::array<uint8_t, 128> table{};
    table[0] = NameEnd | TextStop | ValueStop;
    table[' '] = NameEnd;
    for (char c : std::string_view("!\"#$%&'()*+,/;<=>?@[\\]^`{|}~"))
        table[static_cast<unsigned char>(c)] |= NameEnd;
    table[':'] = Colon;
    table['\n'] = TextStop | ValueStop;
    table['<'] |= TextStop;
    table['&'] |= TextStop | ValueStop;
    table['"'] |= ValueStop;
    return table;
}
inline constexpr std::array<uint8_t, 128> kClasses = MakeClasses();

inline bool Is(char16_t c, uint8_t classes)
{
    return c < 128 && (kClasses[c] & classes);
}

} // namespace CGXmlChars

// The reader's tokenizer. It works in place on its buffer: references are decoded over the source
// text, and every token is a slice of the buffer. The buffer ends in a NUL, which reads as the end
// of input (as does a NUL inside the text).
class CGXmlLexer
{
public:
    enum class Token
    {
        ElementStart,
        EndTag,
        Text,
        AttributeName,
        AttributeValue,
        CData,
        End,
        Error
    };

    // Text from memory: it may never include a file.
    explicit CGXmlLexer(QString text);
    // Reads and decodes a file (strict UTF-8, else Windows-1252); false when it cannot be opened.
    bool LoadFile(const QString& path);

    inline Token Next();
    QStringView TokenText() const { return QStringView(tokenData, tokenLength); }
    const char16_t* TokenData() const { return tokenData; }
    qsizetype TokenLength() const { return tokenLength; }
    // The element start just returned ended in "/>" right after its name.
    bool TokenIsEmptyTag() const { return tokenEmptyTag; }

    int Line() const { return line; }
    const QString& Directory() const { return directory; }
    const QString& FileName() const { return fileName; }
    bool IsFromMemory() const { return fromMemory; }

    std::unique_ptr<CGXmlLexer> nextLexer; // the chain of included files

    CGXmlLexer() = default;

private:
    inline Token ReadTag();
    bool AtCData() const;
    inline Token ReadEndTag();
    Token ReadCData();
    inline Token ReadAttributeName();
    inline Token ReadAttributeValue();
    inline Token ReadText(char16_t* start);
    inline void ReadName();
    inline void SkipWhitespace();
    // Scans to `terminator` ('<' with stop class TextStop, '"' with ValueStop), decoding references
    // in place; false at the end of input.
    inline bool ScanDecoded(char16_t* start, char16_t terminator, uint8_t stops);
    // The part of a scan from the first reference on, where decoded characters move down.
    bool ScanDecodedSlow(char16_t* start, char16_t* p, char16_t terminator);

    QString buffer;
    char16_t* pos = nullptr;
    int line = 1;
    bool afterText = false;
    bool emptyTagEnd = false;
    bool attributesPending = false;
    bool valuePending = false;
    const char16_t* currentName = nullptr;
    qsizetype currentNameLength = 0;
    QString directory;
    QString fileName;
    bool fromMemory = true;

    const char16_t* tokenData = nullptr;
    qsizetype tokenLength = 0;
    bool tokenEmptyTag = false;
};

Q_ALWAYS_INLINE void CGXmlLexer::SkipWhitespace()
{
    for (;; ++pos) {
        const char16_t c = *pos;
        if (c == ' ' || c == '\r' || c == '\t')
            continue;
        if (c != '\n')
            return;
        ++line;
    }
}

Q_ALWAYS_INLINE void CGXmlLexer::ReadName()
{
    const char16_t* start = pos;
    char16_t* p = pos;
    for (;; ++p) {
        if (!CGXmlChars::Is(*p, CGXmlChars::NameEnd | CGXmlChars::Colon))
            continue;
        if (*p != ':')
            break;
        start = p + 1; // a prefix is dropped
    }
    pos = p;
    tokenData = start;
    tokenLength = p - start;
}

inline bool CGXmlLexer::ScanDecoded(char16_t* start, char16_t terminator, uint8_t stops)
{
    for (char16_t* p = pos;; ++p) {
        if (!CGXmlChars::Is(*p, stops))
            continue;
        if (*p == '\n') {
            ++line;
            continue;
        }
        if (*p != terminator)
            return ScanDecodedSlow(start, p, terminator); // a reference, or the end of input
        tokenData = start;
        tokenLength = p - start;
        pos = p + 1; // past the terminator
        return true;
    }
}

Q_ALWAYS_INLINE CGXmlLexer::Token CGXmlLexer::Next()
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
    if (*pos == '<') {
        ++pos;
        return ReadTag();
    }
    if (*pos == 0)
        return Token::End;
    return ReadText(start);
}

inline CGXmlLexer::Token CGXmlLexer::ReadText(char16_t* start)
{
    // Leading whitespace belongs to the text; a text must end at a '<'.
    if (!ScanDecoded(start, '<', CGXmlChars::TextStop))
        return Token::Error;
    afterText = true;
    return Token::Text;
}

inline CGXmlLexer::Token CGXmlLexer::ReadTag()
{
    if (*pos == '/') {
        ++pos;
        return ReadEndTag();
    }
    if (*pos == '!' && AtCData()) {
        pos += 8;
        return ReadCData();
    }
    ReadName();
    currentName = tokenData;
    currentNameLength = tokenLength;
    SkipWhitespace();
    if (*pos == '>') {
        ++pos;
    } else if (*pos == '/') {
        ++pos;
        emptyTagEnd = true;
        tokenEmptyTag = true;
    } else {
        attributesPending = true;
    }
    return Token::ElementStart;
}

inline CGXmlLexer::Token CGXmlLexer::ReadEndTag()
{
    ReadName();
    if (*pos != '>') {
        const char16_t* nameData = tokenData;
        const qsizetype nameLength = tokenLength;
        SkipWhitespace();
        if (*pos != '>')
            return Token::Error;
        tokenData = nameData;
        tokenLength = nameLength;
    }
    ++pos;
    return Token::EndTag;
}

inline CGXmlLexer::Token CGXmlLexer::ReadAttributeName()
{
    attributesPending = false;
    ReadName();
    if (pos[0] != '=' || pos[1] != '"')
        return Token::Error;
    pos += 2;
    valuePending = true;
    return Token::AttributeName;
}

inline CGXmlLexer::Token CGXmlLexer::ReadAttributeValue()
{
    valuePending = false;
    if (!ScanDecoded(pos, '"', CGXmlChars::ValueStop))
        return Token::Error;
    SkipWhitespace();
    if (*pos == '/') {
        ++pos;
        emptyTagEnd = true;
    } else if (*pos == '>') {
        ++pos;
    } else {
        attributesPending = true;
    }
    return Token::AttributeValue;
}
