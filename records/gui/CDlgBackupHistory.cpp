/*
 * Shows one machine's backups in a list backed by CBackupHistoryTable and acts on the selection
 * through callbacks the caller supplies. Save As asks for a path through chooser and writes with
 * exporter, reporting in the status line. Restore keeps the record in chosen and ends the dialog
 * with RestoreRequested. Compare hands one or two records, oldest first, to a comparer, and its
 * button stays hidden until SetComparer gives one. UpdateButtons runs on every selection change so
 * the buttons match the selection.
 */
#include "records/gui/CDlgBackupHistory.h"
#include "platform/CRecentFolder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

CDlgBackupHistory::CDlgBackupHistory(const QString& machineText, QList<CBackupRecord> records,
                                     Exporter exporter, QWidget* parent)
    : QDialog(parent), exporter(std::move(exporter))
{
    setWindowTitle(QStringLiteral("Backup History - %1").arg(machineText));
    table.SetRecords(std::move(records));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(this);
    heading->setTextFormat(Qt::PlainText);
    heading->setText(
        table.rowCount() == 0
            ? QStringLiteral("No backup of %1 is stored yet: Get a Backup stores one.").arg(machineText)
            : QStringLiteral("Stored backups of %1, newest first").arg(machineText));
    layout->addWidget(heading);

    list = new QTreeView(this);
    list->setModel(&table);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->header()->setStretchLastSection(true);
    // Widths for the first six columns; the seventh, Fetched by, takes the rest as the last
    // section stretches.
    const int widths[] = {150, 160, 80, 90, 80, 80};
    for (int column = 0; column < int(std::size(widths)); ++column)
        list->setColumnWidth(column, widths[column]);
    // An identity change is read whole.
    int changeWidth = widths[CBackupHistoryTable::ChangeColumn];
    // The Change column grows to the widest identity-change text plus 16 pixels, never below its
    // 80 and, just after, capped at 420.
    for (const CBackupRecord& record : table.Records()) {
        if (record.identityChanged)
            changeWidth = std::max(changeWidth,
                                   list->fontMetrics().horizontalAdvance(record.IdentityChangeText()) + 16);
    }
    list->setColumnWidth(CBackupHistoryTable::ChangeColumn, std::min(changeWidth, 420));
    layout->addWidget(list, 1);
    status = new QLabel(this);
    status->setTextFormat(Qt::PlainText);
    layout->addWidget(status);

    auto* buttons = new QDialogButtonBox(this);
    saveButton = buttons->addButton(QStringLiteral("Save As..."), QDialogButtonBox::ActionRole);
    restoreButton = buttons->addButton(QStringLiteral("Restore..."), QDialogButtonBox::ActionRole);
    restoreButton->setToolTip(QStringLiteral("Install this backup on the machine exactly as it was stored"));
    compareButton = buttons->addButton(QStringLiteral("Compare..."), QDialogButtonBox::ActionRole);
    compareButton->setToolTip(
        QStringLiteral("Compare two selected backups, or one with what the machine runs now"));
    compareButton->hide();
    buttons->addButton(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, &CDlgBackupHistory::SaveSelected);
    connect(restoreButton, &QPushButton::clicked, this, &CDlgBackupHistory::RestoreSelected);
    connect(compareButton, &QPushButton::clicked, this, &CDlgBackupHistory::CompareSelected);
    layout->addWidget(buttons);
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CDlgBackupHistory::UpdateButtons);
    connect(list, &QTreeView::doubleClicked, this, &CDlgBackupHistory::SaveSelected);

    // The save dialog opens in the folder remembered for backups with the suggested file name, and
    // the chosen path is remembered for next time.
    chooser = [this](const QString& suggested) {
        const CRecentFolder recent(CRecentFolder::kBackups);
        const QString path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Save Backup As"),
                                         QDir(recent.Start()).filePath(QFileInfo(suggested).fileName()),
                                         QStringLiteral("Applications (*.zlk);;All files (*)"));
        recent.Remember(path);
        return path;
    };
    compareButton->setVisible(false); // until a comparer is given
    // The window widens by as much as the Change column grew: a 300-pixel text gives a 316-pixel
    // column and a window 820 + 316 - 80 = 1056 wide.
    resize(820 + std::min(changeWidth, 420) - widths[CBackupHistoryTable::ChangeColumn], 420);
    // The newest backup starts selected, so Save As and Restore work at once.
    if (table.rowCount() > 0)
        SelectRow(0);
    UpdateButtons();
}

QString CDlgBackupHistory::SuggestedName(const CBackupRecord& record)
{
    // A machine without a system ID is named by its address; the name joins machine, local time as
    // yyyyMMddHHmmss, and the application or "backup" when there is none.
    QString machine = record.systemId.isEmpty() ? record.address : record.systemId;
    QString name = QStringLiteral("%1_%2_%3.zlk")
                       .arg(machine, record.taken.toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss")),
                            record.application.isEmpty() ? QStringLiteral("backup") : record.application);
    // Names come from machines and files: only letters, digits and a few marks reach the file system.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    name.replace(unsafe, QStringLiteral("_"));
    return name.left(120);
}

void CDlgBackupHistory::SetComparer(Comparer value)
{
    comparer = std::move(value);
    compareButton->setVisible(bool(comparer));
    UpdateButtons();
}

void CDlgBackupHistory::SelectRow(int row, bool add)
{
    // NoUpdate moves the current row without touching the selection; the select call that follows
    // replaces it, or adds to it when add is set, spanning the whole row.
    list->selectionModel()->setCurrentIndex(table.index(row, 0), QItemSelectionModel::NoUpdate);
    list->selectionModel()->select(table.index(row, 0),
                                   (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                                       QItemSelectionModel::Rows);
}

QList<CBackupRecord> CDlgBackupHistory::SelectedRecords() const
{
    // Oldest first: the rows are newest first.
    QList<CBackupRecord> records;
    QModelIndexList rows = list->selectionModel()->selectedRows();
    // Rows are sorted highest first, which, as the table lists newest first, gives the records
    // oldest first whatever order they were selected in.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() > b.row(); });
    for (const QModelIndex& row : rows) {
        if (const CBackupRecord* record = table.RecordAt(row.row()))
            records.append(*record);
    }
    return records;
}

const CBackupRecord* CDlgBackupHistory::Selected() const
{
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    // Null unless exactly one row is selected, which disables Save As and Restore for none or
    // several.
    return rows.size() == 1 ? table.RecordAt(rows.first().row()) : nullptr;
}

void CDlgBackupHistory::UpdateButtons()
{
    const bool one = Selected() != nullptr;
    saveButton->setEnabled(one);
    restoreButton->setEnabled(one);
    const qsizetype selected = list->selectionModel()->selectedRows().size();
    // Compare takes one backup, to set against the machine, or two; any other count disables it.
    compareButton->setEnabled(selected == 1 || selected == 2);
    compareButton->setToolTip(selected == 2
                                  ? QStringLiteral("Compare the two selected backups")
                                  : QStringLiteral("Compare the selected backup with what the machine "
                                                   "runs now (select two to compare them)"));
}

void CDlgBackupHistory::CompareSelected()
{
    const QList<CBackupRecord> records = SelectedRecords();
    if (comparer && (records.size() == 1 || records.size() == 2))
        comparer(records);
}

void CDlgBackupHistory::SaveSelected()
{
    const CBackupRecord* record = Selected();
    if (!record)
        return;
    const QString path = chooser(SuggestedName(*record));
    // An empty path means the save dialog was cancelled; nothing is written or reported.
    if (path.isEmpty())
        return;
    QString error;
    // The exporter's result decides the status line; a failure shows its message and the dialog
    // stays open.
    if (exporter(*record, path, error))
        status->setText(QStringLiteral("Saved to %1").arg(path));
    else
        status->setText(QStringLiteral("Not saved: %1").arg(error));
}

void CDlgBackupHistory::RestoreSelected()
{
    const CBackupRecord* record = Selected();
    if (!record)
        return;
    // The record is copied out before done, so it stays available after the dialog closes with
    // RestoreRequested as its result code.
    chosen = *record;
    done(RestoreRequested);
}

QString CDlgBackupHistory::StatusText() const
{
    return status->text();
}
