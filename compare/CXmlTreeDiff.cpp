/*
 * Compares two element trees without recursion and reports each difference through a callback, by
 * slash-joined path. For each matched pair, CountNames takes the larger per-name count of the two
 * sides, so Children gives both sides the same segment scheme. Children are then matched by
 * segment. An element only one side has is reported with a Summary of its content and is not
 * descended into. Summary flattens a subtree into NAME=text pairs in document order.
 */
#include "compare/CXmlTreeDiff.h"

#include "base/CGXmlNode.h"

#include <QHash>
#include <QSet>
#include <vector>

namespace {

// Once the text passes this many characters, Summary stops collecting leaves and cuts the text,
// adding "...".
constexpr qsizetype kSummaryLength = 120;

struct Child
{
    const CGXmlNode* node;
    QString segment; // the path segment: the name, with "[n]" when the name repeats
};

// Each child with its path segment; `counts` gives how often each name occurs on either side.
std::vector<Child> Children(const CGXmlNode* parent, const QHash<QStringView, int>& counts)
{
    std::vector<Child> children;
    QHash<QStringView, int> seen;
    for (const CGXmlNode* child = parent ? parent->GetFirstChild() : nullptr; child;
         child = child->GetNext()) {
        const int occurrence = ++seen[child->GetName()];
        QString segment = child->GetName().toString();
        // A name gets an index only when either side has it more than once. With two USER under A
        // and one under B, both sides write USER[1], and A's second is USER[2], which B lacks, so
        // it is reported as Removed.
        if (counts.value(child->GetName()) > 1)
            segment += u"[%1]"_qs.arg(occurrence);
        children.push_back({child, segment});
    }
    return children;
}

void CountNames(const CGXmlNode* parent, QHash<QStringView, int>& counts)
{
    QHash<QStringView, int> own;
    for (const CGXmlNode* child = parent ? parent->GetFirstChild() : nullptr; child; child = child->GetNext())
        ++own[child->GetName()];
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        counts[it.key()] = std::max(counts.value(it.key()), it.value());
}

QString Join(const QString& path, const QString& segment)
{
    return path.isEmpty() ? segment : path + u'/' + segment;
}

} // namespace

namespace CXmlTreeDiff {

QString Summary(const CGXmlNode* node)
{
    if (!node)
        return {};
    if (!node->GetFirstChild())
        return node->GetText().toString();
    QString text;
    // The leaves in document order, depth first.
    std::vector<std::pair<const CGXmlNode*, QString>> stack{{node, QString()}};
    // The walk stops as soon as the text passes the limit, so a large subtree is not read in full.
    while (!stack.empty() && text.size() <= kSummaryLength) {
        const auto [current, path] = stack.back();
        stack.pop_back();
        // A leaf below the root adds its path relative to the root and its text, e.g.
        // "USER/NAME=x".
        if (!current->GetFirstChild() && current != node) {
            if (!text.isEmpty())
                text += u", "_qs;
            text += path + u'=' + current->GetText().toString();
            continue;
        }
        std::vector<std::pair<const CGXmlNode*, QString>> children;
        for (const CGXmlNode* child = current->GetFirstChild(); child; child = child->GetNext())
            children.emplace_back(child, Join(path, child->GetName().toString()));
        // Children are pushed in reverse so the first child comes off the stack next, keeping
        // document order.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    if (text.size() > kSummaryLength)
        text = text.left(kSummaryLength) + u"..."_qs;
    return text;
}

void Compare(const CGXmlNode* a, const CGXmlNode* b, bool withSame, const Emit& report)
{
    if (!a && !b)
        return;
    // A root only one side has is reported under its own name, with its Summary on that side only,
    // and nothing below it is compared.
    if (!a || !b) {
        const CGXmlNode* only = a ? a : b;
        report(a ? DiffKind::Removed : DiffKind::Added, only->GetName().toString(),
               a ? Summary(a) : QString(), b ? Summary(b) : QString());
        return;
    }
    // A pair of elements to compare, or an element only one side has (b or a none) to report.
    struct Item
    {
        const CGXmlNode* a;
        const CGXmlNode* b;
        QString path;
    };
    // Depth first with a stack of its own: a document may nest deeper than the call stack allows. Items
    // come off the stack in document order: A's children, then those only B has.
    std::vector<Item> stack{{a, b, QString()}};
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (!item.a || !item.b) {
            report(item.a ? DiffKind::Removed : DiffKind::Added, item.path, Summary(item.a), Summary(item.b));
            continue;
        }
        // Text is compared as-is only when both elements are leaves; otherwise surrounding
        // whitespace is trimmed first, so indentation around child elements is not reported as a
        // change.
        const bool leaves = !item.a->GetFirstChild() && !item.b->GetFirstChild();
        const QStringView textA = leaves ? item.a->GetText() : item.a->GetText().trimmed();
        const QStringView textB = leaves ? item.b->GetText() : item.b->GetText().trimmed();
        // The root pair (empty path) never reports its own text; Same is emitted only for leaf
        // pairs, and only when withSame is set.
        if (!item.path.isEmpty() && (textA != textB || (withSame && leaves)))
            report(textA != textB ? DiffKind::Changed : DiffKind::Same, item.path, textA.toString(),
                   textB.toString());
        if (leaves)
            continue;

        QHash<QStringView, int> counts;
        CountNames(item.a, counts);
        CountNames(item.b, counts);
        const std::vector<Child> childrenA = Children(item.a, counts);
        const std::vector<Child> childrenB = Children(item.b, counts);
        // B's children by segment, so each child of A finds its partner or none; a child of A with
        // no partner becomes a Removed item when it is popped.
        QHash<QString, const CGXmlNode*> bySegmentB;
        for (const Child& child : childrenB)
            bySegmentB.insert(child.segment, child.node);
        QSet<QString> inA;
        std::vector<Item> next;
        for (const Child& child : childrenA) {
            inA.insert(child.segment);
            next.push_back({child.node, bySegmentB.value(child.segment), Join(item.path, child.segment)});
        }
        // B's unmatched children follow A's, in B's order, as Added items.
        for (const Child& child : childrenB) {
            if (!inA.contains(child.segment))
                next.push_back({nullptr, child.node, Join(item.path, child.segment)});
        }
        stack.insert(stack.end(), next.rbegin(), next.rend());
    }
}

} // namespace CXmlTreeDiff
