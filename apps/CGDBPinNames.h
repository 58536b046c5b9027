#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <unordered_map>

class CGDB;
class CGDBBlock;
class CGDBContainer;
class CGDBPin;

// The display names of a database's pins from one walk over its tree: where PinDisplayName searches
// the tree for each pin, a report that names thousands of pins looks each up here. The names are the
// same: "Main", the names of the blocks down to the pin, and the pin's name, joined by ".".
class CGDBPinNames
{
public:
    explicit CGDBPinNames(const CGDB& database);

    // False when the database's pin index has no pin of that id.
    bool PinDisplayName(uint32_t pinId, QString& out) const;

private:
    void AddBlock(const CGDBBlock& block, int pathIndex);

    const CGDB& database;
    QStringList paths;                                 // "Main.Line1.Motor" per block
    std::unordered_map<const CGDBPin*, int> pathOfPin; // the path of the block holding the pin
};
