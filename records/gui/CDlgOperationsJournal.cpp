/*
 * Builds the journal window: a tree view over CJournalTableModel with a filter field under each
 * column, a summary line and a row of buttons. Filter edits reach the model at once, but a
 * single-shot timer delays the reload, so Refresh runs only once typing pauses. Refresh starts a
 * reload off the window's thread, and ShowReloaded updates the summary and the Export button when
 * the model signals `reloaded`. Export CSV asks `chooseFile` for a path. Show Report opens a
 * separate, non-modal window for one selected install record.
 */
#include "records/gui/CDlgOperationsJournal.h"
#include "platform/CRecentFolder.h"

#include "machines/gui/CGBCGPHeaderCtrl.h"
#include "platform/COperatorPrompt.h"
#include "ui/CVisibleTextDelegate.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Pixel widths indexed by model column, so their order has to follow the model's column order.
constexpr int kColumnWidths[CJournalTableModel::kColumnCount] = {
    140, // Started
    90,  // Operation
    80,  // Outcome
    100, // Address
    110, // Device ID
    130, // System ID
    250, // Status
    70,  // Duration
    75,  // Operator
    95,  // Workstation
    100, // Program
    200, // Files
    240, // Parameters
};

// Failed records in the failure colour of the runner, interrupted ones in orange, skipped ones in grey.
class COutcomeDelegate : public CVisibleTextDelegate
{
public:
    using CVisibleTextDelegate::CVisibleTextDelegate;

protected:
    // The base class sets up the cell first; then only the palette's text colour is replaced,
    // chosen by the outcome the index reports under OutcomeRole. Ok leaves the palette's own
    // colour.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        CVisibleTextDelegate::initStyleOption(option, index);
        switch (CJournalEntry::Outcome(index.data(CJournalTableModel::OutcomeRole).toInt())) {
        case CJournalEntry::Outcome::Failed:
            option->palette.setColor(QPalette::Text, QColor(0xB0, 0x1C, 0x1C));
            break;
        case CJournalEntry::Outcome::Interrupted:
            option->palette.setColor(QPalette::Text, QColor(0xC0, 0x60, 0x00));
            break;
        case CJournalEntry::Outcome::Skipped:
            option->palette.setColor(QPalette::Text, QColor(0x80, 0x80, 0x80));
            break;
        case CJournalEntry::Outcome::Ok:
            break;
        }
    }
};

} // namespace

// If the store fails to open, the error stays in the summary and the model stays closed, so later
// Refresh calls return at once.
CDlgOperationsJournal::CDlgOperationsJournal(const CRecordsConfig& config, COperatorPrompt& prompt,
                                             QWidget* parent)
    : QDialog(parent), prompt(prompt)
{
    setWindowTitle(QStringLiteral("Operations Journal"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);

    table = new QTreeView(this);
    header = new CGBCGPHeaderCtrl(table);
    table->setHeader(header);
    table->setModel(&model);
    table->setItemDelegate(new COutcomeDelegate(table));
    table->setRootIsDecorated(false);
    table->setItemsExpandable(false);
    table->setIndentation(0);
    table->setUniformRowHeights(true);
    table->setAllColumnsShowFocus(true);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Header clicks are off, so the table keeps the model's own order instead of sorting by
    // column.
    header->setSectionsClickable(false);
    for (int column = 0; column < CJournalTableModel::kColumnCount; ++column)
        table->setColumnWidth(column, kColumnWidths[column]);
    header->SetFilterBarShown(true);
    // Columns the model cannot filter keep a field, but it is disabled and its tooltip says so.
    for (int column = 0; column < CJournalTableModel::kColumnCount; ++column) {
        QLineEdit* field = header->FilterField(column);
        const QString title = CJournalTableModel::Titles().at(column);
        if (!CJournalTableModel::IsFilterable(column)) {
            field->setEnabled(false);
            field->setToolTip(QStringLiteral("%1 is not filtered").arg(title));
            continue;
        }
        field->setAccessibleName(QStringLiteral("Filter %1").arg(title));
        field->setToolTip(QStringLiteral("Shows the records whose %1 contains this text").arg(title));
    }
    // Edits in the header's fields reach the model through FilterChanged; the timer below then
    // starts the reload.
    connect(header, &CGBCGPHeaderCtrl::filterChanged, this, &CDlgOperationsJournal::FilterChanged);
    filterDelay.setSingleShot(true);
    filterDelay.setInterval(kFilterDelayMs);
    connect(&filterDelay, &QTimer::timeout, this, &CDlgOperationsJournal::Refresh);
    connect(&model, &CJournalTableModel::reloaded, this, &CDlgOperationsJournal::ShowReloaded);

    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* refresh = new QPushButton(QStringLiteral("Refresh"), this);
    // With no button set to auto-default, pressing Enter in a filter field presses none of them.
    refresh->setAutoDefault(false);
    connect(refresh, &QPushButton::clicked, this, &CDlgOperationsJournal::Refresh);
    exportButton = new QPushButton(QStringLiteral("Export CSV..."), this);
    exportButton->setAutoDefault(false);
    connect(exportButton, &QPushButton::clicked, this, &CDlgOperationsJournal::ExportCsv);
    reportButton = new QPushButton(QStringLiteral("Show Report"), this);
    reportButton->setAutoDefault(false);
    reportButton->setToolTip(QStringLiteral("Shows the install report kept with the selected record"));
    reportButton->setEnabled(false);
    connect(reportButton, &QPushButton::clicked, this, &CDlgOperationsJournal::ShowReport);
    // Installs keep a report; one record's is shown at a time.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = table->selectionModel()->selectedRows();
        reportButton->setEnabled(rows.size() == 1 && model.Entry(rows.first().row()).operation == u"install");
    });
    // A double-click opens the report only under the same condition, read from the button's state.
    connect(table, &QTreeView::doubleClicked, this, [this] {
        if (reportButton->isEnabled())
            ShowReport();
    });
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(summary, 1);
    bottom->addWidget(refresh);
    bottom->addWidget(reportButton);
    bottom->addWidget(exportButton);
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table, 1);
    layout->addLayout(bottom);
    resize(1180, 520);

    // The default chooser starts in the remembered exports folder with the suggested file name and
    // remembers the path chosen; SetSaveFileChooser replaces it.
    chooseFile = [this](const QString& suggested) {
        const CRecentFolder recent(CRecentFolder::kExports);
        const QString path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Export the Journal"),
                                         QDir(recent.Start()).filePath(QFileInfo(suggested).fileName()),
                                         QStringLiteral("CSV Files (*.csv)"));
        recent.Remember(path);
        return path;
    };

    QString error;
    // Without an open model nothing can be read, so Refresh is skipped and Export stays disabled.
    if (!model.Open(config, error)) {
        summary->setText(QStringLiteral("The journal cannot be read: %1").arg(error));
        exportButton->setEnabled(false);
        return;
    }
    Refresh();
}

CDlgOperationsJournal::~CDlgOperationsJournal() = default;

// The filter text is stored at once, and each change restarts the timer. Typing "abc" quickly
// gives a single reload, 300 ms after the last key.
void CDlgOperationsJournal::FilterChanged(int column, const QString& text)
{
    model.SetFilterText(column, text);
    filterDelay.start(); // typing is not slowed by a query per key
}

void CDlgOperationsJournal::Refresh()
{
    // Stopping the timer keeps a pending filter tick from starting a second reload right after
    // this one.
    filterDelay.stop();
    if (!model.IsOpen())
        return;
    // A filter over a large journal takes seconds: the store is read on a worker, the window stays usable.
    summary->setText(QStringLiteral("Reading the journal..."));
    // Export stays off while reading; ShowReloaded turns it back on when the new result has rows.
    exportButton->setEnabled(false);
    model.StartReload();
}

// Runs when the model's reload finishes; a failure shows the error in the summary and leaves
// Export disabled.
void CDlgOperationsJournal::ShowReloaded(bool ok, const QString& error)
{
    if (!ok) {
        summary->setText(QStringLiteral("The journal cannot be read: %1").arg(error));
        exportButton->setEnabled(false);
        return;
    }
    summary->setText(model.SummaryText());
    // Nothing to export when no record passes the filters.
    exportButton->setEnabled(model.MatchingCount() > 0);
}

void CDlgOperationsJournal::ExportCsv()
{
    // The suggested name is journal-<today's ISO date>.csv, placed in Documents, or in the home
    // folder when Documents is unknown.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested =
        QDir(folder.isEmpty() ? QDir::homePath() : folder)
            .filePath(QStringLiteral("journal-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
    // Without a chooser, or when it is cancelled, the path is empty and nothing is written.
    const QString path = chooseFile ? chooseFile(suggested) : QString();
    if (path.isEmpty())
        return;
    qint64 written = 0;
    QString error;
    if (!model.ExportCsv(path, written, error)) {
        prompt.ShowMessage(error, COperatorPrompt::Icon::Error);
        return;
    }
    // The count uses English digit grouping: 1234 gives "Exported 1,234 records", and 1 gives "1
    // record".
    summary->setText(model.SummaryText() + QStringLiteral(" Exported %1 record%2 to %3.")
                                               .arg(QLocale(QLocale::English).toString(written),
                                                    written == 1 ? QString() : QStringLiteral("s"), path));
}

void CDlgOperationsJournal::ShowReport()
{
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    // Guards calls made directly rather than from the button, which is only enabled for a single
    // selection.
    if (rows.size() != 1)
        return;
    const CJournalEntry& entry = model.Entry(rows.first().row());
    QString report;
    QString error;
    if (!model.Report(rows.first().row(), report, error)) {
        prompt.ShowMessage(QStringLiteral("The report cannot be read: %1").arg(error),
                           COperatorPrompt::Icon::Error);
        return;
    }
    // The read succeeded but nothing was stored, so the operator gets an explanation instead of an
    // empty window.
    if (report.isEmpty()) {
        prompt.ShowMessage(QStringLiteral("No report is kept for this install: the machine's values were not "
                                          "fetched, so there was nothing to report."),
                           COperatorPrompt::Icon::Information);
        return;
    }
    // The window is a child of the journal and deletes itself on close; `reportWindow` is a
    // QPointer, so it becomes null once the window is gone.
    auto* window = new QDialog(this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The device name with the address in brackets, or the address alone when no name is known.
    const QString machine = entry.deviceName.isEmpty()
                                ? entry.address
                                : QStringLiteral("%1 (%2)").arg(entry.deviceName, entry.address);
    window->setWindowTitle(
        QStringLiteral("Install Report: %1, %2")
            .arg(machine, entry.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    window->setSizeGripEnabled(true);
    auto* text = new QPlainTextEdit(report, window);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(text, 1);
    layout->addWidget(buttons);
    window->resize(640, 420);
    reportWindow = window;
    window->show();
}
