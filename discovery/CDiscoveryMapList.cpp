/*
 * Counts the drain's requests and passes each to an optional callback.
 */
#include "discovery/CDiscoveryMapList.h"

void CDiscoveryMapList::ShowRecord(CMachine* record)
{
    // The count is raised even when no callback is set.
    ++showCount;
    if (onShow)
        onShow(record);
}

void CDiscoveryMapList::SaveFile()
{
    ++saveCount;
    if (onSave)
        onSave();
}
