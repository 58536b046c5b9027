#include "records/CJournalWeeks.h"

#include "records/CRecordStore.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>

bool CJournalWeeks::Read(const CRecordStore& store, std::optional<qint64> sinceMs,
                         std::optional<qint64> untilMs, CJournalWeeks& weeks, QString& error)
{
    weeks = CJournalWeeks();
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    // Each in a query of its own: SQLite reads one end of an index only for a lone MIN or MAX.
    if (!query.exec(QStringLiteral(
            "SELECT (SELECT MIN(started_ms) FROM journal), (SELECT MAX(started_ms) FROM journal)")) ||
        !query.next()) {
        error = store.ErrorText(query);
        return false;
    }
    if (query.value(0).isNull()) {
        weeks.none = true;
        return true;
    }
    qint64 first = query.value(0).toLongLong();
    qint64 last = query.value(1).toLongLong();
    if (sinceMs)
        first = std::max(first, *sinceMs);
    if (untilMs)
        last = std::min(last, *untilMs - 1);
    if (first > last) {
        weeks.none = true;
        return true;
    }
    // Beyond a century of weeks (a clock gone wrong), the table is read instead.
    constexpr qint64 kMostWeeks = 5200;
    const qint64 from = first / kMs;
    const qint64 to = last / kMs;
    if (to - from >= kMostWeeks)
        return true;
    QStringList numbers;
    for (qint64 week = from; week <= to; ++week)
        numbers << QString::number(week);
    weeks.list = numbers.join(u',');
    return true;
}

QString CJournalWeeks::Condition() const
{
    return list.isEmpty() ? QString() : QStringLiteral("started_ms / %1 IN (%2)").arg(kMs).arg(list);
}
