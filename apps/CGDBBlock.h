#pragma once

#include "apps/CGDBPin.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

class CGXmlNode;

using CGDBPinList = std::vector<std::unique_ptr<CGDBPin>>;
using CGDBTableList = std::vector<CGDBTable>;
using CGDBPinIndex = std::map<uint32_t, CGDBPin*>;

// A block of an app's block tree: a name and its input and output pins, which it owns.
class CGDBBlock
{
public:
    virtual ~CGDBBlock() = default;

    // Builds the block from its element; false when a required NAME is missing.
    virtual bool Load(const CGXmlNode* element, const CGDBTableList& tables);
    // Whether the element describes this block; a block accepts any element.
    virtual bool Validate(const CGXmlNode* element) const;
    // Enters the pins into the index; of several pins with one id the first collected stays.
    virtual void CollectPins(CGDBPinIndex& pinIndex);
    // Whether the block holds the pin; `names` receives the path of block names below this one.
    virtual bool Contains(const CGDBPin* pin, QStringList& names) const = 0;
    // Appends the inputs, then the outputs.
    virtual void ListPins(std::vector<const CGDBPin*>& list) const;

    QString name;
    CGDBPinList inputs;
    CGDBPinList outputs;

protected:
    bool LoadName(const CGXmlNode* element);
    bool LoadPins(const CGXmlNode* element);
    void CollectOwnPins(CGDBPinIndex& pinIndex);
    bool HoldsOwnPin(const CGDBPin* pin) const;
};

using CGDBBlockList = std::vector<std::unique_ptr<CGDBBlock>>;
