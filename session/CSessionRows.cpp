/*
 * Keeps every run's rows in one growing list, and a hash from each machine to its earliest
 * still-linked row in the current run, so that repeated status updates find their row without a
 * scan. A failure status detaches a row by clearing its machine. Find then moves the hash entry
 * past that row to the machine's next row, or drops the entry when none is left.
 */
#include "session/CSessionRows.h"

#include "machines/CMachine.h"

void CSessionRows::BeginRun(const CMachineList& machines)
{
    firstRow = rows.size();
    linked.clear();
    linked.reserve(machines.size());
    for (CMachine* machine : machines) {
        // A machine queued twice keeps its first index: with rows 4 and 7, a failure at 4 lets
        // Find move on to 7.
        if (!linked.contains(machine))
            linked.insert(machine, rows.size());
        rows.append(Row{machine, machine, machine->address, QString(), false, QString()});
    }
}

CSessionRows::Row* CSessionRows::Find(const CMachine* machine)
{
    if (!machine)
        return nullptr;
    const auto first = linked.find(machine);
    if (first == linked.end())
        return nullptr;
    // Rows are only ever detached, so the first linked row moves on past detached ones.
    for (qsizetype i = first.value(); i < rows.size(); ++i) {
        if (rows[i].machine == machine) {
            first.value() = i;
            return &rows[i];
        }
    }
    // No row of this run is linked any more, so later lookups stop at the hash.
    linked.erase(first);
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

void CSessionRows::SetOutputPath(const CMachine* record, const QString& path)
{
    // This covers only the current run's rows, and a path already set stays.
    for (qsizetype i = firstRow; i < rows.size(); ++i) {
        if (rows[i].record == record && rows[i].outputPath.isEmpty())
            rows[i].outputPath = path;
    }
}

const CSessionRows::Row* CSessionRows::LastRow(const CMachine* record) const
{
    for (qsizetype i = rows.size(); i-- > 0;) {
        if (rows[i].record == record)
            return &rows[i];
    }
    return nullptr;
}

void CSessionRows::Clear()
{
    rows.clear();
    linked.clear();
    firstRow = 0;
}
