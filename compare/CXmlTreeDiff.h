#pragma once

#include "compare/CAppDifference.h"

#include <QString>
#include <functional>

class CGXmlNode;

// The differences between two element trees by path, as the INFO and SYSTEM groups report them. Children
// are matched by name and occurrence (the second USER with the second USER), so an element written as an
// attribute matches the same element written as a child: the document model reads both forms alike. A path
// names the elements from below the root, joined by "/", with "[n]" (from 1) where a name occurs more than
// once: "USERS/USER[2]/NAME". An element only one side has is reported once, not with each of its children.
namespace CXmlTreeDiff {

using Emit =
    std::function<void(DiffKind kind, const QString& path, const QString& before, const QString& after)>;

// Either root may be none (the element is missing on that side). withSame: equal leaves are emitted too,
// as Same.
void Compare(const CGXmlNode* a, const CGXmlNode* b, bool withSame, const Emit& report);

// A node's value as a line: a leaf's text, else its leaves as "NAME=text" pairs, shortened past 120
// characters.
QString Summary(const CGXmlNode* node);

} // namespace CXmlTreeDiff
