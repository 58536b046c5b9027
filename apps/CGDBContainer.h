#pragma once

#include "apps/CGDBBlock.h"
#include "apps/CGDBCodeBlock.h"

// A container of the block tree: child containers and code blocks in document order, owned. Every
// walk over the tree keeps its own stack, so no depth of nesting exhausts the call stack.
class CGDBContainer : public CGDBBlock
{
public:
    ~CGDBContainer() override;

    // Drops the subtree, the pins and the name.
    void Clear();

    // The deepest nesting of containers a tree may have, the root counting as level 1.
    static constexpr int kMaxDepth = 256;

    // Builds the tree below a CONTAINER element. A failed load leaves what was built owned here.
    bool Load(const CGXmlNode* element, const CGDBTableList& tables) override;
    // Load, with the reason of a failure: a block or pin without NAME, or containers nested deeper
    // than kMaxDepth.
    bool LoadTree(const CGXmlNode* element, const CGDBTableList& tables, QString* error);
    // Every CONTAINER or CODEBLOCK child element with a NAME matches a child block of that name,
    // which in turn validates it.
    bool Validate(const CGXmlNode* element) const override;
    // Child containers first (depth first), then the code blocks, then the own inputs and outputs.
    void CollectPins(CGDBPinIndex& pinIndex) override;
    // A pin of its own; else searched in the child containers, then the code blocks. `names` gets
    // the names of the blocks entered on the way to it.
    bool Contains(const CGDBPin* pin, QStringList& names) const override;
    // Own pins, then those of the child containers (not of the code blocks), depth first.
    void ListPins(std::vector<const CGDBPin*>& list) const override;

    std::vector<std::unique_ptr<CGDBContainer>> containers;
    std::vector<std::unique_ptr<CGDBCodeBlock>> codeBlocks;
};
