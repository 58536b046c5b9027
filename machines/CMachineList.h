#pragma once

#include <QList>

class CMachine;

// An ordered list of records that it does not own: the machines selected for an operation.
class CMachineList : public QList<CMachine*>
{
public:
    using QList<CMachine*>::QList;

    // The list with one entry per distinct machine, in order: a record listed again, or another record
    // with an address already listed, is left out. A runner serves each machine once, in one row, so
    // that no result stands for another and no machine takes two sessions at once.
    CMachineList Distinct() const;
};
