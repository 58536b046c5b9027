/*
 * Navigates, edits, converts and writes CGXmlNode trees. Paths are space-separated names resolved
 * one child at a time. New names and texts are copied into a CGTextStore before a node keeps a
 * view of them. The number and boolean getters read the text the way the C library reads a leading
 * decimal. Writing and leaf conversion use explicit stacks, so deep trees never recurse.
 */
#include "base/CGXmlNode.h"

#include "base/CGTextStore.h"
#include "base/CGXml.h"
#include "base/CGXmlWriter.h"

#include <climits>
#include <vector>

namespace {

// Longest single name a path may hold; a longer one fails the whole path.
constexpr qsizetype kMaxPathName = 1023;

inline bool IsCSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Splits a path into names at runs of spaces, calling visit(name) until it returns false.
template <typename Visit> bool ForEachPathName(QStringView path, Visit visit)
{
    qsizetype i = 0;
    while (i < path.size()) {
        // Only the space separates names; tabs and newlines stay inside a name. Example: "  a  b "
        // visits a, then b.
        while (i < path.size() && path[i] == u' ')
            ++i;
        const qsizetype start = i;
        while (i < path.size() && path[i] != u' ')
            ++i;
        // Only trailing spaces are left, or the path was empty, which visits nothing and succeeds.
        if (i == start)
            break;
        if (i - start > kMaxPathName)
            return false;
        if (!visit(path.mid(start, i - start)))
            return false;
    }
    return true;
}

} // namespace

bool CGXmlNode::HasElementChildren() const
{
    for (const CGXmlNode* child = GetFirstChild(); child; child = child->next) {
        if (!child->IsAttribute())
            return true;
    }
    return false;
}

CGXmlNode* CGXmlNode::FindChild(QStringView childName, bool attributesOnly) const
{
    for (CGXmlNode* child = GetFirstChild(); child; child = child->next) {
        if (attributesOnly && !child->IsAttribute())
            continue;
        if (child->GetName() == childName)
            return child;
    }
    return nullptr;
}

CGXmlNode* CGXmlNode::FindPath(QStringView path) const
{
    const CGXmlNode* node = this;
    // An empty path returns this node itself.
    if (!ForEachPathName(path, [&](QStringView name) {
            node = node->FindChild(name);
            return node != nullptr;
        }))
        return nullptr;
    return const_cast<CGXmlNode*>(node);
}

CGXmlNode* CGXmlNode::AddChild(CGTextStore& store, QStringView childName, bool reuse)
{
    if (reuse) {
        // With reuse, the first child FindChild finds under that name is returned instead of a
        // duplicate being added.
        if (CGXmlNode* existing = FindChild(childName))
            return existing;
    }
    CGXmlNode* child = owner->NewNode();
    const QStringView stored = store.Store(childName);
    child->SetName(stored);
    AppendChild(child);
    return child;
}

CGXmlNode* CGXmlNode::FindOrAddPath(CGTextStore& store, QStringView path)
{
    CGXmlNode* node = this;
    // Missing names are added on the way, so a path that fails on an overlong name may already
    // have added the names before it.
    if (!ForEachPathName(path, [&](QStringView name) {
            node = node->AddChild(store, name, true);
            return true;
        }))
        return nullptr;
    return node;
}

void CGXmlNode::SetText(CGTextStore& store, QStringView value)
{
    const QStringView stored = store.Store(value);
    SetTextView(stored);
}

void CGXmlNode::SetInt(CGTextStore& store, int value)
{
    SetText(store, QString::number(value));
}

namespace {

// The leading decimal number of a text as the C library reads one: whitespace, an optional sign, digits.
struct LeadingDecimal
{
    bool negative = false;
    bool hasDigits = false;
    unsigned long long magnitude = 0; // stops growing once above UINT_MAX
};

LeadingDecimal ReadLeadingDecimal(QStringView t)
{
    LeadingDecimal number;
    qsizetype i = 0;
    while (i < t.size() && IsCSpace(t[i]))
        ++i;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        number.negative = t[i++] == u'-';
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
        number.hasDigits = true;
        // Checking before each step keeps the product in range, at most UINT_MAX * 10 + 9.
        if (number.magnitude <= UINT_MAX)
            number.magnitude = number.magnitude * 10 + (t[i].unicode() - u'0');
    }
    return number;
}

} // namespace

bool CGXmlNode::GetBool() const
{
    const QStringView t = GetText();
    // The words are matched exactly and case-sensitively; anything else falls back to the number.
    if (t == u"y" || t == u"yes" || t == u"t" || t == u"true")
        return true;
    if (t == u"n" || t == u"no" || t == u"f" || t == u"false")
        return false;
    const LeadingDecimal number = ReadLeadingDecimal(t);
    // Examples: "2abc" is true; "-5", "0" and the empty text are false.
    return number.magnitude > 0 && !number.negative;
}

unsigned CGXmlNode::GetUInt(unsigned defaultValue) const
{
    const LeadingDecimal number = ReadLeadingDecimal(GetText());
    if (!number.hasDigits)
        return defaultValue;
    // Clamps, so "99999999999" gives UINT_MAX.
    const unsigned value = number.magnitude > UINT_MAX ? UINT_MAX : unsigned(number.magnitude);
    // A negative value wraps as unsigned arithmetic does: "-1" gives UINT_MAX, and "-0" gives 0.
    return number.negative ? 0u - value : value;
}

namespace {

// Writes the start of a node; returns true when the node is complete, false when its element
// children (or its text) and end tag are still due.
bool WriteNodeStart(const CGXmlNode& node, CGXmlWriter& writer)
{
    bool started = false;
    bool hasAttributes = false;
    bool hasElements = false;
    // A first pass sorts the children, because attributes must be written before the start tag
    // closes.
    for (const CGXmlNode* child = node.GetFirstChild(); child; child = child->GetNext()) {
        if (child->IsAttribute())
            hasAttributes = true;
        else
            hasElements = true;
    }
    // With attributes and nothing else, the element closes as a self-closing tag; without
    // attributes, only an element read as an empty tag is written self-closing, and other empty
    // ones get a separate end tag.
    if (hasAttributes) {
        writer.StartElement(node.GetName());
        started = true;
        for (const CGXmlNode* child = node.GetFirstChild(); child; child = child->GetNext()) {
            if (child->IsAttribute()) {
                // Always with a value, so an attribute made from an empty leaf reads back.
                const QStringView value = child->GetText();
                writer.WriteAttribute(child->GetName(), value.isNull() ? QStringView(u"") : value);
            }
        }
        if (node.GetText().isEmpty() && !hasElements) {
            writer.EndStartTag(true);
            return true;
        }
    } else if (!hasElements && node.GetText().isEmpty() && node.IsEmptyTag()) {
        writer.StartElement(node.GetName());
        writer.EndStartTag(true);
        return true;
    }
    if (!started)
        writer.StartElement(node.GetName());
    writer.EndStartTag(false);
    // Text is written only when there are no element children; an element with both keeps just its
    // children.
    if (!hasElements) {
        writer.WriteText(node.GetText());
        writer.EndElement();
        return true;
    }
    // The caller writes the element children and then the end tag.
    return false;
}

const CGXmlNode* NextElement(const CGXmlNode* node)
{
    while (node && node->IsAttribute())
        node = node->GetNext();
    return node;
}

} // namespace

void CGXmlNode::Write(CGXmlWriter& writer) const
{
    // Depth-first with an explicit stack: each entry is an open element and its next element child.
    struct Entry
    {
        const CGXmlNode* nextChild;
    };
    if (WriteNodeStart(*this, writer))
        return;
    // NextElement skips attribute children, which WriteNodeStart has already written.
    std::vector<Entry> stack{{NextElement(GetFirstChild())}};
    while (!stack.empty()) {
        Entry& top = stack.back();
        const CGXmlNode* child = top.nextChild;
        // All children are written, so this element closes.
        if (!child) {
            writer.EndElement();
            stack.pop_back();
            continue;
        }
        // Advanced before descending, so the entry is ready when the child's subtree is done; top
        // is not used after the push below, which may reallocate.
        top.nextChild = NextElement(child->GetNext());
        if (!WriteNodeStart(*child, writer))
            stack.push_back({NextElement(child->GetFirstChild())});
    }
}

void CGXmlNode::ConvertLeavesToAttributes()
{
    // Starts from the children, so this node itself never changes.
    std::vector<CGXmlNode*> pending;
    for (CGXmlNode* child = GetFirstChild(); child; child = child->next)
        pending.push_back(child);
    while (!pending.empty()) {
        CGXmlNode* node = pending.back();
        pending.pop_back();
        if (node->IsAttribute())
            continue;
        // Every element without children, at any depth, becomes an attribute and loses EmptyTag:
        // for r holding a, which holds b with text 1, b becomes an attribute and a is written as a
        // b="1" in one self-closing tag.
        if (!node->firstChild) {
            node->flags = uint16_t((node->flags | Attribute) & ~EmptyTag);
            continue;
        }
        // An element holding only attributes still has a child, so it stays an element.
        for (CGXmlNode* child = node->firstChild; child; child = child->next)
            pending.push_back(child);
    }
}
