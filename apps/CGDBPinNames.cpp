/*
 * Builds, for a database's tree, a flat table of blocks that each hold their parent's index, plus
 * a map from each pin to its block. A pin's display name is then built by following parent indices
 * instead of searching the tree. Entry 0 has no block and stands for the root, whose own pins map
 * to it. The object reads the database's pin index on every lookup, and its table reflects the
 * tree as built at construction.
 */
#include "apps/CGDBPinNames.h"

#include "apps/CGDB.h"

CGDBPinNames::CGDBPinNames(const CGDB& database) : database(database)
{
    // Depth first with a stack of its own, as the tree's walks are, so no nesting exhausts the stack.
    const CGDBContainer& root = database.Root();
    // The root entry has no block and parent -1, and it ends every upward walk.
    AddBlock(nullptr, -1);
    for (const auto* list : {&root.inputs, &root.outputs}) {
        for (const auto& pin : *list)
            blockOfPin.emplace(pin.get(), 0);
    }
    std::vector<std::pair<const CGDBContainer*, int>> stack{{&root, 0}};
    while (!stack.empty()) {
        const auto [container, index] = stack.back();
        stack.pop_back();
        // A container's code blocks and child containers all take the index of the container as
        // their parent.
        for (const auto& code : container->codeBlocks)
            AddBlock(code.get(), index);
        for (const auto& child : container->containers) {
            AddBlock(child.get(), index);
            // blocks.size() - 1 is the index AddBlock has just given the child, and it becomes the
            // parent of the child's own blocks.
            stack.emplace_back(child.get(), int(blocks.size() - 1));
        }
    }
}

void CGDBPinNames::AddBlock(const CGDBBlock* block, int parent)
{
    blocks.push_back({block, parent});
    // The root entry adds no pins here; the root's pins are mapped separately.
    if (!block)
        return;
    const int index = int(blocks.size() - 1);
    for (const auto& pin : block->inputs)
        blockOfPin.emplace(pin.get(), index);
    for (const auto& pin : block->outputs)
        blockOfPin.emplace(pin.get(), index);
}

bool CGDBPinNames::PinDisplayName(uint32_t pinId, QString& out) const
{
    const auto pin = database.PinIndex().find(pinId);
    if (pin == database.PinIndex().end())
        return false;
    const auto holder = blockOfPin.find(pin->second);
    if (holder == blockOfPin.end())
        return false;
    // The blocks from the pin's up to the root's child, then joined from the top down.
    std::vector<const QString*> names;
    // Here 4 is for "Main" and 1 for the dot before the pin, and each block adds one for its dot.
    // A pin "P" in block "B" of container "A" gives 4 + 1 + 1 + 2 + 2 = 10, the length of
    // "Main.A.B.P".
    qsizetype length = 4 + 1 + pin->second->name.size();
    // The walk stops at the root entry, so a root pin collects no names and gives "Main.P".
    for (int index = holder->second; blocks[size_t(index)].block; index = blocks[size_t(index)].parent) {
        names.push_back(&blocks[size_t(index)].block->name);
        length += 1 + names.back()->size();
    }
    QString text;
    text.reserve(length);
    text += u"Main";
    // The names were gathered from the pin upward, so they are joined in reverse.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        text += u'.';
        text += **name;
    }
    text += u'.';
    text += pin->second->name;
    out = text;
    return true;
}
