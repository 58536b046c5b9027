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
        QString machineText;
        QString status;
        QString outputPath;
        bool failed = false;
    };

    int FindRow(const CMachine* machine) const;
    void SetPosition(int value);

    QList<Row> rows;
    QHash<const CMachine*, int> linked; // the row each machine is still linked to
    int position = 0;
    int maximum = 0;
};
