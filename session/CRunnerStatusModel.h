#pragma once

#include "session/CSessionRunner.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

class CMachineList;

// The runner's rows and progress, without the widgets: one row per queued machine ("Machine" and
// "Status"), each linked to its record until a failure status detaches it, and the progress position in
// the range 0 .. 2 x machines. The runner window shows it; the session reports into it.
class CRunnerStatusModel : public QAbstractTableModel, public CSessionRunner
{
    Q_OBJECT

public:
    enum Column : int
    {
        MachineColumn,
        StatusColumn,
        kColumns
    };
    static constexpr int kUnitsPerMachine = 2;
    // data(): true for a row whose last text was a failure status.
    static constexpr int FailedRole = Qt::UserRole;

    explicit CRunnerStatusModel(QObject* parent = nullptr);

    // One row per machine in the list's order, its address as "%d.%d.%d.%d" and an empty status; the
    // progress range becomes 0 .. 2 x machines at position 0.
    void SetMachines(const CMachineList& machines);

    // CSessionRunner
    void SetStatus(const CMachine* machine, const QString& text) override;
    void SetFailureStatus(const CMachine* machine, const QString& text) override;
    void AddProgress(int units) override;
    void CompleteProgress() override;

    int Position() const { return position; }
    int Maximum() const { return maximum; }
    QString Status(int row) const { return rows.value(row).status; }
    QString MachineText(int row) const { return rows.value(row).machineText; }
    // The Machine cell: the address and, once known, the device name beside it ("198.18.1.5  press-05").
    QString MachineCell(int row) const;
    // The record a row is linked to; none once a failure status has detached it.
    const CMachine* LinkedMachine(int row) const { return rows.value(row).machine; }
    // Whether the row's last text was a failure status; such rows are shown in the failure colour.
    bool Failed(int row) const { return rows.value(row).failed; }
    // Where the machine's backup or kernel log went: shown after the row's status ("-> name"), the whole path
    // as its tooltip.
    void SetOutputPath(const CMachine* machine, const QString& path);
    QString OutputPath(int row) const { return rows.value(row).outputPath; }
    // The row of a machine, -1 when none is linked to it.
    int RowOf(const CMachine* machine) const { return FindRow(machine); }

    // What became of each row's machine, told by the runner: its session started, the runner is done with
    // it (served, failed or skipped), or the operator's cancel ended it under way.
    void MarkStarted(const CMachine* machine);
    void MarkEnded(const CMachine* machine);
    // Every row started and not ended is cancelled.
    void MarkRunningCancelled();
    // The machines started and not ended yet.
    int RunningCount() const;
    // The counter under the rows, counted from the rows themselves so that it says what they show: every
    // red row is failed (its machine was started), cancelled or not run (never started). "19 of 20 done, 2
    // failed", "0 of 3 done, 2 cancelled, 1 not run".
    QString SummaryText() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void progressChanged(int position, int maximum);

private:
    struct Row
    {
        const CMachine* machine = nullptr;
        const CMachine* record = nullptr; // the record the row was queued for; stays
        QString machineText;
        QString status;
        QString outputPath;
        bool failed = false;
        bool started = false;
        bool ended = false;
        bool cancelled = false;
    };
    Row* RowOfRecord(const CMachine* machine);

    int FindRow(const CMachine* machine) const;
    void SetPosition(int value);

    QList<Row> rows;
    QHash<const CMachine*, int> linked; // the row each machine is still linked to
    QHash<const CMachine*, int> queued; // the row each machine was queued in, linked or not
    int position = 0;
    int maximum = 0;
};
