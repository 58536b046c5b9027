#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

class CRecordStore;

// The records summed up for the fleet report: each machine's last operation and last backup, and the
// operations per day.
// Everything is worked out by the database (indexed groupings), so a journal of a million records is read in
// a few queries, not loaded.
class CFleetActivity
{
public:
    struct LastOperation
    {
        QString operation;
        QDateTime started; // UTC
        QString outcome;   // "ok", "failed", "skipped", "interrupted"
        QString address;   // as that record names the machine
        QString deviceName;
        QString systemId;
    };
    struct IdentityChange
    {
        QDateTime taken; // UTC
        QString text;    // "identity changed: was 198.18.1.1 running Press"
    };
    struct Day
    {
        QDate day; // UTC
        int operations = 0;
        int failed = 0;
    };

    explicit CFleetActivity(CRecordStore& store) : store(store) {}

    // The newest record of every machine, by system ID, and by address for records that never learnt one.
    bool LastOperations(QHash<QString, LastOperation>& bySystemId, QHash<QString, LastOperation>& byAddress,
                        QString& error) const;
    // The time of every machine's newest stored backup, by system ID, and by address for backups of machines
    // that never told one.
    bool LastBackups(QHash<QString, QDateTime>& bySystemId, QHash<QString, QDateTime>& byAddress,
                     QString& error) const;
    // The newest backup of each machine taken at or after `since` whose identity changed, by system ID.
    bool IdentityChanges(const QDateTime& since, QHash<QString, IdentityChange>& bySystemId,
                         QString& error) const;
    // The operations started at or after `since`, counted per UTC day (days without any are left out).
    bool PerDay(const QDateTime& since, QList<Day>& days, QString& error) const;

private:
    CRecordStore& store;
};
