/*
 * Keeps one table row per queued machine, plus the run's progress position. The session reports
 * status, failures, output paths and progress through the CSessionRunner overrides, and views read
 * the rows through the table model methods. Two maps index rows by machine. The linked map serves
 * status updates; a failure status moves an entry to the machine's next row or drops it. The
 * queued map never moves and serves the started, ended and cancelled marks. SetMachines must come
 * first, because it resets the rows, both maps and the progress range.
 */
#include "session/CRunnerStatusModel.h"

#include "machines/CMachine.h"
#include "machines/CMachineList.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

CRunnerStatusModel::CRunnerStatusModel(QObject* parent) : QAbstractTableModel(parent) {}

void CRunnerStatusModel::SetMachines(const CMachineList& machines)
{
    beginResetModel();
    rows.clear();
    linked.clear();
    queued.clear();
    for (const CMachine* machine : machines) {
        // A machine listed twice maps to its first row; later rows for it are reached only after a
        // failure status moves the linked entry on.
        if (!linked.contains(machine))
            linked.insert(machine, int(rows.size()));
        // queued also keeps the first row and is never moved, so every mark for a duplicated
        // machine lands on that one row.
        if (!queued.contains(machine))
            queued.insert(machine, int(rows.size()));
        Row row;
        row.machine = machine;
        // record keeps the pointer after a failure clears machine, so MachineCell can still show
        // the host name.
        row.record = machine;
        row.machineText = machine->address.ToText();
        rows.append(row);
    }
    endResetModel();
    // The range is set after the reset; for example, 20 machines give a range of 0 to 40, starting
    // at 0.
    maximum = kUnitsPerMachine * int(machines.size());
    position = 0;
    emit progressChanged(position, maximum);
}

int CRunnerStatusModel::FindRow(const CMachine* machine) const
{
    return machine ? linked.value(machine, -1) : -1;
}

void CRunnerStatusModel::SetStatus(const CMachine* machine, const QString& text)
{
    const int row = FindRow(machine);
    if (row < 0)
        return;
    rows[row].status = text;
    // The changed range covers both columns of the row.
    emit dataChanged(index(row, MachineColumn), index(row, StatusColumn));
}

void CRunnerStatusModel::SetFailureStatus(const CMachine* machine, const QString& text)
{
    const int row = FindRow(machine);
    if (row < 0)
        return;
    rows[row].status = text;
    // Clearing machine and the linked entry detaches the row: further SetStatus calls for this
    // machine go to its next row, or nowhere if it has none.
    rows[row].machine = nullptr;
    rows[row].failed = true;
    linked.remove(machine);
    // A machine listed again further down takes that row.
    for (int later = row + 1; later < rows.size(); ++later) {
        if (rows[later].machine == machine) {
            linked.insert(machine, later);
            break;
        }
    }
    const QModelIndex first = index(row, MachineColumn);
    emit dataChanged(first, index(row, StatusColumn));
}

CRunnerStatusModel::Row* CRunnerStatusModel::RowOfRecord(const CMachine* machine)
{
    // This looks the machine up in queued, not linked, so the marks still reach a row after a
    // failure has detached it.
    const int row = machine ? queued.value(machine, -1) : -1;
    return row < 0 ? nullptr : &rows[row];
}

void CRunnerStatusModel::MarkStarted(const CMachine* machine)
{
    if (Row* row = RowOfRecord(machine))
        row->started = true;
}

void CRunnerStatusModel::MarkEnded(const CMachine* machine)
{
    if (Row* row = RowOfRecord(machine))
        row->ended = true;
}

void CRunnerStatusModel::MarkRunningCancelled()
{
    for (Row& row : rows) {
        // Only rows between start and end are cancelled; rows never started are left as they are.
        if (row.started && !row.ended)
            row.cancelled = true;
    }
}

int CRunnerStatusModel::RunningCount() const
{
    // A cancelled row no longer counts as running, even though it never ended.
    return int(std::count_if(rows.cbegin(), rows.cend(),
                             [](const Row& row) { return row.started && !row.ended && !row.cancelled; }));
}

QString CRunnerStatusModel::SummaryText() const
{
    int done = 0;
    int failed = 0;
    int cancelled = 0;
    int notRun = 0;
    for (const Row& row : rows) {
        // A row that ended counts as done, whatever its other flags.
        done += row.ended ? 1 : 0;
        // Each row falls into at most one of cancelled, failed or not run, and cancelled takes
        // precedence. A failed row that was neither started nor ended counts as not run.
        if (row.cancelled)
            ++cancelled;
        else if (row.failed && (row.started || row.ended))
            ++failed;
        else if (row.failed)
            ++notRun;
    }
    // For example, 20 rows with 19 ended and 2 failed give "19 of 20 done, 2 failed".
    QString text = QStringLiteral("%1 of %2 done").arg(done).arg(rows.size());
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    if (cancelled > 0)
        text += QStringLiteral(", %1 cancelled").arg(cancelled);
    if (notRun > 0)
        text += QStringLiteral(", %1 not run").arg(notRun);
    return text;
}

// The bar holds its position within its range, as a progress control does.
void CRunnerStatusModel::SetPosition(int value)
{
    // With no machines the maximum is 0, so every value clamps to 0.
    position = std::clamp(value, 0, maximum);
    emit progressChanged(position, maximum);
}

void CRunnerStatusModel::AddProgress(int units)
{
    // For example, at position 39 with a maximum of 40, AddProgress(2) gives 40; negative units
    // subtract, down to 0.
    SetPosition(position + units);
}

void CRunnerStatusModel::CompleteProgress()
{
    SetPosition(maximum);
}

void CRunnerStatusModel::SetOutputPath(const CMachine* machine, const QString& path)
{
    const int row = FindRow(machine);
    if (row < 0)
        return;
    rows[row].outputPath = path;
    // Only the status cell changes, because the file name is shown there.
    const QModelIndex cell = index(row, StatusColumn);
    emit dataChanged(cell, cell);
}

QString CRunnerStatusModel::MachineCell(int index) const
{
    // Rows outside the list give an empty cell rather than an error.
    if (index < 0 || index >= rows.size())
        return QString();
    const Row& row = rows[index];
    // The device name is the record's, refreshed by the machine's description as the run goes.
    if (!row.record || row.record->hostName.isEmpty())
        return row.machineText;
    return row.machineText + QStringLiteral("  ") + row.record->hostName;
}

int CRunnerStatusModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

int CRunnerStatusModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant CRunnerStatusModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size())
        return {};
    const Row& row = rows[index.row()];
    // FailedRole answers for both columns.
    if (role == FailedRole)
        return row.failed;
    // The tooltip shows the whole path in the platform's separators, and only on the status cell
    // of a row that has a path.
    if (role == Qt::ToolTipRole && index.column() == StatusColumn && !row.outputPath.isEmpty())
        return QDir::toNativeSeparators(row.outputPath);
    if (role != Qt::DisplayRole)
        return {};
    if (index.column() == MachineColumn)
        return MachineCell(index.row());
    if (row.outputPath.isEmpty())
        return row.status;
    // For example, the status "Saved" with the path "/b/x.bak" shows "Saved -> x.bak".
    return QStringLiteral("%1 -> %2").arg(row.status, QFileInfo(row.outputPath).fileName());
}

QVariant CRunnerStatusModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return section == MachineColumn ? QStringLiteral("Machine") : QStringLiteral("Status");
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}
