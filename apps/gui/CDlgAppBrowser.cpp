/*
 * Shows a path field, a tree of folders only, and a list of the application files in the shown
 * folder, filled by a background scan. Every way of picking a folder goes through FolderSelected,
 * which clears the list and restarts the scan: the start path, the tree, or a typed path. OK is
 * enabled only while a row that is not corrupt is selected. Closing either way stops the scan and
 * saves the splitter position and window edges under the registry name. The tree is kept scrolled
 * to the shown folder until the operator scrolls it.
 */
#include "apps/gui/CDlgAppBrowser.h"

#include "app/CGSplitter.h"
#include "apps/AppsLog.h"
#include "apps/CAppFolderScan.h"
#include "apps/CAppListModel.h"
#include "session/gui/DialogControls.h"
#include "ui/CGBCGPEdit.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QTreeView>

using DialogControls::Numbered;

namespace {

// The nearest folder that exists: the path itself, the folder of a file, or an ancestor; else the home
// folder.
QString ExistingFolder(const QString& path)
{
    QFileInfo info(path);
    // Only an existing file is swapped for its folder; a missing path is treated as a folder and
    // walked up.
    if (!path.isEmpty() && info.exists() && !info.isDir())
        info.setFile(info.absolutePath());
    QDir dir(path.isEmpty() ? QDir::homePath() : info.absoluteFilePath());
    // Example: a missing "/a/b/c" climbs to "/a/b" when that exists. A walk that reaches the root,
    // or whose cdUp fails, ends at the home folder unless that folder exists.
    while (!dir.exists() && !dir.isRoot()) {
        if (!dir.cdUp())
            break;
    }
    return dir.exists() ? dir.absolutePath() : QDir::homePath();
}

} // namespace

CDlgAppBrowser::CDlgAppBrowser(const QString& startPath, const QString& name, QWidget* parent,
                               const CAppKeys& keys)
    : QDialog(parent), path(startPath), registryName(name)
{
    setWindowTitle(QStringLiteral("Application Browser"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    // The path field takes a typed path; Enter there goes to it instead of pressing OK.
    pathField = Numbered(new CGBCGPEdit(CGBCGPEdit::Mode::SingleLine, this), IdPath);
    // The filter catches Enter in the line edit, so it goes to the typed path instead of the
    // default OK button.
    pathField->LineEdit()->installEventFilter(this);
    ok = Numbered(new QPushButton(QStringLiteral("OK"), this), IdOk);
    // OK stays disabled until ListSelectionChanged finds a usable row.
    ok->setEnabled(false);
    ok->setDefault(true);
    cancel = Numbered(new QPushButton(QStringLiteral("Cancel"), this), IdCancel);
    // Cancel must not become the default button when it takes the focus, so Enter keeps meaning
    // OK.
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CDlgAppBrowser::accept);
    connect(cancel, &QPushButton::clicked, this, &CDlgAppBrowser::reject);

    splitter = Numbered(new CGSplitter(this), IdSplitter);
    splitter->SetSideBySide(true);
    splitter->SetStoredPosition(kSplitterStored);
    splitter->SetPosition(kSplitterPosition);
    splitter->SetMinimum(kSplitterMinimum);
    splitter->SetBarCursor(Qt::SplitHCursor);

    folders = new QFileSystemModel(this);
    // Only folders and drives are listed; files appear in the right-hand list, not in the tree.
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders->setRootPath(QDir::rootPath());
    folderTree = Numbered(new QTreeView(this), IdTree);
    folderTree->setModel(folders);
    // Only the name column stays; the size, type and date columns of QFileSystemModel are hidden.
    for (int column = 1; column < folders->columnCount(); ++column)
        folderTree->hideColumn(column);
    folderTree->setHeaderHidden(true);
    folderTree->setSelectionMode(QAbstractItemView::SingleSelection);

    rows = new CAppListModel(this);
    list = Numbered(new QTreeView(this), IdList);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setModel(rows);
    list->setSortingEnabled(true);
    list->sortByColumn(CAppBrowserRow::Application, Qt::AscendingOrder);
    // The column widths suit a font in which a date fills the Date column; wider fonts widen them alike.
    const int dateWidth = list->fontMetrics().horizontalAdvance(QStringLiteral("0000/00/00 00:00:00*")) + 8;
    // The scale never goes below 1, so columns only widen. Example: if the date text needed 150 px
    // and the Date column were 120, the scale would be 1.25 and a 200 px column would become 250.
    const double scale = qMax(1.0, dateWidth / double(CAppBrowserRow::ColumnWidth(CAppBrowserRow::Date)));
    for (int column = 0; column < CAppBrowserRow::ColumnCount; ++column)
        list->setColumnWidth(column, qRound(CAppBrowserRow::ColumnWidth(column) * scale));
    // With no stretch the last column keeps its computed width.
    list->header()->setStretchLastSection(false);

    splitter->SetPanes(folderTree, list);

    scan = new CAppFolderScan(keys, this);
    // Rows show up in batches while the scan is still reading.
    connect(scan, &CAppFolderScan::RowsRead, rows, &CAppListModel::Append);
    connect(scan, &CAppFolderScan::Finished, this, [this] {
        // Clears the busy cursor that FolderSelected set when the scan started.
        list->viewport()->unsetCursor();
        emit FolderRead();
    });
    connect(folderTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CDlgAppBrowser::TreeSelectionChanged);
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CDlgAppBrowser::ListSelectionChanged);
    // Clearing the list resets the model, so OK is re-evaluated then too.
    connect(rows, &QAbstractItemModel::modelReset, this, &CDlgAppBrowser::ListSelectionChanged);
    connect(list, &QTreeView::doubleClicked, this, &CDlgAppBrowser::ListDoubleClicked);
    // The tree's folders are read, sorted and watched in the background, so rows keep arriving and moving
    // after the shown folder was brought into view: it is brought back after each change, from the event
    // loop (after the model's own sorting), until the operator scrolls the tree.
    connect(folderTree->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { followShownFolder = false; });
    // scrollPending folds a burst of model signals into one deferred scroll. The zero-delay timer
    // runs after the model has finished its own sorting.
    const auto keepShownFolderInView = [this] {
        if (!followShownFolder || scrollPending)
            return;
        scrollPending = true;
        QTimer::singleShot(0, this, [this] {
            scrollPending = false;
            // Checked again, since the operator may have scrolled before the timer ran.
            if (followShownFolder)
                folderTree->scrollTo(folders->index(shownFolder), QAbstractItemView::PositionAtCenter);
        });
    };
    connect(folders, &QFileSystemModel::directoryLoaded, this, keepShownFolderInView);
    connect(folders, &QAbstractItemModel::layoutChanged, this, keepShownFolderInView);
    connect(folders, &QAbstractItemModel::rowsInserted, this, keepShownFolderInView);
    connect(folders, &QAbstractItemModel::rowsRemoved, this, keepShownFolderInView);

    resize(kMinimumWidth, kMinimumHeight);
    // RestoreState may then replace this position with the saved one.
    splitter->SetPosition(splitter->StoredPosition());
    RestoreState();
    // A hidden window gets its resize event only when shown: lay the controls out in its size now.
    LayoutControls();
    // Selecting the start folder comes last, when every control exists, and starts the first scan.
    SelectFolder(ExistingFolder(startPath));
}

CDlgAppBrowser::~CDlgAppBrowser() = default;

bool CDlgAppBrowser::IsScanning() const
{
    return scan->IsRunning();
}

void CDlgAppBrowser::SelectFolder(const QString& folder)
{
    const QModelIndex index = folders->index(folder);
    // The model may not know the folder yet; the list still shows it, without a tree selection.
    if (!index.isValid()) {
        FolderSelected(folder);
        return;
    }
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        folderTree->expand(parent);
    // If this changes the selection, TreeSelectionChanged already shows the folder, and the call
    // below then returns early because the folder is already shown.
    folderTree->setCurrentIndex(index);
    folderTree->scrollTo(index);
    // Selecting the folder already current changes no selection: show it all the same.
    FolderSelected(folders->filePath(index));
}

bool CDlgAppBrowser::GoToTypedPath()
{
    QString typed = QDir::fromNativeSeparators(pathField->Text().trimmed());
    // Example: "~/apps" becomes the home folder followed by "/apps".
    if (typed.startsWith(u"~/") || typed == u"~")
        typed = QDir::homePath() + typed.mid(1);
    const QFileInfo info(typed);
    const QString folder = info.isDir()    ? info.absoluteFilePath()
                           : info.isFile() ? info.absolutePath()
                                           : QString();
    // A path that names no folder or file leaves the shown folder, sets a tooltip and beeps.
    if (folder.isEmpty()) {
        pathField->setToolTip(QStringLiteral("No such folder: %1").arg(typed));
        QApplication::beep();
        return false;
    }
    pathField->setToolTip(QString());
    // cleanPath normalises the text, e.g. "/a/./b" to "/a/b", so it matches the model's index and
    // the shownFolder comparison.
    SelectFolder(QDir::cleanPath(folder));
    return true;
}

bool CDlgAppBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pathField->LineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            GoToTypedPath();
            // The key is consumed, so the dialog's default OK button does not fire for it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CDlgAppBrowser::TreeSelectionChanged()
{
    const QModelIndexList selected = folderTree->selectionModel()->selectedRows();
    if (!selected.isEmpty())
        FolderSelected(folders->filePath(selected.first()));
}

void CDlgAppBrowser::FolderSelected(const QString& folder)
{
    // The same folder again neither clears the list nor restarts the scan.
    if (folder == shownFolder)
        return;
    shownFolder = folder;
    // Showing a new folder resumes following it in the tree.
    followShownFolder = true;
    // path holds the shown folder until accept replaces it with the chosen file.
    path = folder;
    pathField->SetText(QDir::toNativeSeparators(folder));
    rows->Clear();
    list->viewport()->setCursor(Qt::BusyCursor);
    scan->Start(folder);
    qCDebug(lcApps) << "browsing" << folder;
}

int CDlgAppBrowser::SelectedRow() const
{
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return -1;
    const int row = selected.first().row();
    // A corrupt row counts as no selection, so OK stays disabled and a double-click does nothing.
    return rows->Row(row).corrupt ? -1 : row;
}

void CDlgAppBrowser::ListSelectionChanged()
{
    ok->setEnabled(SelectedRow() >= 0);
}

void CDlgAppBrowser::ListDoubleClicked()
{
    if (SelectedRow() >= 0)
        accept();
}

void CDlgAppBrowser::accept()
{
    const int row = SelectedRow();
    // Without a usable row the dialog stays open.
    if (row < 0)
        return;
    path = rows->Row(row).path;
    // The scan is stopped before closing, so no more rows arrive.
    scan->Stop();
    SaveState();
    QDialog::accept();
}

void CDlgAppBrowser::reject()
{
    scan->Stop();
    SaveState();
    QDialog::reject();
}

void CDlgAppBrowser::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centering waits until the window is shown and the tree has its real size.
    folderTree->scrollTo(folderTree->currentIndex(), QAbstractItemView::PositionAtCenter);
}

void CDlgAppBrowser::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayoutControls();
}

void CDlgAppBrowser::LayoutControls()
{
    const int w = width();
    const int h = height();
    // There are 12 px margins all round. Example: with w = 600, OK spans 426 to 501 and Cancel 513
    // to 588, which is w - 12; the splitter runs from 48 down to h - 48.
    pathField->setGeometry(12, 12, w - 24, 24);
    splitter->setGeometry(12, 48, w - 24, h - 96);
    ok->setGeometry(w - 174, h - 36, 75, 24);
    cancel->setGeometry(w - 87, h - 36, 75, 24);
    splitter->Layout();
}

void CDlgAppBrowser::RestoreState()
{
    // An empty registry name keeps no window state, so nothing is read here and SaveState writes
    // nothing.
    if (registryName.isEmpty())
        return;
    QSettings settings(QStringLiteral("Korvane Ltd"), registryName);
    settings.beginGroup(QStringLiteral("AppBrowser"));
    bool good = false;
    const int position = settings.value(QStringLiteral("SplitterPos")).toInt(&good);
    // A stored value that is not an integer leaves the splitter where it was.
    if (good)
        splitter->SetPosition(position);
    // The window's left, top, right and bottom edges.
    const QVariantList edges = settings.value(QStringLiteral("Position")).toList();
    if (edges.size() == 4) {
        int edge[4];
        bool all = true;
        for (int i = 0; i < 4; ++i) {
            edge[i] = edges[i].toInt(&good);
            all = all && good;
        }
        // Only four integers that make a positive size are used. Example: [100, 50, 700, 450]
        // gives a 600 × 400 window at 100, 50.
        if (all && edge[2] > edge[0] && edge[3] > edge[1])
            setGeometry(edge[0], edge[1], edge[2] - edge[0], edge[3] - edge[1]);
    }
}

void CDlgAppBrowser::SaveState() const
{
    if (registryName.isEmpty())
        return;
    QSettings settings(QStringLiteral("Korvane Ltd"), registryName);
    settings.beginGroup(QStringLiteral("AppBrowser"));
    settings.setValue(QStringLiteral("SplitterPos"), splitter->Position());
    const QRect rect = geometry();
    settings.setValue(
        QStringLiteral("Position"),
        QVariantList{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()});
}
