/*
 * Builds a CFleetReport step by step. The constructor stamps the times in UTC along with the
 * operator and host. SetBaseline has to come before AddMachine for the rows to get compliance.
 * ReadRecords or ReadUserRecords comes after the machines are added, because it adds silent
 * machines and matches the journal against the rows already there. Take comes last: it fills each
 * row's last backup and moves the report out. Columns groups the per-day counts into chart
 * columns.
 */
#include "report/CFleetReportCollector.h"

#include "machines/CBaseline.h"
#include "machines/CMachine.h"
#include "machines/CMachineColumns.h"
#include "records/CFleetActivity.h"
#include "records/CJournalEntry.h"
#include "records/CRecordStore.h"

#include <QSet>
#include <QSysInfo>
#include <algorithm>

namespace {

constexpr int kApplicationNameColumn = 2;
constexpr int kDaysOneByOne = 92;
// 520 weeks is 3640 days, so the weekly columns reach about ten years back from the daily ones.
constexpr int kWeeksBeforeYears = 520;

// The chart's columns from `first` to `last`: the last 92 days one by one, older ones by week, and those
// more than ten years before by calendar year, so a report over decades stays a few hundred columns.
QList<CFleetReport::Day> Columns(QDate first, QDate last, const QList<CFleetActivity::Day>& counted)
{
    QList<CFleetReport::Day> columns;
    // The daily columns cover the last 92 days including `last`, from last minus 91, but never
    // start before `first`.
    const QDate daysFrom = std::max(first, last.addDays(1 - kDaysOneByOne));
    const QDate weeksFrom = std::max(first, daysFrom.addDays(-7 * kWeeksBeforeYears));
    // Each yearly column runs to the next January 1 or to `weeksFrom`, so the first and last
    // yearly columns can be partial years.
    for (QDate day = first; day < weeksFrom;) {
        const QDate next = std::min(QDate(day.year() + 1, 1, 1), weeksFrom);
        columns.append({day, 0, 0, int(day.daysTo(next))});
        day = next;
    }
    for (QDate day = weeksFrom; day < daysFrom;) {
        // The last weekly column is cut off at `daysFrom`, so its span can be under 7.
        const QDate next = std::min(day.addDays(7), daysFrom);
        columns.append({day, 0, 0, int(day.daysTo(next))});
        day = next;
    }
    for (QDate day = daysFrom; day <= last; day = day.addDays(1))
        columns.append({day, 0, 0, 1});
    // Each counted day into the column it falls in.
    for (const CFleetActivity::Day& day : counted) {
        // The columns are in order and contiguous, so the column just before the first one that
        // starts after this day is the one holding it.
        auto column = std::upper_bound(columns.begin(), columns.end(), day.day,
                                       [](QDate date, const CFleetReport::Day& c) { return date < c.day; });
        // A day before the first column belongs to no column and is dropped.
        if (column == columns.begin())
            continue;
        --column;
        column->operations += day.operations;
        column->failed += day.failed;
    }
    return columns;
}

} // namespace

CFleetReportCollector::CFleetReportCollector(const QDateTime& now, const QDateTime& since)
{
    // Both times are kept in UTC, so comparisons with record times and the chart's dates use one
    // zone.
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
    // The lambda keeps a reference to `baseline`, which is why the baseline has to outlive the
    // collector.
    return [&baseline](const CMachine& machine) {
        const CCompliance compliance = baseline.Check(machine);
        switch (compliance.state) {
        case CCompliance::State::Ok:
            return std::pair{CFleetReport::Compliance::Ok, compliance.Text()};
        case CCompliance::State::Differs:
            return std::pair{CFleetReport::Compliance::Differs, compliance.Text()};
        case CCompliance::State::NoRule:
        // Unknown is reported as NoRule, but the check's own text is kept.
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
    // Appends the version only when there is one, so no trailing space is left.
    row.application = machine.appVersion.isEmpty() ? application : application + u' ' + machine.appVersion;
    row.answering = answering;
    // Without a baseline, the row keeps NoBaseline and an empty text.
    if (compliance) {
        auto [state, text] = compliance(machine);
        row.compliance = state;
        row.complianceText = text;
    }
    report.machines.append(row);
}

void CFleetReportCollector::NoteRecordsMissing(const QString& why)
{
    report.recordsNote = why;
    report.recordsRead = false;
}

void CFleetReportCollector::AddSilentMachines(const QHash<QString, CFleetActivity::LastOperation>& bySystemId,
                                              const QHash<QString, CFleetActivity::LastOperation>& byAddress)
{
    QSet<QString> systemIds;
    QSet<QString> addresses;
    // Empty system IDs are left out so that records without an ID cannot match on them.
    for (const CFleetReport::Machine& machine : std::as_const(report.machines)) {
        if (!machine.systemId.isEmpty())
            systemIds.insert(machine.systemId);
        addresses.insert(machine.address);
    }
    QList<const CFleetActivity::LastOperation*> silent;
    for (const CFleetActivity::LastOperation& last : bySystemId) {
        // Only machines recorded since `since` count as silent.
        if (last.started >= report.since && !systemIds.contains(last.systemId)) {
            silent.append(&last);
            // Recording its address keeps the address pass below from adding the same machine a
            // second time.
            addresses.insert(last.address); // its records without a system ID are the same machine
        }
    }
    for (const CFleetActivity::LastOperation& last : byAddress) {
        if (last.started >= report.since && !addresses.contains(last.address))
            silent.append(&last);
    }
    // In the order of their addresses, as the lists show machines.
    const auto number = [](const QString& address) {
        CIpAddress value;
        value.FromText(address);
        return value.Value();
    };
    std::sort(silent.begin(), silent.end(), [&number](const auto* a, const auto* b) {
        const uint32_t x = number(a->address), y = number(b->address);
        return x != y ? x < y : a->systemId < b->systemId;
    });
    for (const CFleetActivity::LastOperation* last : silent) {
        CFleetReport::Machine row;
        row.address = last->address;
        row.deviceName = last->deviceName;
        row.systemId = last->systemId;
        row.silentSince = last->started;
        // With a baseline, silent machines get the text "unknown" while their state stays
        // NoBaseline.
        if (compliance)
            row.complianceText = QStringLiteral("unknown");
        report.machines.append(row);
    }
}

void CFleetReportCollector::ReadRecords(CRecordStore& store)
{
    CFleetActivity activity(store);
    QHash<QString, CFleetActivity::LastOperation> bySystemId;
    QHash<QString, CFleetActivity::LastOperation> byAddress;
    QHash<QString, CFleetActivity::IdentityChange> identities;
    QList<CFleetActivity::Day> days;
    QString error;
    // The queries short-circuit: the first failure skips the rest. All backup times are cleared so
    // that Take fills in no partial results.
    if (!activity.LastOperations(bySystemId, byAddress, error) ||
        !activity.PerDay(report.since, days, error) ||
        !activity.LastBackups(lastBackups, lastBackupsByAddress, error) ||
        !activity.IdentityChanges(report.since, identities, error)) {
        lastBackups.clear();
        lastBackupsByAddress.clear();
        NoteRecordsMissing(QStringLiteral("The records could not be read: %1").arg(error));
        return;
    }
    // A machine that stays down is found by no discovery: the records still know it.
    AddSilentMachines(bySystemId, byAddress);
    for (CFleetReport::Machine& machine : report.machines) {
        const CFleetActivity::LastOperation* found = nullptr;
        // A match on system ID wins; the address is only a fallback.
        if (const auto it = bySystemId.constFind(machine.systemId);
            !machine.systemId.isEmpty() && it != bySystemId.cend())
            found = &*it;
        else if (const auto at = byAddress.constFind(machine.address); at != byAddress.cend())
            found = &*at;
        if (const auto identity = identities.constFind(machine.systemId);
            !machine.systemId.isEmpty() && identity != identities.cend()) {
            machine.identityChange = identity->text;
            machine.identityChangeTime = identity->taken;
        }
        if (!found)
            continue;
        machine.lastOperation = found->operation;
        machine.lastOperationTime = found->started;
        machine.lastOutcome = found->outcome;
    }
    for (const CFleetActivity::Day& day : days)
        report.failedSince += day.failed;
    // Every day from the first to today, so the chart shows quiet days as gaps; the years before the
    // journal's first record in the period have nothing to show.
    QDate first = report.since.date();
    // Starts at `since`, or at the first recorded day when that is later. With no records, only
    // the last 92 days are charted.
    if (!days.isEmpty())
        first = std::max(first, days.first().day);
    else
        first = std::max(first, report.generated.date().addDays(1 - kDaysOneByOne));
    report.days = Columns(first, report.generated.date(), days);
}

void CFleetReportCollector::ReadUserRecords()
{
    QString error;
    const std::unique_ptr<CRecordStore> store =
        CRecordStore::OpenUserStore(error, CRecordStore::Access::Read);
    if (!store) {
        NoteRecordsMissing(QStringLiteral("The records could not be read: %1").arg(error));
        return;
    }
    ReadRecords(*store);
}

// Backup times are matched by system ID first, then by address. The report is moved out, so Take
// is meant to be called once.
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
