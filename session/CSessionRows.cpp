#include "session/CSessionRows.h"

#include "machines/CMachine.h"

void CSessionRows::BeginRun(const CMachineList& machines)
{
    firstRow = rows.size();
    for (CMachine* machine : machines)
        rows.append(Row{machine, machine->address, QString(), false, QString()});
}

CSessionRows::Row* CSessionRows::Find(const CMachine* machine)
{
    if (!machine)
        return nullptr;
    for (qsizetype i = firstRow; i < rows.size(); ++i) {
        if (rows[i].machine == machine)
            return &rows[i];
    }
    return nullptr;
}

void CSessionRows::SetStatus(const CMachine* machine, const QString& text)
{
    if (Row* row = Find(machine)) {
        row->status = text;
        if (observer)
            observer(*row);
    }
}

void CSessionRows::SetFailureStatus(const CMachine* machine, const QString& text)
{
    if (Row* row = Find(machine)) {
        row->status = text;
        row->failed = true;
        row->machine = nullptr;
        if (observer)
            observer(*row);
    }
}

void CSessionRows::SetOutputPath(CIpAddress address, const QString& path)
{
    for (qsizetype i = firstRow; i < rows.size(); ++i) {
        if (rows[i].address == address && rows[i].outputPath.isEmpty())
            rows[i].outputPath = path;
    }
}

const CSessionRows::Row* CSessionRows::LastRow(CIpAddress address) const
{
    for (qsizetype i = rows.size(); i-- > 0;) {
        if (rows[i].address == address)
            return &rows[i];
    }
    return nullptr;
}

void CSessionRows::Clear()
{
    rows.clear();
    firstRow = 0;
}
