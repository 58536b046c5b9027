/*
 * Loads a plain block from its element: a required NAME, then the VARIABLE children of INPUTS and
 * OUTPUTS as pins it owns. The pins that carry an ID can then be entered into a shared index, and
 * HoldsOwnPin answers membership by pointer, which the tree's searches build on.
 */
#include "apps/CGDBBlock.h"

#include "base/CGXmlNode.h"

namespace {

bool LoadPinList(const CGXmlNode* list, CGDBPinList& pins)
{
    // A block without INPUTS or OUTPUTS simply has no pins of that kind.
    if (!list)
        return true;
    for (const CGXmlNode* child = list->GetFirstChild(); child; child = child->GetNext()) {
        if (child->IsAttribute() || child->GetName() != u"VARIABLE")
            continue;
        auto pin = std::make_unique<CGDBPin>();
        // One pin without NAME fails the whole block; pins loaded before it stay in the list.
        if (!pin->Load(child))
            return false;
        pins.push_back(std::move(pin));
    }
    return true;
}

void CollectList(const CGDBPinList& pins, CGDBPinIndex& pinIndex)
{
    for (const auto& pin : pins) {
        // try_emplace keeps the pin already entered, so across the whole tree the first pin
        // collected for an id wins.
        if (pin->hasId)
            pinIndex.try_emplace(pin->id, pin.get());
    }
}

} // namespace

bool CGDBBlock::Load(const CGXmlNode* element, const CGDBTableList&)
{
    // The pins are read only when the NAME is found.
    return LoadName(element) && LoadPins(element);
}

bool CGDBBlock::Validate(const CGXmlNode*) const
{
    return true;
}

void CGDBBlock::CollectPins(CGDBPinIndex& pinIndex)
{
    CollectOwnPins(pinIndex);
}

void CGDBBlock::ListPins(std::vector<const CGDBPin*>& list) const
{
    for (const auto& pin : inputs)
        list.push_back(pin.get());
    for (const auto& pin : outputs)
        list.push_back(pin.get());
}

bool CGDBBlock::LoadName(const CGXmlNode* element)
{
    const CGXmlNode* nameNode = element->FindChild(u"NAME");
    if (!nameNode)
        return false;
    name = nameNode->GetText().toString();
    return true;
}

bool CGDBBlock::LoadPins(const CGXmlNode* element)
{
    return LoadPinList(element->FindChild(u"INPUTS"), inputs) &&
           LoadPinList(element->FindChild(u"OUTPUTS"), outputs);
}

void CGDBBlock::CollectOwnPins(CGDBPinIndex& pinIndex)
{
    CollectList(inputs, pinIndex);
    CollectList(outputs, pinIndex);
}

bool CGDBBlock::HoldsOwnPin(const CGDBPin* pin) const
{
    // Membership is by pointer identity, not by name or id.
    for (const CGDBPinList* list : {&inputs, &outputs}) {
        for (const auto& own : *list) {
            if (own.get() == pin)
                return true;
        }
    }
    return false;
}
