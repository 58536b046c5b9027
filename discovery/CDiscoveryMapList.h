#pragma once

#include "discovery/CDiscoveryList.h"
#include "machines/CMachineMap.h"

#include <functional>

// A machine list without a view: its map, and counts of what the drain asked of it.
class CDiscoveryMapList : public CDiscoveryList
{
public:
    CMachineMap& Machines() override { return machines; }
    void ShowRecord(CMachine* record) override;
    void SaveFile() override;

    // Called for every shown record (tools print or count them).
    std::function<void(CMachine*)> onShow;
    // Called for every save.
    std::function<void()> onSave;

    int showCount = 0;
    int saveCount = 0;

private:
    CMachineMap machines;
};
