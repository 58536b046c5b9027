#include "records/COperationsJournal.h"

#include "records/CRecordStore.h"

#include <QHash>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Ends a transaction on every path: rolled back unless committed.
class CTransaction
{
public:
    explicit CTransaction(QSqlDatabase db) : db(std::move(db)) { begun = this->db.transaction(); }
    ~CTransaction()
    {
        if (begun && !committed)
            db.rollback();
    }
    bool Begun() const { return begun; }
    bool Commit() { return committed = db.commit(); }

private:
    QSqlDatabase db;
    bool begun = false;
    bool committed = false;
};

// A text as a bound value: Qt binds a null QString as SQL NULL, and every text column is NOT NULL.
QVariant Text(const QString& text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

QString TransactionError(const CRecordStore& store, const QSqlDatabase& db)
{
    return QStringLiteral("records store %1: %2").arg(store.Location(), db.lastError().text());
}

} // namespace

bool COperationsJournal::Start(CJournalEntry& entry, QString& error)
{
    QSqlDatabase db = store.Database();
    CTransaction transaction(db);
    if (!transaction.Begun()) {
        error = TransactionError(store, db);
        return false;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "INSERT INTO journal (started_ms, operator, workstation, program, version, operation, system_id, "
        "address, device_name, parameters, status_text) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING "
        "id"));
    query.addBindValue(entry.started.toMSecsSinceEpoch());
    for (const QString* text : {&entry.operatorName, &entry.workstation, &entry.program, &entry.version,
                                &entry.operation, &entry.systemId, &entry.address, &entry.deviceName})
        query.addBindValue(Text(*text));
    query.addBindValue(QString::fromUtf8(QJsonDocument(entry.parameters).toJson(QJsonDocument::Compact)));
    query.addBindValue(Text(QString()));
    if (!query.exec() || !query.next()) {
        error = store.ErrorText(query);
        return false;
    }
    const qint64 id = query.value(0).toLongLong();
    query.finish();
    if (!AddFiles(id, entry.files, error))
        return false;
    if (!transaction.Commit()) {
        error = TransactionError(store, db);
        return false;
    }
    entry.id = id;
    return true;
}

bool COperationsJournal::Complete(qint64 id, const Completion& completion, QString& error)
{
    QSqlDatabase db = store.Database();
    CTransaction transaction(db);
    if (!transaction.Begun()) {
        error = TransactionError(store, db);
        return false;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE journal SET duration_ms = ?, outcome = ?, status_text = ?, "
                                 "system_id = COALESCE(NULLIF(?, ''), system_id), "
                                 "device_name = COALESCE(NULLIF(?, ''), device_name) WHERE id = ?"));
    query.addBindValue(completion.durationMs);
    query.addBindValue(CJournalEntry::OutcomeText(completion.outcome));
    query.addBindValue(Text(completion.statusText));
    query.addBindValue(Text(completion.systemId));
    query.addBindValue(Text(completion.deviceName));
    query.addBindValue(id);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    if (query.numRowsAffected() != 1) {
        error = QStringLiteral("records store %1: no journal record %2 to complete")
                    .arg(store.Location())
                    .arg(id);
        return false;
    }
    if (!AddFiles(id, completion.received, error))
        return false;
    if (!transaction.Commit()) {
        error = TransactionError(store, db);
        return false;
    }
    return true;
}

bool COperationsJournal::AddFiles(qint64 id, const QList<CJournalEntry::File>& files, QString& error)
{
    if (files.isEmpty())
        return true;
    QSqlQuery query(store.Database());
    query.prepare(
        QStringLiteral("INSERT INTO journal_file (journal_id, direction, name, sha256) VALUES (?, ?, ?, ?)"));
    for (const CJournalEntry::File& file : files) {
        query.addBindValue(id);
        query.addBindValue(Text(file.direction));
        query.addBindValue(Text(file.name));
        query.addBindValue(Text(file.sha256));
        if (!query.exec()) {
            error = store.ErrorText(query);
            return false;
        }
    }
    return true;
}

bool COperationsJournal::Find(const Filter& filter, QList<CJournalEntry>& entries, QString& error) const
{
    QStringList conditions;
    QVariantList values;
    if (!filter.machine.isEmpty()) {
        conditions << QStringLiteral("(system_id = ? OR address = ?)");
        values << filter.machine << filter.machine;
    }
    if (!filter.operation.isEmpty()) {
        conditions << QStringLiteral("operation = ?");
        values << filter.operation;
    }
    if (filter.since) {
        conditions << QStringLiteral("started_ms >= ?");
        values << filter.since->toMSecsSinceEpoch();
    }
    if (filter.until) {
        conditions << QStringLiteral("started_ms < ?");
        values << filter.until->toMSecsSinceEpoch();
    }
    if (filter.outcome) {
        if (*filter.outcome == CJournalEntry::Outcome::Interrupted) {
            conditions << QStringLiteral("(outcome IS NULL OR outcome = ?)");
        } else {
            conditions << QStringLiteral("outcome = ?");
        }
        values << CJournalEntry::OutcomeText(*filter.outcome);
    }
    QString from = QStringLiteral(" FROM journal");
    if (!conditions.isEmpty())
        from += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    from += QStringLiteral(" ORDER BY started_ms DESC, id DESC");
    if (filter.limit > 0) {
        from += QStringLiteral(" LIMIT ?");
        values << filter.limit;
    }
    const QString sql =
        QStringLiteral("SELECT id, started_ms, duration_ms, operator, workstation, program, version, "
                       "operation, system_id, address, device_name, parameters, outcome, status_text") +
        from;

    QSqlDatabase db = store.Database();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    entries.clear();
    while (query.next()) {
        CJournalEntry entry;
        entry.id = query.value(0).toLongLong();
        entry.started = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC);
        if (!query.value(2).isNull())
            entry.durationMs = query.value(2).toLongLong();
        entry.operatorName = query.value(3).toString();
        entry.workstation = query.value(4).toString();
        entry.program = query.value(5).toString();
        entry.version = query.value(6).toString();
        entry.operation = query.value(7).toString();
        entry.systemId = query.value(8).toString();
        entry.address = query.value(9).toString();
        entry.deviceName = query.value(10).toString();
        entry.parameters = QJsonDocument::fromJson(query.value(11).toString().toUtf8()).object();
        entry.outcome = CJournalEntry::ParseOutcome(query.value(12).toString())
                            .value_or(CJournalEntry::Outcome::Interrupted);
        entry.statusText = query.value(13).toString();
        entries.append(entry);
    }
    query.finish();

    if (entries.isEmpty())
        return true;

    // The files of every record found, in one query over the same selection.
    QHash<qint64, CJournalEntry*> byId;
    for (CJournalEntry& entry : entries)
        byId.insert(entry.id, &entry);
    QSqlQuery files(db);
    files.setForwardOnly(true);
    files.prepare(
        QStringLiteral("SELECT journal_id, direction, name, sha256 FROM journal_file WHERE journal_id "
                       "IN (SELECT id FROM (SELECT id") +
        from + QStringLiteral(") found) ORDER BY journal_id, direction DESC, name"));
    for (const QVariant& value : values)
        files.addBindValue(value);
    if (!files.exec()) {
        error = store.ErrorText(files);
        return false;
    }
    while (files.next()) {
        if (CJournalEntry* entry = byId.value(files.value(0).toLongLong()))
            entry->files.append(
                {files.value(1).toString(), files.value(2).toString(), files.value(3).toString()});
    }
    return true;
}
