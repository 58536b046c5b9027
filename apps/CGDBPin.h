#pragma once

#include <QString>
#include <cstdint>

class CGXmlNode;

// A table a pin may refer to. No tables are loaded, so every reference stays unresolved.
struct CGDBTable
{
    QString name;
};

struct CGDBTableRef
{
    QString name;                     // the referring text; empty when the pin names no table
    const CGDBTable* table = nullptr; // the table, when one of that name is loaded
};

enum class CGDBPinType : int
{
    Number = 0,
    Integer = 1,
    Text = 2,
    DateTime = 3,
    IpAddress = 4,
};

// One pin of a block, from a VARIABLE element.
class CGDBPin
{
public:
    // Reads the VARIABLE element; false when it has no NAME.
    bool Load(const CGXmlNode* variable);

    QString name;
    QString alias;
    QString unitsText;
    QString unitsPath;
    CGDBTableRef unitsTable;
    int32_t adp = -1;
    QString adpPath;
    int32_t dim = 1;
    CGDBPinType type = CGDBPinType::Number;
    int32_t textLength = 1;
    CGDBTableRef table;
    CGDBTableRef fieldTable;
    bool reset = false;
    bool hasId = false; // a pin without ID is in no pin index
    uint32_t id = 0;
    bool hasDb = false;
    int32_t db[2] = {0, 0};
};
