#include "apps/CGDBPinNames.h"

#include "apps/CGDB.h"

#include <vector>

CGDBPinNames::CGDBPinNames(const CGDB& database) : database(database)
{
    // Depth first with a stack of its own, as the tree's walks are, so no nesting exhausts the stack.
    const CGDBContainer& root = database.Root();
    paths << QStringLiteral("Main");
    AddBlock(root, 0);
    std::vector<std::pair<const CGDBContainer*, int>> stack{{&root, 0}};
    while (!stack.empty()) {
        const auto [container, pathIndex] = stack.back();
        stack.pop_back();
        const QString path = paths[pathIndex];
        for (const auto& code : container->codeBlocks) {
            paths << path + u'.' + code->name;
            AddBlock(*code, int(paths.size() - 1));
        }
        for (const auto& child : container->containers) {
            paths << path + u'.' + child->name;
            AddBlock(*child, int(paths.size() - 1));
            stack.emplace_back(child.get(), int(paths.size() - 1));
        }
    }
}

void CGDBPinNames::AddBlock(const CGDBBlock& block, int pathIndex)
{
    for (const auto& pin : block.inputs)
        pathOfPin.emplace(pin.get(), pathIndex);
    for (const auto& pin : block.outputs)
        pathOfPin.emplace(pin.get(), pathIndex);
}

bool CGDBPinNames::PinDisplayName(uint32_t pinId, QString& out) const
{
    const auto pin = database.PinIndex().find(pinId);
    if (pin == database.PinIndex().end())
        return false;
    const auto path = pathOfPin.find(pin->second);
    if (path == pathOfPin.end())
        return false;
    out = paths[path->second] + u'.' + pin->second->name;
    return true;
}
