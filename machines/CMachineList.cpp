/*
 * Builds the list in one pass with a set of record pointers and a set of address values; null
 * entries are dropped and the first entry of each machine wins.
 */
#include "machines/CMachineList.h"

#include "machines/CMachine.h"

#include <QSet>

CMachineList CMachineList::Distinct() const
{
    CMachineList distinct;
    distinct.reserve(size());
    QSet<const CMachine*> records;
    QSet<uint32_t> addresses;
    for (CMachine* machine : *this) {
        if (!machine || records.contains(machine) || addresses.contains(machine->address.Value()))
            continue;
        records.insert(machine);
        addresses.insert(machine->address.Value());
        distinct.append(machine);
    }
    return distinct;
}
