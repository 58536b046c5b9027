#pragma once

#include <QStringView>
#include <cstdint>

class CGTextStore;
class CGXml;
class CGXmlWriter;

// One element or attribute of a document. Names and texts are views into the document's source
// buffer or into a caller's CGTextStore; the node owns neither. Nodes are owned by their document.
class CGXmlNode
{
public:
    enum Flag : uint16_t
    {
        EmptyTag = 0x1,  // read as "<name/>" (no attributes)
        Attribute = 0x2, // an attribute: never has children
    };

    QStringView GetName() const { return QStringView(name, nameLength); }
    QStringView GetText() const { return QStringView(text, textLength); }
    CGXmlNode* GetFirstChild() const { return IsAttribute() ? nullptr : firstChild; }
    CGXmlNode* GetNext() const { return next; }
    CGXmlNode* GetParent() const { return parent; }
    bool IsAttribute() const { return flags & Attribute; }
    bool IsEmptyTag() const { return flags & EmptyTag; }
    bool HasElementChildren() const;

    // First child named exactly `childName`; with attributesOnly, element children are skipped.
    CGXmlNode* FindChild(QStringView childName, bool attributesOnly = false) const;
    // Names separated by runs of spaces, each looked up with FindChild below the node found so far.
    CGXmlNode* FindPath(QStringView path) const;

    // With reuse, the first child of that name when there is one; otherwise a new last child element.
    CGXmlNode* AddChild(CGTextStore& store, QStringView childName, bool reuse);
    CGXmlNode* FindOrAddPath(CGTextStore& store, QStringView path);
    void SetText(CGTextStore& store, QStringView value);
    void SetInt(CGTextStore& store, int value);

    // "y", "yes", "t", "true" / "n", "no", "f", "false", else a decimal integer greater than 0.
    bool GetBool() const;
    // The text as an unsigned decimal number (leading whitespace allowed), else defaultValue.
    unsigned GetUInt(unsigned defaultValue) const;

    void Write(CGXmlWriter& writer) const;
    // Every element below this node without any children becomes an attribute of its parent.
    void ConvertLeavesToAttributes();

private:
    friend class CGXml;
    friend class CGXmlParser;

    void SetName(QStringView view)
    {
        name = reinterpret_cast<const char16_t*>(view.data());
        nameLength = int32_t(view.size());
    }
    void SetTextView(QStringView view)
    {
        text = reinterpret_cast<const char16_t*>(view.data());
        textLength = int32_t(view.size());
    }
    void Init(CGXml* document, const char16_t* nodeName, qsizetype nodeNameLength, uint16_t nodeFlags)
    {
        name = nodeName;
        text = nullptr;
        nameLength = int32_t(nodeNameLength);
        textLength = 0;
        flags = nodeFlags;
        next = firstChild = lastChild = parent = nullptr;
        owner = document;
    }
    void AppendChild(CGXmlNode* child)
    {
        child->parent = this;
        child->next = nullptr;
        if (lastChild)
            lastChild->next = child;
        else
            firstChild = child;
        lastChild = child;
    }

    const char16_t* name;
    const char16_t* text;
    int32_t nameLength;
    int32_t textLength;
    uint16_t flags;
    CGXmlNode* next;
    CGXmlNode* firstChild;
    CGXmlNode* lastChild;
    CGXmlNode* parent;
    CGXml* owner;
};
