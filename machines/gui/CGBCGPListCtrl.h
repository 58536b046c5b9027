#pragma once

#include "machines/gui/CGBCGPHeaderCtrl.h"
#include "machines/gui/CGBCGPListFilters.h"
#include "machines/gui/CGBCGPListModel.h"

#include <QHash>
#include <QTreeView>

// A report list: rows of cell texts under a CGBCGPHeaderCtrl, each row pointing to a record owned elsewhere.
// Clicking a column title sorts by that column (ascending, then descending on the next click); the filter bar
// puts a filter field under every column, whose texts derived lists apply when they add rows.
//
// Instead of notification messages to its parent it has signals: listClicked when the left button goes down
// on its rows, its empty space or its header, and columnWidthChanging when a column's width changes.
class CGBCGPListCtrl : public QTreeView
{
    Q_OBJECT

public:
    explicit CGBCGPListCtrl(QWidget* parent = nullptr);
    ~CGBCGPListCtrl() override;

    CGBCGPHeaderCtrl* Header() const { return headerCtrl; }
    CGBCGPListModel* Model() const { return listModel; }

    // Columns.
    int InsertColumn(int column, const QString& title, int width, Qt::Alignment alignment = Qt::AlignLeft);
    int ColumnCount() const { return listModel->ColumnCount(); }
    // The last column shown stretches over the width left over; its width here is the one it was given, so
    // that a stored width does not grow with the window.
    int ColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);

    // Rows, by index from the top.
    int RowCount() const { return listModel->RowCount(); }
    QString ItemText(int row, int column) const { return listModel->Text(row, column); }
    void SetItemText(int row, int column, const QString& text) { listModel->SetText(row, column, text); }
    void* ItemData(int row) const { return listModel->Record(row); }
    void SetItemData(int row, void* record) { listModel->SetRecord(row, record); }
    template <class T> T* RecordAt(int row) const { return static_cast<T*>(ItemData(row)); }
    int FindItem(const void* record) const { return listModel->FindRecord(record); } // -1 when none
    void DeleteItem(int row) { listModel->DeleteRow(row); }
    void DeleteItems(const QList<int>& rows) { listModel->DeleteRows(rows); }
    void DeleteAllItems() { listModel->DeleteAllRows(); }

    // Selection.
    QList<int> SelectedRows() const; // in row order
    bool IsRowSelected(int row) const;
    void SelectRow(int row, bool addToSelection = false);
    void SelectAllRows();

    // Filter bar. ShowFilterBar toggles it, deletes every row and calls OnFiltersChanged so the list adds
    // the rows that now pass.
    void ShowFilterBar();
    bool IsFilterBarOn() const { return filters.IsBarOn(); }
    const CGBCGPListFilters& Filters() const { return filters; }
    bool IsFilteredOut(const std::function<QString(int column)>& cellText) const
    {
        return filters.IsFilteredOut(cellText);
    }

    // Sorting, as a click on the column's title does it.
    void SortByColumn(int column);
    // Sorts the rows again by the sorted column and direction, when there is one: rows added or changed since
    // keep the order the sort arrow shows.
    void SortAgain();
    int SortColumn() const { return listModel->SortColumn(); }
    bool IsSortAscending() const { return listModel->IsSortAscending(); }

signals:
    void listClicked(CGBCGPListCtrl* list);
    void columnWidthChanging(CGBCGPListCtrl* list, int column, int newWidth);

protected:
    // Called after any change of a column's filter, and after the filter bar was shown or hidden (with all
    // rows deleted). Does nothing here.
    virtual void OnFiltersChanged();
    // The comparison used when sorting by a column; records may be null. Here every pair compares equal.
    virtual int OnCompareItems(void* a, void* b, int column);

    void mousePressEvent(QMouseEvent* event) override;

private:
    QHash<int, int> givenWidths;
    void OnFilterFieldChanged(int column, const QString& text);

    CGBCGPHeaderCtrl* headerCtrl;
    CGBCGPListModel* listModel;
    CGBCGPListFilters filters;
};
