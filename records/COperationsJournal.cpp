/*
 * Stores the operations journal in a SQL database, SQLite or PostgreSQL, and reads it back by
 * filter. WriteAll runs a list of writes in one transaction through CStatements: each write
 * inserts a started record, completed in the same row when its completion came with it, or updates
 * an earlier record by id, then adds its files and report. Start and Complete are one-write cases
 * of WriteAll. Count and Find build the same WHERE clause from Conditions, after MachineWeeks
 * narrows a machine search to weeks; Find then loads the files of the rows it returned. Report
 * reads one record's stored report.
 */
#include "records/COperationsJournal.h"

#include "records/CRecordStore.h"

#include <QHash>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace {

// Ends a transaction on every path: rolled back unless committed.
class CTransaction
{
public:
    // The transaction is begun at construction, and Begun tells whether the driver took it; a
    // failed begin leaves the destructor nothing to roll back.
    explicit CTransaction(QSqlDatabase db) : db(std::move(db)) { begun = this->db.transaction(); }
    ~CTransaction()
    {
        // Any early return from WriteAll after a failed write ends here, so a batch goes in whole
        // or not at all; a failed commit is rolled back too.
        if (begun && !committed)
            db.rollback();
    }
    bool Begun() const { return begun; }
    // committed keeps the commit's result, so a commit that failed is still rolled back by the
    // destructor.
    bool Commit() { return committed = db.commit(); }

private:
    QSqlDatabase db;
    bool begun = false;
    bool committed = false;
};

// A text as a bound value: Qt binds a null QString as SQL NULL, and every text column is NOT NULL.
QVariant Text(const QString& text)
{
    // Only a null string becomes empty text; a non-null string, empty or not, is bound as it is.
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// For failures of begin and commit, where no query holds an error; the message names the store's
// location.
QString TransactionError(const CRecordStore& store, const QSqlDatabase& db)
{
    return QStringLiteral("records store %1: %2").arg(store.Location(), db.lastError().text());
}

} // namespace

// The journal's writing statements, each prepared once, on first use, and kept while the journal lives.
// Values are bound by name: binding by position costs Qt a formatted name per value.
class COperationsJournal::CStatements
{
public:
    // Holds the store by reference, so the store must outlive these statements.
    explicit CStatements(const CRecordStore& store) : store(store) {}

    // A write with a start inserts a new row, with its completion when it has one; a write without
    // a start updates the row write.id; a write with neither returns false.
    bool Write(Write& write, QString& error)
    {
        if (write.start)
            return Insert(*write.start, write.completion ? &*write.completion : nullptr, error);
        return write.completion && Update(write.id, *write.completion, error);
    }

private:
    bool Insert(CJournalEntry& entry, const Completion* completion, QString& error)
    {
        // SQLite tells the new row's id for nothing; PostgreSQL returns it.
        const bool returning = store.IsPostgres();
        // Prepared on the first insert, so the RETURNING clause is chosen then and kept with the
        // statement.
        QSqlQuery& query = Prepared(
            insert,
            QStringLiteral(
                "INSERT INTO journal (started_ms, duration_ms, operator, workstation, program, version, "
                "operation, system_id, address, device_name, parameters, outcome, status_text) VALUES "
                "(:started, :duration, :operator, :workstation, :program, :version, :operation, :system_id, "
                ":address, :device_name, :parameters, :outcome, :status)") +
                (returning ? QStringLiteral(" RETURNING id") : QString()));
        query.bindValue(QStringLiteral(":started"), entry.started.toMSecsSinceEpoch());
        // A record without a completion gets NULL duration and outcome; Find reads a NULL outcome
        // as Interrupted, and the Interrupted filter matches it.
        query.bindValue(QStringLiteral(":duration"),
                        completion ? QVariant(completion->durationMs) : QVariant());
        query.bindValue(QStringLiteral(":operator"), Text(entry.operatorName));
        query.bindValue(QStringLiteral(":workstation"), Text(entry.workstation));
        query.bindValue(QStringLiteral(":program"), Text(entry.program));
        query.bindValue(QStringLiteral(":version"), Text(entry.version));
        query.bindValue(QStringLiteral(":operation"), Text(entry.operation));
        // A machine known by its address alone when it started has told its system ID and name by its end.
        const bool told = completion != nullptr;
        // The completion's values win only when not empty: a start with system ID "" and a
        // completion with "A1" stores "A1"; a completion with "" keeps the start's.
        query.bindValue(
            QStringLiteral(":system_id"),
            Text(told && !completion->systemId.isEmpty() ? completion->systemId : entry.systemId));
        query.bindValue(QStringLiteral(":address"), Text(entry.address));
        query.bindValue(
            QStringLiteral(":device_name"),
            Text(told && !completion->deviceName.isEmpty() ? completion->deviceName : entry.deviceName));
        // The machines of a run mostly share their parameters: the text of the last ones is kept.
        if (entry.parameters != lastParameters || lastParametersText.isNull()) {
            // The null test covers the first insert: an empty parameters object equals the default
            // lastParameters, yet no text has been made for it.
            lastParameters = entry.parameters;
            lastParametersText =
                QString::fromUtf8(QJsonDocument(entry.parameters).toJson(QJsonDocument::Compact));
        }
        query.bindValue(QStringLiteral(":parameters"), lastParametersText);
        query.bindValue(QStringLiteral(":outcome"),
                        completion ? QVariant(CJournalEntry::OutcomeText(completion->outcome)) : QVariant());
        query.bindValue(QStringLiteral(":status"), Text(completion ? completion->statusText : QString()));
        // With RETURNING the id comes in a result row, so a missing row is a failure as well as a
        // failed exec.
        if (!query.exec() || (returning && !query.next())) {
            error = store.ErrorText(query);
            return false;
        }
        entry.id = returning ? query.value(0).toLongLong() : query.lastInsertId().toLongLong();
        // Ends the result, so that the kept statement holds nothing open while the file and report
        // statements run.
        query.finish();
        // The files handed over at start go in first, then, when completed, the files received and
        // the report; the first failure stops the chain with its error set.
        return AddFiles(entry.id, entry.files, error) &&
               (!completion || (AddFiles(entry.id, completion->received, error) &&
                                AddReport(entry.id, completion->report, error)));
    }

    bool Update(qint64 id, const Completion& completion, QString& error)
    {
        // The indexed columns are written only when the machine told something new of itself.
        const bool told = !completion.systemId.isEmpty() || !completion.deviceName.isEmpty();
        // The short form leaves system_id and device_name alone; in the long form NULLIF and
        // COALESCE keep the stored value for whichever is empty, so system ID "A1" with an empty
        // name updates system_id only.
        QSqlQuery& query =
            told ? Prepared(updateTold,
                            QStringLiteral("UPDATE journal SET duration_ms = :duration, outcome = :outcome, "
                                           "status_text = :status, "
                                           "system_id = COALESCE(NULLIF(:system_id, ''), system_id), "
                                           "device_name = COALESCE(NULLIF(:device_name, ''), device_name) "
                                           "WHERE id = :id"))
                 : Prepared(update, QStringLiteral("UPDATE journal SET duration_ms = :duration, outcome = "
                                                   ":outcome, status_text = :status WHERE id = :id"));
        query.bindValue(QStringLiteral(":duration"), completion.durationMs);
        query.bindValue(QStringLiteral(":outcome"), CJournalEntry::OutcomeText(completion.outcome));
        query.bindValue(QStringLiteral(":status"), Text(completion.statusText));
        if (told) {
            query.bindValue(QStringLiteral(":system_id"), Text(completion.systemId));
            query.bindValue(QStringLiteral(":device_name"), Text(completion.deviceName));
        }
        query.bindValue(QStringLiteral(":id"), id);
        if (!query.exec()) {
            error = store.ErrorText(query);
            return false;
        }
        // An id with no row changes nothing; that is taken as a failure, so the whole batch rolls
        // back instead of losing the completion unseen.
        if (query.numRowsAffected() != 1) {
            error = QStringLiteral("records store %1: no journal record %2 to complete")
                        .arg(store.Location())
                        .arg(id);
            return false;
        }
        // The files received and the report belong to the completion, and go in with it.
        return AddFiles(id, completion.received, error) && AddReport(id, completion.report, error);
    }

    bool AddReport(qint64 id, const QString& report, QString& error)
    {
        // An empty report adds no row, and Report then gives an empty text for the record.
        if (report.isEmpty())
            return true;
        QSqlQuery& query = Prepared(
            reports, QStringLiteral("INSERT INTO journal_report (journal_id, report) VALUES (:id, :report)"));
        query.bindValue(QStringLiteral(":id"), id);
        query.bindValue(QStringLiteral(":report"), report);
        if (!query.exec()) {
            error = store.ErrorText(query);
            return false;
        }
        return true;
    }

    // One prepared statement, executed once per file with the same record id; the first failing
    // file stops the list.
    bool AddFiles(qint64 id, const QList<CJournalEntry::File>& list, QString& error)
    {
        if (list.isEmpty())
            return true;
        QSqlQuery& query =
            Prepared(files, QStringLiteral("INSERT INTO journal_file (journal_id, direction, "
                                           "name, sha256) VALUES (:id, :direction, :name, :sha256)"));
        for (const CJournalEntry::File& file : list) {
            query.bindValue(QStringLiteral(":id"), id);
            query.bindValue(QStringLiteral(":direction"), Text(file.direction));
            query.bindValue(QStringLiteral(":name"), Text(file.name));
            query.bindValue(QStringLiteral(":sha256"), Text(file.sha256));
            if (!query.exec()) {
                error = store.ErrorText(query);
                return false;
            }
        }
        return true;
    }

    // Creates and prepares the query in its slot on the first call only; later calls return it as
    // it is, and callers bind every value again before exec.
    QSqlQuery& Prepared(std::optional<QSqlQuery>& query, const QString& statement)
    {
        if (!query) {
            query.emplace(store.Database());
            query->setForwardOnly(true);
            query->prepare(statement);
        }
        return *query;
    }

    const CRecordStore& store;
    QJsonObject lastParameters;
    QString lastParametersText;
    std::optional<QSqlQuery> insert;
    std::optional<QSqlQuery> update;
    std::optional<QSqlQuery> updateTold;
    std::optional<QSqlQuery> files;
    std::optional<QSqlQuery> reports;
};

// Only keeps the store; the writing statements are made on the first write.
COperationsJournal::COperationsJournal(CRecordStore& store) : store(store) {}

COperationsJournal::~COperationsJournal() = default;

// The list holds a copy of the entry, so the id the store gave is copied back from it.
bool COperationsJournal::Start(CJournalEntry& entry, QString& error)
{
    QList<Write> writes{Write{entry, std::nullopt, 0}};
    if (!WriteAll(writes, error))
        return false;
    entry.id = writes.first().start->id;
    return true;
}

// Completes the record `id` in a transaction of its own.
bool COperationsJournal::Complete(qint64 id, const Completion& completion, QString& error)
{
    QList<Write> writes{Write{std::nullopt, completion, id}};
    return WriteAll(writes, error);
}

// An empty list returns true without touching the database. Otherwise every write runs in one
// transaction; the first failure returns its error, and CTransaction rolls back all writes before
// it. Inserted records get their ids in the list.
bool COperationsJournal::WriteAll(QList<Write>& writes, QString& error)
{
    if (writes.isEmpty())
        return true;
    QSqlDatabase db = store.Database();
    CTransaction transaction(db);
    if (!transaction.Begun()) {
        error = TransactionError(store, db);
        return false;
    }
    // Made once and kept, so later batches reuse the prepared statements.
    if (!statements)
        statements = std::make_unique<CStatements>(store);
    for (Write& write : writes) {
        if (!statements->Write(write, error))
            return false;
    }
    if (!transaction.Commit()) {
        error = TransactionError(store, db);
        return false;
    }
    return true;
}

// Only a machine filter uses weeks; without one the weeks stay at their defaults, none false and
// list empty, and add no condition. Filter times become milliseconds, with `until` staying
// exclusive.
bool COperationsJournal::MachineWeeks(const Filter& filter, CJournalWeeks& weeks, QString& error) const
{
    weeks = CJournalWeeks();
    if (filter.machine.isEmpty())
        return true;
    auto ms = [](const std::optional<QDateTime>& time) {
        return time ? std::optional<qint64>(time->toMSecsSinceEpoch()) : std::nullopt;
    };
    return CJournalWeeks::Read(store, ms(filter.since), ms(filter.until), weeks, error);
}

// Builds the WHERE clause with ? placeholders and appends each value in the order of its
// placeholder; empty when nothing filters. Only a paged query gets the bound of filter.after, so
// Count counts every match.
QString COperationsJournal::Conditions(const Filter& filter, const CJournalWeeks& weeks, QVariantList& values,
                                       bool paged) const
{
    QStringList conditions;
    if (!filter.machine.isEmpty()) {
        if (weeks.none) {
            // No week holds a record in range, so a condition that is never true keeps the
            // statement valid and finds nothing.
            conditions << QStringLiteral("1 = 0");
        } else if (weeks.list.isEmpty()) {
            // No week list, as with too many weeks: a plain OR over the table.
            conditions << QStringLiteral("(system_id = ? OR address = ?)");
            values << filter.machine << filter.machine;
        } else {
            // One search per index: SQLite would search an OR of the two over one week by the week alone.
            conditions << QStringLiteral("id IN (SELECT id FROM journal WHERE %1 AND system_id = ? UNION ALL "
                                         "SELECT id FROM journal WHERE %1 AND address = ?)")
                              .arg(weeks.Condition());
            values << filter.machine << filter.machine;
        }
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
        // Records never completed have a NULL outcome and are read as Interrupted, so this filter
        // matches them too.
        if (*filter.outcome == CJournalEntry::Outcome::Interrupted) {
            conditions << QStringLiteral("(outcome IS NULL OR outcome = ?)");
        } else {
            conditions << QStringLiteral("outcome = ?");
        }
        values << CJournalEntry::OutcomeText(*filter.outcome);
    }
    for (const auto& [field, text] : filter.contains) {
        // An empty text filters nothing.
        if (text.isEmpty())
            continue;
        // A substring match: the text's own wildcards are matched as themselves.
        QString pattern = text;
        // The backslash goes first, so the escapes added next are not doubled: "50%_a\b" becomes
        // "%50\%\_a\\b%".
        pattern.replace(u'\\', QStringLiteral("\\\\"));
        pattern.replace(u'%', QStringLiteral("\\%"));
        pattern.replace(u'_', QStringLiteral("\\_"));
        pattern = u'%' + pattern + u'%';
        // SQLite's LIKE ignores the case of ASCII letters by itself; PostgreSQL's ILIKE that of every letter.
        const QString like = store.IsPostgres() ? QStringLiteral(" ILIKE ? ESCAPE '\\'")
                                                : QStringLiteral(" LIKE ? ESCAPE '\\'");
        QString expression;
        switch (field) {
        case Filter::Field::Started:
            // The start time as UTC text to the second, "YYYY-MM-DD HH:MM:SS", so part of a date
            // or a time matches; the integer division drops the milliseconds.
            expression =
                store.IsPostgres()
                    ? QStringLiteral("to_char(to_timestamp(started_ms / 1000) AT TIME ZONE 'UTC', "
                                     "'YYYY-MM-DD HH24:MI:SS')")
                    : QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', started_ms / 1000, 'unixepoch')");
            break;
        case Filter::Field::Operation:
            expression = QStringLiteral("operation");
            break;
        case Filter::Field::Outcome:
            expression = QStringLiteral("COALESCE(outcome, 'interrupted')");
            break;
        case Filter::Field::Address:
            expression = QStringLiteral("address");
            break;
        case Filter::Field::DeviceName:
            expression = QStringLiteral("device_name");
            break;
        case Filter::Field::SystemId:
            expression = QStringLiteral("system_id");
            break;
        case Filter::Field::Status:
            expression = QStringLiteral("status_text");
            break;
        case Filter::Field::Operator:
            expression = QStringLiteral("operator");
            break;
        case Filter::Field::Workstation:
            expression = QStringLiteral("workstation");
            break;
        case Filter::Field::Program:
            // Program and version joined by a space, so one text can match across both.
            expression = QStringLiteral("program || ' ' || version");
            break;
        case Filter::Field::Parameters:
            expression = QStringLiteral("parameters");
            break;
        case Filter::Field::Files:
            // A record matches when any of its files has the text in its name or hash; the pattern
            // is bound once for each of the two placeholders.
            conditions << QStringLiteral(
                              "EXISTS (SELECT 1 FROM journal_file f WHERE f.journal_id = journal.id "
                              "AND (f.name%1 OR f.sha256%1))")
                              .arg(like);
            values << pattern << pattern;
            // The condition is already added, so the general one after the switch is skipped.
            continue;
        }
        conditions << QStringLiteral("(%1)%2").arg(expression, like);
        values << pattern;
    }
    if (paged && filter.after) {
        // The bound alone on started_ms lets the index give the page in order (an OR hid it from SQLite).
        conditions << QStringLiteral("started_ms <= ? AND (started_ms < ? OR id < ?)");
        values << filter.after->startedMs << filter.after->startedMs << filter.after->id;
    }
    return conditions.isEmpty() ? QString()
                                : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

// Counts every record that passes, without filter.limit or filter.after.
bool COperationsJournal::Count(const Filter& filter, qint64& count, QString& error) const
{
    CJournalWeeks weeks;
    if (!MachineWeeks(filter, weeks, error))
        return false;
    QVariantList values;
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    // The conditions use ? placeholders, so the values are bound by position, in order.
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM journal") + Conditions(filter, weeks, values, false));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec() || !query.next()) {
        error = store.ErrorText(query);
        return false;
    }
    count = query.value(0).toLongLong();
    return true;
}

bool COperationsJournal::Find(const Filter& filter, QList<CJournalEntry>& entries, QString& error) const
{
    CJournalWeeks weeks;
    if (!MachineWeeks(filter, weeks, error))
        return false;
    QVariantList values;
    QString selection =
        Conditions(filter, weeks, values, true) + QStringLiteral(" ORDER BY started_ms DESC, id DESC");
    // A limit of zero or less adds no LIMIT: every match is read.
    if (filter.limit > 0) {
        selection += QStringLiteral(" LIMIT ?");
        values << filter.limit;
    }

    QSqlDatabase db = store.Database();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT id, started_ms, duration_ms, operator, workstation, program, version, "
                       "operation, system_id, address, device_name, parameters, outcome, status_text "
                       "FROM journal") +
        selection);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    entries.clear();
    QHash<qint64, qsizetype> indexOf;
    while (query.next()) {
        CJournalEntry entry;
        entry.id = query.value(0).toLongLong();
        // Read as UTC; a NULL duration stays unset.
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
        // Text that is not a JSON object gives an empty object.
        entry.parameters = QJsonDocument::fromJson(query.value(11).toString().toUtf8()).object();
        // A NULL or unknown outcome text reads as Interrupted.
        entry.outcome = CJournalEntry::ParseOutcome(query.value(12).toString())
                            .value_or(CJournalEntry::Outcome::Interrupted);
        entry.statusText = query.value(13).toString();
        // The row of each id, for attaching files below.
        indexOf.insert(entry.id, entries.size());
        entries.append(entry);
    }
    query.finish();
    // No rows: the files statement is not run.
    if (entries.isEmpty())
        return true;

    // The files of every record found, in one statement over the same selection.
    QSqlQuery files(db);
    files.setForwardOnly(true);
    // The subquery repeats the whole selection, with ORDER BY and LIMIT, and binds the same values
    // again, so it names the rows just read; a record's files come by direction descending, then
    // name.
    files.prepare(
        QStringLiteral("SELECT journal_id, direction, name, sha256 FROM journal_file WHERE journal_id "
                       "IN (SELECT id FROM journal%1) ORDER BY journal_id, direction DESC, name")
            .arg(selection));
    for (const QVariant& value : values)
        files.addBindValue(value);
    if (!files.exec()) {
        error = store.ErrorText(files);
        return false;
    }
    while (files.next()) {
        const auto found = indexOf.constFind(files.value(0).toLongLong());
        // A journal_id not among the rows read is skipped.
        if (found != indexOf.cend())
            entries[*found].files.append(
                {files.value(1).toString(), files.value(2).toString(), files.value(3).toString()});
    }
    return true;
}

// Only the first report row is read; a record with none gives an empty report and true.
bool COperationsJournal::Report(qint64 id, QString& report, QString& error) const
{
    report.clear();
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT report FROM journal_report WHERE journal_id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    if (query.next())
        report = query.value(0).toString();
    return true;
}
