/*
 * Works out the fleet report's figures with a few SQL queries on the store's journal and backup
 * tables. These figures are each machine's newest journal record, each machine's newest backup
 * time, identity changes since a given time, and operation counts per UTC day. Every method runs
 * forward-only queries on store.Database() and reports a failed query through store.ErrorText. The
 * hash outputs are added to, while PerDay's list is cleared first. LastOperations first reads the
 * journal's weeks through CJournalWeeks, which both detects an empty journal and narrows the
 * search for records without a system ID.
 */
#include "records/CFleetActivity.h"

#include "records/CBackupRecord.h"
#include "records/CJournalEntry.h"
#include "records/CJournalWeeks.h"
#include "records/CRecordStore.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// 86,400,000 ms; started_ms divided by it gives whole UTC days since the epoch.
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

QString Outcome(const QVariant& value)
{
    // A record never completed has no outcome.
    return value.isNull() ? CJournalEntry::OutcomeText(CJournalEntry::Outcome::Interrupted)
                          : value.toString();
}

} // namespace

bool CFleetActivity::LastOperations(QHash<QString, LastOperation>& bySystemId,
                                    QHash<QString, LastOperation>& byAddress, QString& error) const
{
    CJournalWeeks weeks;
    if (!CJournalWeeks::Read(store, std::nullopt, std::nullopt, weeks, error))
        return false;
    // Both hashes are left untouched, and the call still succeeds.
    if (weeks.none)
        return true; // an empty journal
    // By system ID: the newest start per machine and week comes from the (week, system_id, started_ms)
    // index, read in its order; the newest of those is the machine's newest, and the join picks that record
    // through the index. By address: the few records without a system ID are found week by week in the
    // system ID index.
    const QString week = QString::number(CJournalWeeks::kMs);
    // Example: a machine with records in two weeks gives two inner rows, one per week. The outer
    // MAX keeps the later of them as the machine's newest start.
    const QString byId =
        QStringLiteral("SELECT k, MAX(newest) AS newest FROM (SELECT system_id AS k, MAX(started_ms) AS "
                       "newest FROM journal WHERE system_id <> '' GROUP BY started_ms / %1, system_id) w "
                       "GROUP BY k")
            .arg(week);
    // The week condition is added only when there are weeks to list. Otherwise every record
    // without a system ID is grouped by its address.
    const QString withoutId =
        QStringLiteral("SELECT address AS k, MAX(started_ms) AS newest FROM journal WHERE system_id = ''%1 "
                       "GROUP BY address")
            .arg(weeks.list.isEmpty() ? QString() : QStringLiteral(" AND ") + weeks.Condition());
    // column is the key the record is joined and reported under, and newest is the subquery giving
    // (k, newest). sameId selects records with or without a system ID, and into is the hash that
    // receives the results.
    struct Grouping
    {
        QString column;
        QString newest;
        const char* sameId;
        QHash<QString, LastOperation>* into;
    };
    const Grouping groupings[] = {
        {QStringLiteral("system_id"), byId, "<> ''", &bySystemId},
        {QStringLiteral("address"), withoutId, "= ''", &byAddress},
    };
    for (const Grouping& grouping : groupings) {
        QSqlQuery query(store.Database());
        query.setForwardOnly(true);
        // The join repeats the week bucket of both start times so the week-leading index can serve
        // it. The WHERE on system_id stops the address pass from picking up a record that has a
        // system ID but shares an address and start time.
        const QString statement =
            QStringLiteral(
                "SELECT j.%1, j.operation, j.started_ms, j.outcome, j.address, j.device_name, j.system_id "
                "FROM "
                "journal j JOIN (%2) n ON "
                "j.started_ms / %3 = n.newest / %3 AND j.%1 = n.k AND j.started_ms = n.newest WHERE "
                "j.system_id %4 ORDER BY j.id")
                .arg(grouping.column, grouping.newest, week, QString::fromLatin1(grouping.sameId));
        if (!query.exec(statement)) {
            error = store.ErrorText(query);
            return false;
        }
        while (query.next()) {
            LastOperation last;
            last.operation = query.value(1).toString();
            last.started = QDateTime::fromMSecsSinceEpoch(query.value(2).toLongLong(), Qt::UTC);
            last.outcome = Outcome(query.value(3));
            last.address = query.value(4).toString();
            last.deviceName = query.value(5).toString();
            last.systemId = query.value(6).toString();
            // Two records started in the same millisecond: the later written one wins (ORDER BY id).
            grouping.into->insert(query.value(0).toString(), last);
        }
    }
    return true;
}

bool CFleetActivity::LastBackups(QHash<QString, QDateTime>& bySystemId, QHash<QString, QDateTime>& byAddress,
                                 QString& error) const
{
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    // One row per machine key, holding the time of its newest backup.
    if (!query.exec(QStringLiteral("SELECT machine_key, MAX(taken_ms) FROM backup GROUP BY machine_key"))) {
        error = store.ErrorText(query);
        return false;
    }
    while (query.next()) {
        const QString key = query.value(0).toString();
        // A key starting with "!" goes to SystemIdOfKey, which strips the "!" and reports it under
        // the original system ID.
        const QDateTime taken = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC);
        // A machine known by its address alone is keyed "@" and the address.
        if (key.startsWith(u'@'))
            byAddress.insert(key.mid(1), taken);
        else
            bySystemId.insert(CBackupRecord::SystemIdOfKey(key), taken);
    }
    return true;
}

bool CFleetActivity::IdentityChanges(const QDateTime& since, QHash<QString, IdentityChange>& bySystemId,
                                     QString& error) const
{
    // Identity changes are few: the rows marked are read in the order they were stored, the newest wins.
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    // A non-null was_address is what marks a row as an identity change. Rows come in id order and
    // insert overwrites, so the last stored row per machine wins.
    query.prepare(
        QStringLiteral("SELECT machine_key, taken_ms, was_address, was_application FROM backup WHERE "
                       "was_address IS NOT NULL AND taken_ms >= ? ORDER BY id"));
    query.addBindValue(since.toMSecsSinceEpoch());
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    while (query.next()) {
        CBackupRecord record;
        record.identityChanged = true;
        record.wasAddress = query.value(2).toString();
        record.wasApplication = query.value(3).toString();
        // SystemIdOfKey turns the stored key back into the machine's system ID. The text comes
        // from IdentityChangeText, so it matches what a record shows.
        bySystemId.insert(CBackupRecord::SystemIdOfKey(query.value(0).toString()),
                          {QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC),
                           record.IdentityChangeText()});
    }
    return true;
}

bool CFleetActivity::PerDay(const QDateTime& since, QList<Day>& days, QString& error) const
{
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT started_ms / %1 AS day, COUNT(*), SUM(CASE WHEN outcome = 'failed' THEN 1 "
                       "ELSE 0 END) FROM journal WHERE started_ms >= ? GROUP BY started_ms / %1 ORDER BY "
                       "day")
            .arg(kDayMs));
    query.addBindValue(since.toMSecsSinceEpoch());
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    days.clear();
    while (query.next()) {
        Day day;
        // Multiplying the day number back to milliseconds gives that day's UTC midnight, whose
        // date is reported.
        day.day = QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong() * kDayMs, Qt::UTC).date();
        day.operations = query.value(1).toInt();
        day.failed = query.value(2).toInt();
        days.append(day);
    }
    return true;
}
