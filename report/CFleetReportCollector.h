#pragma once

#include "records/CFleetActivity.h"
#include "report/CFleetReport.h"

#include <QHash>
#include <functional>
#include <utility>

class CBaseline;
class CMachine;
class CRecordStore;

// Gathers the fleet report: the machines as the lists or a discovery know them, the journal's figures from
// the records store, each machine's last stored backup and, with a baseline, its compliance.
class CFleetReportCollector
{
public:
    using ComplianceCheck = std::function<std::pair<CFleetReport::Compliance, QString>(const CMachine&)>;

    // `since`: the activity counted from there (UTC).
    CFleetReportCollector(const QDateTime& now, const QDateTime& since);

    void SetBaseline(const QString& name, ComplianceCheck check);
    // The check of a baseline, which must outlive the collector.
    static ComplianceCheck ComplianceOf(const CBaseline& baseline);
    // The time of each machine's newest stored backup, by system ID (ReadRecords reads them from the store).
    void SetLastBackups(QHash<QString, QDateTime> bySystemId) { lastBackups = std::move(bySystemId); }

    void AddMachine(const CMachine& machine, bool answering);
    // The journal's figures; a store that cannot be read leaves a note in the report instead.
    void ReadRecords(CRecordStore& store);
    // The same from the store the user's settings name.
    void ReadUserRecords();
    // The records cannot be read: the report says why, and that backups and operations are unknown.
    void NoteRecordsMissing(const QString& why);

    // The report, with the last backups and operations filled in.
    CFleetReport Take();

private:
    // Rows for the machines with a record since `since` that are not among the machines added: silent.
    void AddSilentMachines(const QHash<QString, CFleetActivity::LastOperation>& bySystemId,
                           const QHash<QString, CFleetActivity::LastOperation>& byAddress);

    CFleetReport report;
    ComplianceCheck compliance;
    QHash<QString, QDateTime> lastBackups;
    QHash<QString, QDateTime> lastBackupsByAddress;
};
