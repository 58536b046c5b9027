#pragma once

#include "base/CGXmlNode.h"

#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

class CGTextStore;
class CGXmlLexer;
class CGXmlWriter;

// Result codes of LoadFile and ParseText.
enum CGXmlResult : int
{
    XmlOk = 0,
    XmlCantOpen = -1,
    XmlMalformed = -2,
    XmlNoTokens = -3,
};

// A document of the XML dialect: elements, double-quoted attributes, text, references, CDATA and
// the INCLUDEXMLFILE inclusion element. The document owns its nodes and its source buffers.
//
// Errors go into a caller-owned text: only an empty error text receives a message, so the
// innermost failure is the one reported; messages are cut to errorSize - 1 characters.
class CGXml
{
public:
    CGXml();
    // A document whose root is a new element with that name and text, both copied into the store.
    CGXml(CGTextStore& store, QStringView rootName, QStringView rootText = {});
    virtual ~CGXml();
    CGXml(const CGXml&) = delete;
    CGXml& operator=(const CGXml&) = delete;

    // 0 parsed; -1 the file cannot be opened; -2 malformed; -3 no tokens. Inclusions are resolved
    // relative to the including file's folder.
    int LoadFile(const QString& path, QString& error, int errorSize, QStringView expectedRoot = {});
    // Parses text from memory (network, application files): it never opens a local file, so an
    // INCLUDEXMLFILE fails the parse. The document keeps the text; a null text gives -3.
    int ParseText(QStringView sourceName, QString text, QString& error, int errorSize,
                  QStringView expectedRoot = {});

    CGXmlNode* GetRoot() const { return root; }
    CGXmlNode* Find(QStringView path) const { return root ? root->FindPath(path) : nullptr; }
    void SetValue(CGTextStore& store, QStringView path, QStringView value);

    // Writes the root element and its subtree (further top-level elements are not written).
    void Write(CGXmlWriter& writer) const;

    // Deepest element nesting a parse accepts; deeper input fails with a message, never a crash.
    static constexpr int kMaxDepth = 10000;
    // Most files one document may include (a file that includes itself stops here).
    static constexpr int kMaxIncludedFiles = 64;

protected:
    // Called for every element start and attribute name before a node is made: 0 continues,
    // 2 fails the element, any other value skips the item.
    virtual int ElementHook(QStringView name, CGXmlLexer& lexer, CGXmlNode* parent, QString& error,
                            int errorSize);

private:
    friend class CGXmlNode;
    friend class CGXmlParser;

    CGXmlNode* NewNode();
    // An uninitialised node from the arena.
    CGXmlNode* AllocateNode()
    {
        if (nextNode == blockEnd)
            AddNodeBlock();
        return nextNode++;
    }
    void AddNodeBlock();
    void Reset();
    int Parse(QStringView sourceName, std::unique_ptr<CGXmlLexer> newLexer, QString& error, int errorSize,
              QStringView expectedRoot);
    void MakeEmptyRoot(QStringView expectedRoot);

    std::unique_ptr<CGXmlLexer> lexer;
    CGXmlNode* root = nullptr;
    QString rootNameCopy; // backs the name of an empty root made after -1 or -3

    // Node arena: blocks that grow geometrically; nodes are trivially destructible.
    std::vector<std::unique_ptr<CGXmlNode[]>> nodeBlocks;
    CGXmlNode* nextNode = nullptr; // next free node of the newest block
    CGXmlNode* blockEnd = nullptr;
    qsizetype blockSize = 0;
};

// Writes a message into an empty error text, cut to errorSize - 1 characters.
void CGXmlSetError(QString& error, int errorSize, const QString& message);
