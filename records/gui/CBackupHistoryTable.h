#pragma once

#include "records/CBackupRecord.h"

#include <QAbstractTableModel>
#include <QList>

// A machine's stored backups as the Backup History window lists them, newest first: when, what application,
// version and dataset, and whether it changed against the backup before it.
class CBackupHistoryTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        TimeColumn,
        ApplicationColumn,
        VersionColumn,
        DatasetColumn,
        ChangeColumn,
        SizeColumn,
        OriginColumn,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    void SetRecords(QList<CBackupRecord> value);
    const QList<CBackupRecord>& Records() const { return records; }
    const CBackupRecord* RecordAt(int row) const;

    // "first", "changed", "unchanged" as the operator reads them.
    static QString ChangeText(CBackupRecord::Change change);
    // The size in KiB or MiB.
    static QString SizeText(qint64 bytes);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<CBackupRecord> records;
};
