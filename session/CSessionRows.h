#pragma once

#include "machines/CIpAddress.h"
#include "machines/CMachineList.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

class CMachine;

// The rows of a runner without a window: one per queued machine, the rows of later runs after those of
// earlier ones, every status change reported to an observer. A failure status detaches its row from the
// machine, so that later texts for that machine in the same run find no row. Results are looked up by the
// record a row was queued for, never by address: the runners queue each machine once
// (CMachineList::Distinct).
class CSessionRows
{
public:
    struct Row
    {
        CMachine* machine = nullptr;      // none once a failure status detached the row
        const CMachine* record = nullptr; // the record the row was queued for; stays
        CIpAddress address;
        QString status;
        bool failed = false; // the last text was a failure status (the row is detached)
        QString outputPath;  // where the machine's session wrote a download, if it did
    };
    using StatusObserver = std::function<void(const Row& row)>;

    void SetObserver(StatusObserver value) { observer = std::move(value); }

    // A run begins: a row for each machine, after the rows of earlier runs.
    void BeginRun(const CMachineList& machines);
    void SetStatus(const CMachine* machine, const QString& text);
    void SetFailureStatus(const CMachine* machine, const QString& text);
    // The current run's row of the record takes the path of the download its session wrote.
    void SetOutputPath(const CMachine* record, const QString& path);

    // The last row queued for the record, over every run; none when it was never queued.
    const Row* LastRow(const CMachine* record) const;
    const QList<Row>& All() const { return rows; }
    void Clear();

private:
    Row* Find(const CMachine* machine);

    QList<Row> rows;
    qsizetype firstRow = 0; // where the current run's rows begin
    // The first row of the current run still linked to each machine: a status is set several times
    // per machine, and a scan of the rows would make a run quadratic in its machines.
    QHash<const CMachine*, qsizetype> linked;
    StatusObserver observer;
};
