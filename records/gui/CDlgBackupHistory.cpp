#include "records/gui/CDlgBackupHistory.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>
#include <QVBoxLayout>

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
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->header()->setStretchLastSection(true);
    const int widths[] = {150, 160, 80, 90, 80, 80};
    for (int column = 0; column < int(std::size(widths)); ++column)
        list->setColumnWidth(column, widths[column]);
    layout->addWidget(list, 1);
    status = new QLabel(this);
    status->setTextFormat(Qt::PlainText);
    layout->addWidget(status);

    auto* buttons = new QDialogButtonBox(this);
    saveButton = buttons->addButton(QStringLiteral("Save As..."), QDialogButtonBox::ActionRole);
    restoreButton = buttons->addButton(QStringLiteral("Restore..."), QDialogButtonBox::ActionRole);
    restoreButton->setToolTip(QStringLiteral("Install this backup on the machine exactly as it was stored"));
    buttons->addButton(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, &CDlgBackupHistory::SaveSelected);
    connect(restoreButton, &QPushButton::clicked, this, &CDlgBackupHistory::RestoreSelected);
    layout->addWidget(buttons);
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CDlgBackupHistory::UpdateButtons);
    connect(list, &QTreeView::doubleClicked, this, &CDlgBackupHistory::SaveSelected);

    chooser = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save Backup As"), suggested,
                                            QStringLiteral("Applications (*.zlk);;All files (*)"));
    };
    resize(820, 420);
    if (table.rowCount() > 0)
        SelectRow(0);
    UpdateButtons();
}

QString CDlgBackupHistory::SuggestedName(const CBackupRecord& record)
{
    QString machine = record.systemId.isEmpty() ? record.address : record.systemId;
    QString name = QStringLiteral("%1_%2_%3.zlk")
                       .arg(machine, record.taken.toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss")),
                            record.application.isEmpty() ? QStringLiteral("backup") : record.application);
    // Names come from machines and files: only letters, digits and a few marks reach the file system.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    name.replace(unsafe, QStringLiteral("_"));
    return name.left(120);
}

void CDlgBackupHistory::SelectRow(int row)
{
    list->setCurrentIndex(table.index(row, 0));
    list->selectionModel()->select(table.index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

const CBackupRecord* CDlgBackupHistory::Selected() const
{
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : table.RecordAt(rows.first().row());
}

void CDlgBackupHistory::UpdateButtons()
{
    const bool any = Selected() != nullptr;
    saveButton->setEnabled(any);
    restoreButton->setEnabled(any);
}

void CDlgBackupHistory::SaveSelected()
{
    const CBackupRecord* record = Selected();
    if (!record)
        return;
    const QString path = chooser(SuggestedName(*record));
    if (path.isEmpty())
        return;
    QString error;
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
    chosen = *record;
    done(RestoreRequested);
}

QString CDlgBackupHistory::StatusText() const
{
    return status->text();
}
