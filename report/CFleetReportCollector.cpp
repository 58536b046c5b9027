#include "report/CFleetReportCollector.h"

#include "machines/CBaseline.h"
#include "machines/CMachine.h"
#include "machines/CMachineColumns.h"
#include "records/CFleetActivity.h"
#include "records/CJournalEntry.h"
#include "records/CRecordStore.h"

#include <QSysInfo>

namespace {

constexpr int kApplicationNameColumn = 2;

} // namespace

CFleetReportCollector::CFleetReportCollector(const QDateTime& now, const QDateTime& since)
{
    report.generated = now.toUTC();
    report.since = since.toUTC();
    report.operatorName = CJournalEntry::CurrentOperator();
    report.workstation = QSysInfo::machineHostName();
}

void CFleetReportCollector::SetBaseline(const QString& name, ComplianceCheck check)
{
    report.baseline = true;
    report.baselineName = name;
    compliance = std::move(check);
}

CFleetReportCollector::ComplianceCheck CFleetReportCollector::ComplianceOf(const CBaseline& baseline)
{
    return [&baseline](const CMachine& machine) {
        const CCompliance compliance = baseline.Check(machine);
        switch (compliance.state) {
        case CCompliance::State::Ok:
            return std::pair{CFleetReport::Compliance::Ok, compliance.Text()};
        case CCompliance::State::Differs:
            return std::pair{CFleetReport::Compliance::Differs, compliance.Text()};
        case CCompliance::State::NoRule:
        case CCompliance::State::Unknown:
            break;
        }
        return std::pair{CFleetReport::Compliance::NoRule, compliance.Text()};
    };
}

void CFleetReportCollector::AddMachine(const CMachine& machine, bool answering)
{
    CFleetReport::Machine row;
    row.address = machine.address.ToText();
    row.deviceName = machine.hostName;
    row.systemId = machine.systemId;
    row.firmware = machine.FirmwareText();
    row.ioFirmware = machine.ioFirmware;
    const QString application = CMachineColumns::CellText(machine, kApplicationNameColumn);
    row.application = machine.appVersion.isEmpty() ? application : application + u' ' + machine.appVersion;
    row.answering = answering;
    if (compliance) {
        auto [state, text] = compliance(machine);
        row.compliance = state;
        row.complianceText = text;
    }
    report.machines.append(row);
}

void CFleetReportCollector::ReadRecords(CRecordStore& store)
{
    CFleetActivity activity(store);
    QHash<QString, CFleetActivity::LastOperation> bySystemId;
    QHash<QString, CFleetActivity::LastOperation> byAddress;
    QList<CFleetActivity::Day> days;
    QString error;
    if (!activity.LastOperations(bySystemId, byAddress, error) ||
        !activity.PerDay(report.since, days, error) ||
        !activity.LastBackups(lastBackups, lastBackupsByAddress, error)) {
        report.recordsNote = QStringLiteral("The records could not be read: %1").arg(error);
        return;
    }
    for (CFleetReport::Machine& machine : report.machines) {
        const CFleetActivity::LastOperation* found = nullptr;
        if (const auto it = bySystemId.constFind(machine.systemId);
            !machine.systemId.isEmpty() && it != bySystemId.cend())
            found = &*it;
        else if (const auto at = byAddress.constFind(machine.address); at != byAddress.cend())
            found = &*at;
        if (!found)
            continue;
        machine.lastOperation = found->operation;
        machine.lastOperationTime = found->started;
        machine.lastOutcome = found->outcome;
    }
    // Every day from the first to today, so the chart shows quiet days as gaps.
    QHash<QDate, CFleetActivity::Day> byDay;
    for (const CFleetActivity::Day& day : days) {
        byDay.insert(day.day, day);
        report.failedSince += day.failed;
    }
    for (QDate day = report.since.date(); day <= report.generated.date(); day = day.addDays(1)) {
        const CFleetActivity::Day counted = byDay.value(day);
        report.days.append({day, counted.operations, counted.failed});
    }
}

void CFleetReportCollector::ReadUserRecords()
{
    QString error;
    const std::unique_ptr<CRecordStore> store =
        CRecordStore::OpenUserStore(error, CRecordStore::Access::Read);
    if (!store) {
        NoteRecordsMissing(QStringLiteral("No journal figures: %1").arg(error));
        return;
    }
    ReadRecords(*store);
}

CFleetReport CFleetReportCollector::Take()
{
    for (CFleetReport::Machine& machine : report.machines) {
        if (const auto found = lastBackups.constFind(machine.systemId);
            !machine.systemId.isEmpty() && found != lastBackups.cend())
            machine.lastBackup = *found;
        else if (const auto at = lastBackupsByAddress.constFind(machine.address);
                 at != lastBackupsByAddress.cend())
            machine.lastBackup = *at;
    }
    return std::move(report);
}
