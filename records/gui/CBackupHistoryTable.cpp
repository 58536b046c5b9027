/*
 * Serves a list of backup records to a view as a flat table, one row per record, in the order
 * SetRecords gave. data draws every cell from the record at its row through RecordAt, turns change
 * states and sizes into text through ChangeText and SizeText, and colours the Change column;
 * headerData gives the fixed column titles.
 */
#include "records/gui/CBackupHistoryTable.h"

#include <QColor>
#include <QLocale>

void CBackupHistoryTable::SetRecords(QList<CBackupRecord> value)
{
    // A full reset tells attached views to drop their rows and selection before the list is
    // swapped.
    beginResetModel();
    records = std::move(value);
    endResetModel();
}

const CBackupRecord* CBackupHistoryTable::RecordAt(int row) const
{
    // Out-of-range rows give null, which data and the dialog treat as no record.
    return row >= 0 && row < records.size() ? &records[row] : nullptr;
}

QString CBackupHistoryTable::ChangeText(CBackupRecord::Change change)
{
    switch (change) {
    case CBackupRecord::Change::First:
        return QStringLiteral("first");
    case CBackupRecord::Change::Changed:
        return QStringLiteral("changed");
    case CBackupRecord::Change::Unchanged:
        // Unchanged, and any value outside the enum, fall through to the last return.
        break;
    }
    return QStringLiteral("unchanged");
}

QString CBackupHistoryTable::SizeText(qint64 bytes)
{
    // Below 1 MiB the size shows in KiB with one decimal, 512 bytes as "0.5 KiB"; from 1048576
    // bytes on it shows in MiB with two, "1.00 MiB".
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KiB").arg(QString::number(double(bytes) / 1024, 'f', 1));
    return QStringLiteral("%1 MiB").arg(QString::number(double(bytes) / (1024 * 1024), 'f', 2));
}

int CBackupHistoryTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(records.size());
}

int CBackupHistoryTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CBackupHistoryTable::data(const QModelIndex& index, int role) const
{
    const CBackupRecord* record = RecordAt(index.row());
    if (!record)
        return {};
    // An identity change is checked first, so its colour wins over that of a changed backup.
    if (role == Qt::ForegroundRole && index.column() == ChangeColumn && record->identityChanged)
        return QColor(0xb0, 0x00, 0x20);
    if (role == Qt::ForegroundRole && index.column() == ChangeColumn &&
        record->change == CBackupRecord::Change::Changed)
        return QColor(0xa0, 0x40, 0x00);
    if (role == Qt::TextAlignmentRole && index.column() == SizeColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case TimeColumn:
        return record->taken.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case ApplicationColumn:
        return record->application;
    case VersionColumn:
        return record->version;
    case DatasetColumn:
        return record->dataset;
    case ChangeColumn:
        // Another device may have stored this under the machine's system ID: that outweighs the change.
        return record->identityChanged ? record->IdentityChangeText() : ChangeText(record->change);
    case SizeColumn:
        return role == Qt::ToolTipRole ? QVariant(QStringLiteral("%1 bytes, SHA-256 %2")
                                                      .arg(QLocale().toString(record->size), record->sha256))
                                       : QVariant(SizeText(record->size));
    case OriginColumn:
        return record->origin;
    default:
        return {};
    }
}

QVariant CBackupHistoryTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // One title per Column value, in enum order; the array is sized by ColumnCount.
    static const char* const titles[ColumnCount] = {"Taken",  "Application", "Version",   "Dataset",
                                                    "Change", "Size",        "Fetched by"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QVariant();
}
