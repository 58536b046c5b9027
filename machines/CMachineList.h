#pragma once

#include <QList>

class CMachine;

// An ordered list of records that it does not own: the machines selected for an operation.
class CMachineList : public QList<CMachine*>
{
public:
    using QList<CMachine*>::QList;
};
