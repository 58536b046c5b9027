/*
 * Builds, checks, walks and tears down the container tree, each with an explicit stack rather than
 * recursion. Loading creates each child block as its element is met and reads a container's own
 * NAME and pins only after all its children are done. The other walks visit the tree in fixed
 * orders. Those orders decide which pin wins a shared id in the index, which block names Contains
 * reports and the order of ListPins.
 */
#include "apps/CGDBContainer.h"

#include "apps/CGDBCodeBlock.h"
#include "base/CGXmlNode.h"

#include <algorithm>

namespace {

// Only the first block of a name is ever found, so elements that repeat a name are all checked
// against that one block.
template <typename Block>
const Block* FindByName(const std::vector<std::unique_ptr<Block>>& blocks, QStringView name)
{
    const auto it =
        std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b->name == name; });
    return it == blocks.end() ? nullptr : it->get();
}

} // namespace

CGDBContainer::~CGDBContainer()
{
    // Flattening the subtree here keeps the destruction of members from recursing through a deep
    // tree.
    Clear();
}

void CGDBContainer::Clear()
{
    // Unlinks the subtree level by level, so that destroying a deep tree does not recurse.
    std::vector<std::unique_ptr<CGDBContainer>> pending = std::move(containers);
    while (!pending.empty()) {
        // Each popped container gives its children to the pending list before it is destroyed at
        // the end of the iteration, so it always dies with no child containers left.
        std::unique_ptr<CGDBContainer> container = std::move(pending.back());
        pending.pop_back();
        for (auto& child : container->containers)
            pending.push_back(std::move(child));
        container->containers.clear();
    }
    codeBlocks.clear();
    inputs.clear();
    outputs.clear();
    name.clear();
}

bool CGDBContainer::Load(const CGXmlNode* element, const CGDBTableList& tables)
{
    return LoadTree(element, tables, nullptr);
}

bool CGDBContainer::LoadTree(const CGXmlNode* element, const CGDBTableList& tables, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    struct Frame
    {
        CGDBContainer* container;
        const CGXmlNode* element;
        const CGXmlNode* next;
    };
    // Each frame holds the container being filled, its element and the next child element still to
    // visit.
    std::vector<Frame> stack{{this, element, element->GetFirstChild()}};
    while (!stack.empty()) {
        // The reference dies with the next push_back, so the loop continues at once after pushing
        // a frame.
        Frame& frame = stack.back();
        if (const CGXmlNode* child = frame.next) {
            frame.next = child->GetNext();
            if (child->IsAttribute())
                continue;
            if (child->GetName() == u"CONTAINER") {
                // The stack counts the root as level 1: with 256 frames open, a further CONTAINER
                // would be level 257 and fails.
                if (stack.size() >= size_t(kMaxDepth))
                    return fail(QStringLiteral("containers nested deeper than %1 levels").arg(kMaxDepth));
                CGDBContainer* parent = frame.container;
                // The child is owned by its parent before it is loaded, so a later failure leaves
                // the partial tree owned here.
                parent->containers.push_back(std::make_unique<CGDBContainer>());
                stack.push_back({parent->containers.back().get(), child, child->GetFirstChild()});
            } else if (child->GetName() == u"CODEBLOCK") {
                frame.container->codeBlocks.push_back(std::make_unique<CGDBCodeBlock>());
                // Elements other than CONTAINER and CODEBLOCK are passed over.
                if (!frame.container->codeBlocks.back()->CGDBBlock::Load(child, tables))
                    return fail(QStringLiteral("a code block or one of its pins has no NAME"));
            }
            continue;
        }
        // Children done: the container's own NAME and pins.
        if (!frame.container->LoadName(frame.element) || !frame.container->LoadPins(frame.element))
            return fail(QStringLiteral("a container or one of its pins has no NAME"));
        stack.pop_back();
    }
    return true;
}

bool CGDBContainer::Validate(const CGXmlNode* element) const
{
    // Each pair is a built container and the element to check it against; matched child containers
    // are pushed in turn.
    std::vector<std::pair<const CGDBContainer*, const CGXmlNode*>> stack{{this, element}};
    while (!stack.empty()) {
        const auto [container, node] = stack.back();
        stack.pop_back();
        for (const CGXmlNode* child = node->GetFirstChild(); child; child = child->GetNext()) {
            if (child->IsAttribute())
                continue;
            const bool isContainer = child->GetName() == u"CONTAINER";
            if (!isContainer && child->GetName() != u"CODEBLOCK")
                continue;
            const CGXmlNode* nameNode = child->FindChild(u"NAME");
            // An element without NAME is skipped, not treated as a mismatch.
            if (!nameNode)
                continue;
            if (isContainer) {
                const CGDBContainer* match = FindByName(container->containers, nameNode->GetText());
                if (!match)
                    return false;
                stack.emplace_back(match, child);
            } else {
                const CGDBCodeBlock* match = FindByName(container->codeBlocks, nameNode->GetText());
                if (!match || !match->Validate(child))
                    return false;
            }
        }
    }
    return true;
}

void CGDBContainer::CollectPins(CGDBPinIndex& pinIndex)
{
    // Children are finished depth first before a container's code blocks and own pins. With
    // first-wins entry, a pin deep in the tree beats an outer pin with the same id.
    std::vector<std::pair<CGDBContainer*, size_t>> stack{{this, 0}};
    while (!stack.empty()) {
        // The reference is not used after emplace_back, since next is advanced before the push and
        // the loop continues.
        auto& [container, next] = stack.back();
        if (next < container->containers.size()) {
            CGDBContainer* child = container->containers[next++].get();
            stack.emplace_back(child, 0);
            continue;
        }
        for (const auto& block : container->codeBlocks)
            block->CollectPins(pinIndex);
        container->CollectOwnPins(pinIndex);
        stack.pop_back();
    }
}

bool CGDBContainer::Contains(const CGDBPin* pin, QStringList& names) const
{
    // The container's own pins add no names.
    if (HoldsOwnPin(pin))
        return true;
    // The starting size lets a failed search put names back as it found them.
    const qsizetype start = names.size();
    // Each frame walks its container's child containers, then its code blocks.
    std::vector<std::pair<const CGDBContainer*, size_t>> stack{{this, 0}};
    while (!stack.empty()) {
        auto& [container, next] = stack.back();
        if (next < container->containers.size()) {
            const CGDBContainer* child = container->containers[next++].get();
            names << child->name;
            // A child container's own pins are checked as soon as its name is added, before its
            // frame is pushed.
            if (child->HoldsOwnPin(pin))
                return true;
            stack.emplace_back(child, 0);
            continue;
        }
        // The frame's counter runs over the child containers, then the code blocks. With 2
        // containers and 3 code blocks, values 0 and 1 pick containers, 2 to 4 pick blocks 0 to 2,
        // and 5 pops the frame.
        const size_t block = next - container->containers.size();
        if (block < container->codeBlocks.size()) {
            ++next;
            const CGDBCodeBlock* code = container->codeBlocks[block].get();
            names << code->name;
            if (code->Contains(pin, names))
                return true;
            // A code block that misses takes its name back off.
            names.removeLast();
            continue;
        }
        stack.pop_back();
        // Each popped frame takes back the name of its container, except the first frame, whose
        // container's name was never added.
        if (!stack.empty())
            names.removeLast();
    }
    names.resize(start);
    return false;
}

void CGDBContainer::ListPins(std::vector<const CGDBPin*>& list) const
{
    // Pins come out in preorder. Children are pushed in reverse so they are popped in document
    // order.
    std::vector<const CGDBContainer*> stack{this};
    while (!stack.empty()) {
        const CGDBContainer* container = stack.back();
        stack.pop_back();
        // The base call lists only the container's own pins, not the virtual override, which would
        // walk the whole subtree again.
        container->CGDBBlock::ListPins(list);
        for (auto it = container->containers.rbegin(); it != container->containers.rend(); ++it)
            stack.push_back(it->get());
    }
}
