#pragma once

class CMachine;
class CMachineMap;

// A machine list as the listener drain sees it: its records, showing one record, saving the list's
// file. The list views implement it; CDiscoveryMapList serves tools and tests.
class CDiscoveryList
{
public:
    virtual ~CDiscoveryList() = default;

    virtual CMachineMap& Machines() = 0;
    // Adds or updates the record's row.
    virtual void ShowRecord(CMachine* record) = 0;
    // Rewrites the list's file; a list without a file saves nothing.
    virtual void SaveFile() = 0;
};
