#pragma once

#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CGDB;
class CGDBBlock;
class CGDBPin;

// The display names of a database's pins from one walk over its tree: where PinDisplayName searches
// the tree for each pin, a report that names thousands of pins looks each up here. The names are the
// same: "Main", the names of the blocks down to the pin, and the pin's name, joined by ".".
//
// Each block keeps a link to its parent, not its whole path, so the memory grows with the number of
// blocks and pins whatever the depth; a name is put together when it is asked for.
class CGDBPinNames
{
public:
    explicit CGDBPinNames(const CGDB& database);

    // False when the database's pin index has no pin of that id.
    bool PinDisplayName(uint32_t pinId, QString& out) const;

private:
    struct Block
    {
        const CGDBBlock* block; // null for the root, whose name is not shown
        int parent;             // -1 for the root
    };

    void AddBlock(const CGDBBlock* block, int parent);

    const CGDB& database;
    std::vector<Block> blocks;
    std::unordered_map<const CGDBPin*, int> blockOfPin; // the block holding the pin
};
