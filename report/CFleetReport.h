#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// What the fleet report shows: the machines with their last backup, last operation and compliance, and the
// journal's activity since a date. Filled by CFleetReportCollector, written by CFleetReportHtml.
struct CFleetReport
{
    enum class Compliance
    {
        NoBaseline, // no baseline given: the column is left out
        Ok,
        Differs,
        NoRule
    };

    struct Machine
    {
        QString address;
        QString deviceName;
        QString systemId;
        QString firmware;
        QString ioFirmware;
        QString application; // name and version, as one text
        bool answering = false;
        std::optional<QDateTime> lastBackup;
        QString lastOperation; // empty: none recorded
        QDateTime lastOperationTime;
        QString lastOutcome; // "ok", "failed", "skipped", "interrupted"
        Compliance compliance = Compliance::NoBaseline;
        QString complianceText; // "ok", "no rule" or what differs
        // A machine the records know that is not among those found now: when it was last recorded.
        std::optional<QDateTime> silentSince;
        // The newest identity change of its backups since `since`: "identity changed: was ..." and when.
        QString identityChange;
        QDateTime identityChangeTime;
    };

    struct Day
    {
        QDate day; // the first day counted
        int operations = 0;
        int failed = 0;
        int span = 1; // days counted: 1, up to 7 for a week, more for a year
    };

    QDateTime generated; // UTC
    QString operatorName;
    QString workstation;
    QDateTime since; // UTC: the activity counted from here
    bool baseline = false;
    QString baselineName;
    QList<Machine> machines;
    // Oldest first, from `since` (or the first day with a record, when later) to `generated`: the last 92
    // days one by one, older ones by week, and those more than ten years before by year.
    QList<Day> days;
    int failedSince = 0;
    QString recordsNote;     // why the journal's figures are missing, if they are
    bool recordsRead = true; // false: backups, operations and failures are unknown

    int AnsweringCount() const;
    int NonCompliantCount() const;
    // Machines whose last stored backup is older than the days given before `generated`, or that have none.
    int WithoutBackupCount(int days) const;
};
