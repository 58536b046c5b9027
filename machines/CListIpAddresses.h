#pragma once

#include "machines/CIpAddress.h"

#include <QList>

// An ordered list of addresses: the working set of the Add Machines dialog, applied to a map with
// CMachineMap::SyncKept.
class CListIpAddresses : public QList<CIpAddress>
{
public:
    using QList<CIpAddress>::QList;

    // Appends the address unless the list holds it already; true when it was appended.
    bool AppendUnique(CIpAddress address);
};
