/*
 * Wraps a QTreeView as a flat, row-selecting report list over a CGBCGPListModel and a
 * CGBCGPHeaderCtrl that it creates itself. Header signals are routed into its own slots. A title
 * click sorts through the model with the virtual OnCompareItems and then sets the header's arrow.
 * A filter field change updates the CGBCGPListFilters state and then calls the virtual
 * OnFiltersChanged. Derived lists supply the comparison and add back rows when the filters change.
 */
#include "machines/gui/CGBCGPListCtrl.h"

#include <QItemSelectionModel>
#include <QMouseEvent>
#include <algorithm>

CGBCGPListCtrl::CGBCGPListCtrl(QWidget* parent)
    : QTreeView(parent), headerCtrl(new CGBCGPHeaderCtrl(this)), listModel(new CGBCGPListModel(this))
{
    // The header is installed before the model, so setModel hands the model to this header as
    // well.
    setHeader(headerCtrl);
    setModel(listModel);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Sorting follows our own click rule (SortByColumn), not QTreeView's sorting, which would also take the
    // titles' clickability with it.
    headerCtrl->setSectionsClickable(true);
    headerCtrl->setSortIndicatorShown(false);

    connect(headerCtrl, &CGBCGPHeaderCtrl::leftButtonDown, this, [this] { emit listClicked(this); });
    connect(headerCtrl, &QHeaderView::sectionClicked, this, &CGBCGPListCtrl::SortByColumn);
    // This fires for every resize of a section, including the ones made by SetColumnWidth.
    connect(headerCtrl, &QHeaderView::sectionResized, this,
            [this](int column, int, int newWidth) { emit columnWidthChanging(this, column, newWidth); });
    connect(headerCtrl, &CGBCGPHeaderCtrl::filterChanged, this, &CGBCGPListCtrl::OnFilterFieldChanged);
}

CGBCGPListCtrl::~CGBCGPListCtrl() = default;

int CGBCGPListCtrl::InsertColumn(int column, const QString& title, int width, Qt::Alignment alignment)
{
    column = listModel->InsertColumn(column, title, alignment);
    SetColumnWidth(column, width);
    return column;
}

int CGBCGPListCtrl::ColumnWidth(int column) const
{
    // The stretched column is the last one shown (a hidden column after it does not count).
    int lastShown = ColumnCount() - 1;
    // The loop stops at 0, so column 0 counts as the last shown even when it is hidden.
    while (lastShown > 0 && headerCtrl->isSectionHidden(lastShown))
        --lastShown;
    if (column == lastShown && headerCtrl->stretchLastSection())
        return givenWidths.value(column, columnWidth(column));
    return columnWidth(column);
}

void CGBCGPListCtrl::SetColumnWidth(int column, int width)
{
    givenWidths.insert(column, width);
    setColumnWidth(column, width);
}

QList<int> CGBCGPListCtrl::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model lists rows in the order they were selected, so the indexes are sorted
    // here.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool CGBCGPListCtrl::IsRowSelected(int row) const
{
    return selectionModel()->isRowSelected(row, QModelIndex());
}

void CGBCGPListCtrl::SelectRow(int row, bool addToSelection)
{
    if (row < 0 || row >= RowCount())
        return;
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    if (!addToSelection)
        flags |= QItemSelectionModel::Clear;
    selectionModel()->select(listModel->index(row, 0), flags);
}

void CGBCGPListCtrl::SelectAllRows()
{
    selectAll();
}

void CGBCGPListCtrl::ShowFilterBar()
{
    filters.SetBarOn(!filters.IsBarOn());
    headerCtrl->SetFilterBarShown(filters.IsBarOn());
    // The order matters: the header changes height, the rows are removed, and only then is
    // OnFiltersChanged asked to add back the rows that pass the new state. In this base class the
    // list is left empty.
    updateGeometries(); // the rows move below the header's new height
    viewport()->update();
    DeleteAllItems();
    OnFiltersChanged();
}

void CGBCGPListCtrl::OnFilterFieldChanged(int column, const QString& text)
{
    filters.SetFilter(column, text);
    OnFiltersChanged();
}

void CGBCGPListCtrl::SortByColumn(int column)
{
    if (column < 0 || column >= ColumnCount())
        return;
    listModel->SortByColumn(column,
                            [this, column](void* a, void* b) { return OnCompareItems(a, b, column); });
    // The model has already toggled its direction, so the arrow reads the new one.
    headerCtrl->SetSortArrow(column, IsSortAscending() ? CGBCGPHeaderCtrl::SortArrow::Up
                                                       : CGBCGPHeaderCtrl::SortArrow::Down);
}

void CGBCGPListCtrl::SortAgain()
{
    const int column = SortColumn();
    if (column < 0 || column >= ColumnCount())
        return;
    // Sort is used instead of SortByColumn so the direction is kept rather than toggled, and the
    // arrow already matches it.
    listModel->Sort(column, IsSortAscending(),
                    [this, column](void* a, void* b) { return OnCompareItems(a, b, column); });
}

void CGBCGPListCtrl::OnFiltersChanged() {}

int CGBCGPListCtrl::OnCompareItems(void*, void*, int)
{
    return 0;
}

void CGBCGPListCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit listClicked(this);
    // The signal goes out before the view handles the press, so handlers still see the selection
    // as it was before the click.
    QTreeView::mousePressEvent(event);
}
