#pragma once

#include <QString>
#include <QStringView>
#include <memory>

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

    Token Next();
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
    Token ReadTag();
    Token ReadEndTag();
    Token ReadCData();
    Token ReadAttributeName();
    Token ReadAttributeValue();
    Token ReadText(char16_t* start);
    void ReadName();
    void SkipWhitespace();
    // Scans to `terminator`, decoding references in place; false at the end of input.
    bool ScanDecoded(char16_t* start, char16_t terminator);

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
