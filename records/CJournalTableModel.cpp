/*
 * Backs the journal window with a table model over one page of journal records that match
 * per-column filter texts, plus the count of all matching records. Open makes the read-only store
 * and journal on the caller's thread. Reload reads there synchronously, while StartReload reads on
 * a worker thread over its own connection and posts the result back, guarded by a shared Channel
 * that StopReload detaches. ExportCsv writes every matching record, not just the rows loaded.
 */
#include "records/CJournalTableModel.h"

#include "base/CWorkerThreads.h"
#include "platform/COutputFile.h"
#include "records/CJournalCsv.h"
#include "records/CJournalExport.h"
#include "records/CRecordStore.h"

#include <QFileDevice>
#include <QJsonDocument>
#include <QLocale>
#include <QMutex>
#include <QSaveFile>
#include <QThread>
#include <optional>

namespace {

using Field = COperationsJournal::Filter::Field;

// Duration, and any column not listed, has no journal field and so cannot be filtered.
std::optional<Field> FieldOf(int column)
{
    switch (column) {
    case CJournalTableModel::ColStarted:
        return Field::Started;
    case CJournalTableModel::ColOperation:
        return Field::Operation;
    case CJournalTableModel::ColOutcome:
        return Field::Outcome;
    case CJournalTableModel::ColAddress:
        return Field::Address;
    case CJournalTableModel::ColDevice:
        return Field::DeviceName;
    case CJournalTableModel::ColSystemId:
        return Field::SystemId;
    case CJournalTableModel::ColStatus:
        return Field::Status;
    case CJournalTableModel::ColOperator:
        return Field::Operator;
    case CJournalTableModel::ColWorkstation:
        return Field::Workstation;
    case CJournalTableModel::ColProgram:
        return Field::Program;
    case CJournalTableModel::ColFiles:
        return Field::Files;
    case CJournalTableModel::ColParameters:
        return Field::Parameters;
    default:
        return std::nullopt;
    }
}

// Uses English grouping whatever the system locale: 12345 becomes 12,345.
QString Count(qint64 count)
{
    return QLocale(QLocale::English).toString(count);
}

} // namespace

CJournalTableModel::CJournalTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Detaches any read in flight so its worker posts nothing to this object.
CJournalTableModel::~CJournalTableModel()
{
    StopReload();
}

// The old journal and store are dropped before the new store is opened. On failure the model is
// therefore empty with no journal, and Reload, StartReload and export report the store as not
// open.
bool CJournalTableModel::Open(const CRecordsConfig& value, QString& error)
{
    StopReload();
    beginResetModel();
    entries.clear();
    matching = 0;
    journal.reset();
    store.reset();
    config = value;
    auto opened = std::make_unique<CRecordStore>(config);
    const bool ok = opened->Open(error, CRecordStore::Access::Read);
    if (ok) {
        store = std::move(opened);
        journal = std::make_unique<COperationsJournal>(*store);
    }
    endResetModel();
    return ok;
}

bool CJournalTableModel::IsFilterable(int column)
{
    return FieldOf(column).has_value();
}

// Texts for unfilterable or out-of-range columns are dropped. The trimmed text takes effect at the
// next reload or export, which build their filter from it.
void CJournalTableModel::SetFilterText(int column, const QString& text)
{
    if (column >= 0 && column < kColumnCount && IsFilterable(column))
        filters[size_t(column)] = text.trimmed();
}

QString CJournalTableModel::FilterText(int column) const
{
    return column >= 0 && column < kColumnCount ? filters[size_t(column)] : QString();
}

// Only non-empty texts become conditions. The limit is left unset: the table's reads set it, and
// export leaves it unset.
COperationsJournal::Filter CJournalTableModel::CurrentFilter() const
{
    COperationsJournal::Filter filter;
    for (int column = 0; column < kColumnCount; ++column) {
        const std::optional<Field> field = FieldOf(column);
        if (field && !filters[size_t(column)].isEmpty())
            filter.contains.append({*field, filters[size_t(column)]});
    }
    return filter;
}

// With a limit of 1000, a page of 640 gives matching = 640, while a full page of 1000 triggers a
// Count over the whole journal. A failure of either query leaves both results empty.
bool CJournalTableModel::Read(const COperationsJournal& journal, const COperationsJournal::Filter& filter,
                              QList<CJournalEntry>& entries, qint64& matching, QString& error)
{
    bool ok = journal.Find(filter, entries, error);
    // A page that is not full holds every record that passes: no second pass over the journal.
    matching = entries.size();
    if (ok && entries.size() == filter.limit)
        ok = journal.Count(filter, matching, error);
    if (!ok) {
        entries.clear();
        matching = 0;
    }
    return ok;
}

bool CJournalTableModel::Reload(QString& error)
{
    // A synchronous read first detaches any asynchronous one, so that read's later result cannot
    // overwrite this one.
    StopReload();
    beginResetModel();
    entries.clear();
    matching = 0;
    bool ok = false;
    if (!journal) {
        error = QStringLiteral("the records store %1 is not open").arg(Location());
    } else {
        COperationsJournal::Filter filter = CurrentFilter();
        filter.limit = rowLimit;
        ok = Read(*journal, filter, entries, matching, error);
    }
    endResetModel();
    return ok;
}

// What a read and its worker share. The worker posts to the model only under the mutex and only while
// owner is set; StopReload clears owner under the same mutex, so nothing reaches a model that is gone.
struct CJournalTableModel::Channel
{
    QMutex mutex;
    CJournalTableModel* owner = nullptr; // guarded by mutex
};

// Reads on a new thread and swaps the result in on the model's thread. A newer StartReload,
// Reload, Open or the destructor detaches the previous read first.
void CJournalTableModel::StartReload()
{
    StopReload();
    if (!journal) {
        emit reloaded(false, QStringLiteral("the records store %1 is not open").arg(Location()));
        return;
    }
    COperationsJournal::Filter filter = CurrentFilter();
    filter.limit = rowLimit;
    channel = std::make_shared<Channel>();
    channel->owner = this;
    // The lambda takes copies of config and filter and shares the channel, so nothing in it refers
    // to the model.
    QThread* worker = QThread::create([channel = channel, config = config, filter] {
        // A connection belongs to the thread that opened it: the worker opens its own.
        QList<CJournalEntry> found;
        qint64 count = 0;
        QString error;
        bool ok = false;
        {
            // Scoped so the store is destroyed before the mutex is taken.
            CRecordStore store(config);
            ok = store.Open(error) && Read(COperationsJournal(store), filter, found, count, error);
        }
        // Holding the mutex across the check and the post means StopReload cannot clear owner in
        // between.
        const QMutexLocker lock(&channel->mutex);
        if (CJournalTableModel* owner = channel->owner) {
            QMetaObject::invokeMethod(
                owner,
                [owner, channel, ok, found = std::move(found), count, error]() mutable {
                    // A call queued before StopReload ran is still delivered; comparing channels
                    // drops it.
                    if (owner->channel != channel)
                        return; // a read that was stopped or replaced
                    // Clearing channel marks the read as finished, so a later StopReload has
                    // nothing to detach.
                    owner->channel.reset();
                    owner->beginResetModel();
                    owner->entries = std::move(found);
                    owner->matching = count;
                    owner->endResetModel();
                    emit owner->reloaded(ok, error);
                },
                Qt::QueuedConnection);
        }
    });
    CWorkerThreads::Shared().Add(worker);
    worker->start();
}

// Detaching does not stop the thread: it runs its query to the end and then posts nothing.
void CJournalTableModel::StopReload()
{
    if (!channel)
        return;
    {
        const QMutexLocker lock(&channel->mutex);
        channel->owner = nullptr;
    }
    channel.reset();
}

QString CJournalTableModel::SummaryText() const
{
    const bool filtered = !CurrentFilter().contains.isEmpty();
    if (matching == 0)
        return filtered ? QStringLiteral("No record matches the filters")
                        : QStringLiteral("The journal is empty");
    // For 1000 rows of 12345 filtered matches this reads "The newest 1,000 of 12,345 records that
    // match the filters; ...".
    if (IsLimited())
        return QStringLiteral("The newest %1 of %2 records%3; narrow the filters to see older ones. Export "
                              "writes all %2.")
            .arg(Count(entries.size()), Count(matching),
                 filtered ? QStringLiteral(" that match the filters") : QString());
    if (!filtered)
        return matching == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(Count(matching));
    return matching == 1 ? QStringLiteral("1 record matches the filters")
                         : QStringLiteral("%1 records match the filters").arg(Count(matching));
}

QStringList CJournalTableModel::Titles()
{
    return {u"Started (UTC)"_qs, u"Operation"_qs, u"Outcome"_qs,   u"Address"_qs,  u"Device ID"_qs,
            u"System ID"_qs,     u"Status"_qs,    u"Duration"_qs,  u"Operator"_qs, u"Workstation"_qs,
            u"Program"_qs,       u"Files"_qs,     u"Parameters"_qs};
}

// Duration shows milliseconds as seconds with one decimal, so 1234 becomes 1.2 s. Program is
// trimmed so an empty version leaves no trailing space.
QString CJournalTableModel::CellText(const CJournalEntry& entry, int column)
{
    switch (column) {
    case ColStarted:
        return entry.started.toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_qs);
    case ColOperation:
        return entry.operation;
    case ColOutcome:
        return CJournalEntry::OutcomeText(entry.outcome);
    case ColAddress:
        return entry.address;
    case ColDevice:
        return entry.deviceName;
    case ColSystemId:
        return entry.systemId;
    case ColStatus:
        return entry.statusText;
    case ColDuration:
        return entry.durationMs ? QString::number(double(*entry.durationMs) / 1000.0, 'f', 1) + u" s"_qs
                                : QString();
    case ColOperator:
        return entry.operatorName;
    case ColWorkstation:
        return entry.workstation;
    case ColProgram:
        return (entry.program + u' ' + entry.version).trimmed();
    case ColFiles: {
        QStringList files;
        for (const CJournalEntry::File& file : entry.files)
            files << file.direction + u' ' + file.name;
        return files.join(u"; "_qs);
    }
    case ColParameters:
        return entry.parameters.isEmpty()
                   ? QString()
                   : QString::fromUtf8(QJsonDocument(entry.parameters).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

// Exports with the current filters and no row limit, so every matching record is written page by
// page. The file is committed only after the last record has gone out.
bool CJournalTableModel::ExportCsv(const QString& path, qint64& written, QString& error, int pageSize) const
{
    written = 0;
    if (!journal) {
        error = QStringLiteral("the records store %1 is not open").arg(Location());
        return false;
    }
    COutputFile file(path, COutputFile::Mode::Private);
    if (!file.Open(error))
        return false;
    if (!CJournalExport::Write(*journal, CurrentFilter(), CJournalExport::Format::Csv, file.Device(), written,
                               error, pageSize))
        return false; // the file stays as it was
    return file.Commit(error);
}

int CJournalTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries.size());
}

int CJournalTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

// The Files tooltip puts each file on a line of its own, as CJournalCsv formats it. The Status and
// Parameters tooltips repeat the full cell text.
QVariant CJournalTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= entries.size())
        return QVariant();
    const CJournalEntry& entry = entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return CellText(entry, index.column());
    case Qt::ToolTipRole:
        if (index.column() == ColFiles && !entry.files.isEmpty())
            return CJournalCsv::FileList(entry).replace(u"; "_qs, u"\n"_qs);
        if (index.column() == ColStatus || index.column() == ColParameters)
            return CellText(entry, index.column());
        return QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == ColDuration ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case OutcomeRole:
        return int(entry.outcome);
    default:
        return QVariant();
    }
}

QVariant CJournalTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return QVariant();
    return Titles().at(section);
}

// No journal, or a row out of range, is not an error: the report is left empty and true is
// returned.
bool CJournalTableModel::Report(int row, QString& report, QString& error) const
{
    report.clear();
    if (!journal || row < 0 || row >= entries.size())
        return true;
    return journal->Report(entries.at(row).id, report, error);
}
