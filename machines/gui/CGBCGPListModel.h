#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QRgb>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// The rows of a CGBCGPListCtrl: per row its cell texts, a pointer to a record owned elsewhere (never freed
// here) and a text colour; per column a title and an alignment; and the sort state.
//
// Built for lists of thousands of rows that gain rows at the top: a row is found from its record through a
// hash, and a new top row costs no shifting. Row colours belong to their rows, so they move with them when
// rows are inserted, removed or sorted.
class CGBCGPListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int RecordRole = Qt::UserRole + 1;    // the row's record as quintptr
    static constexpr int RowColourRole = Qt::UserRole + 2; // the row's colour as QRgb

    // Compares two records (either may be null) like strcmp: negative, 0 or positive.
    using RecordCompare = std::function<int(void* a, void* b)>;

    explicit CGBCGPListModel(QObject* parent = nullptr);
    ~CGBCGPListModel() override;

    // Columns.
    int InsertColumn(int column, const QString& title, Qt::Alignment alignment);
    int ColumnCount() const { return int(columns.size()); }
    QString ColumnTitle(int column) const;
    Qt::Alignment ColumnAlignment(int column) const; // horizontal part only

    // Rows, by index from the top.
    int RowCount() const { return int(rows.size()); }
    int InsertEmptyRow(); // at the top; returns 0. Its texts are empty, its record null, its colour 0
    void DeleteRow(int row);
    void DeleteRows(QList<int> rowIndexes); // any order; duplicates and bad indexes are ignored
    void DeleteAllRows();

    QString Text(int row, int column) const;
    void SetText(int row, int column, const QString& text);
    void SetTexts(int row, const QStringList& texts); // the first ColumnCount() texts, one change report
    // Rewrites one column of every row from text(row); one change report for the rows that changed.
    void SetColumnTexts(int column, const std::function<QString(int row)>& text);

    void* Record(int row) const;
    void SetRecord(int row, void* record);
    int FindRecord(const void* record) const; // the row showing the record, or -1; constant time

    // Colours are red-green-blue values; the alpha part is ignored, so 0 is black.
    QRgb RowColour(int row) const;
    void SetRowColour(int row, QRgb colour);
    void ClearRowColours();
    void ReserveRows(int count);

    // Sorting: a click on a column sorts it descending when it is the sorted column and sorted ascending,
    // otherwise ascending. Equal rows keep their order. Rows inserted or changed later are not re-sorted.
    void SortByColumn(int column, const RecordCompare& compare);
    void Sort(int column, bool ascending, const RecordCompare& compare);
    int SortColumn() const { return sortColumn; } // -1 before the first sort
    bool IsSortAscending() const { return sortAscending; }

    // Rows may be dragged out of the list (the view decides what a drag carries).
    void SetRowsDraggable(bool on) { rowsDraggable = on; }
    bool AreRowsDraggable() const { return rowsDraggable; }

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row
    {
        QStringList texts;
        void* record = nullptr;
        QRgb colour = 0;
        int slot = 0; // index in rows
    };
    struct Column
    {
        QString title;
        Qt::Alignment alignment;
    };

    // rows holds the bottom row first, so a new top row is appended.
    Row* At(int row) const { return rows[rows.size() - 1 - size_t(row)].get(); }
    int IndexOf(const Row* row) const { return int(rows.size()) - 1 - row->slot; }
    bool IsRow(int row) const { return row >= 0 && row < RowCount(); }
    void Renumber(size_t fromSlot);
    void Forget(Row* row);
    void RowChanged(int row);

    std::vector<Column> columns;
    std::vector<std::unique_ptr<Row>> rows;
    QHash<const void*, Row*> rowOfRecord;
    int sortColumn = -1;
    bool sortAscending = true;
    bool rowsDraggable = false;
};
