#pragma once

#include "records/CJournalEntry.h"
#include "records/COperationsJournal.h"
#include "records/CRecordsConfig.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <array>
#include <memory>

class CRecordStore;

// The operations journal as a table for the journal window: the newest records that pass a filter text per
// column, newest first. A large journal is never read whole: at most RowLimit() records are loaded, and
// SummaryText() says when more match. The filters go to the store, so they find old records too.
class CJournalTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column : int
    {
        ColStarted = 0,
        ColOperation,
        ColOutcome,
        ColAddress,
        ColDevice,
        ColSystemId,
        ColStatus,
        ColDuration,
        ColOperator,
        ColWorkstation,
        ColProgram,
        ColFiles,
        ColParameters,
        kColumnCount
    };
    // The record's outcome (CJournalEntry::Outcome as int), for the view's colours.
    static constexpr int OutcomeRole = Qt::UserRole + 1;
    static constexpr int kDefaultRowLimit = 5000;

    explicit CJournalTableModel(QObject* parent = nullptr);
    ~CJournalTableModel() override;

    // Opens the store; false with the reason, which names the store.
    bool Open(const CRecordsConfig& config, QString& error);
    bool IsOpen() const { return store != nullptr; }
    QString Location() const { return config.Location(); }

    void SetRowLimit(int count) { rowLimit = qMax(1, count); }
    int RowLimit() const { return rowLimit; }

    // Every column but Duration takes a filter: the cell contains the text, without regard to case. The
    // rows change at the next Reload.
    static bool IsFilterable(int column);
    void SetFilterText(int column, const QString& text);
    QString FilterText(int column) const;
    COperationsJournal::Filter CurrentFilter() const;

    // Reads the newest records that pass the filters, and how many pass. On failure the table is emptied.
    bool Reload(QString& error);
    // The same read on a worker thread, through a connection of its own: the table keeps its rows until
    // the read is done, then changes and `reloaded` says how it went. A newer read, or the model's end,
    // drops an older one without waiting for it.
    void StartReload();
    bool IsReloading() const { return channel != nullptr; }
    int RowCount() const { return int(entries.size()); }
    qint64 MatchingCount() const { return matching; }
    bool IsLimited() const { return matching > entries.size(); }
    // "3 records", "No record matches the filters", or, when limited, "The newest 5,000 of 120,000 records
    // ...": shown under the table.
    QString SummaryText() const;
    const CJournalEntry& Entry(int row) const { return entries.at(row); }
    // The report kept with the row's record (an install's); empty when it has none.
    bool Report(int row, QString& report, QString& error) const;

    static QStringList Titles();
    static QString CellText(const CJournalEntry& entry, int column);

    // Writes every record that passes the filters, not only the rows loaded, to a CSV file (the same CSV
    // as `tovictl journal --format csv`), reading the store page by page. The file is replaced whole or
    // not at all.
    static constexpr int kExportPage = 2000;
    bool ExportCsv(const QString& path, qint64& written, QString& error, int pageSize = kExportPage) const;

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void reloaded(bool ok, const QString& error);

private:
    struct Channel;
    // The newest records that pass `filter` (at most filter.limit), and how many pass.
    static bool Read(const COperationsJournal& journal, const COperationsJournal::Filter& filter,
                     QList<CJournalEntry>& entries, qint64& matching, QString& error);
    void StopReload();
    std::shared_ptr<Channel> channel;
    CRecordsConfig config;
    std::unique_ptr<CRecordStore> store;
    std::unique_ptr<COperationsJournal> journal;
    std::array<QString, kColumnCount> filters;
    QList<CJournalEntry> entries;
    qint64 matching = 0;
    int rowLimit = kDefaultRowLimit;
};
