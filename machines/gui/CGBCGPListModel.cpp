/*
 * Stores the list's rows as owned Row objects in a vector kept bottom-first, so the top row sits
 * at the vector's end and adding a top row is an append. Each Row carries its slot in that vector,
 * and At and IndexOf convert between display index and slot, so every removal and sort must
 * renumber slots. A hash from record pointer to Row gives FindRecord its constant time and is kept
 * in step by SetRecord, Forget and DeleteAllRows. Text and colour changes emit dataChanged, and
 * sorting reorders the vector between layout-change signals while remapping persistent indexes.
 */
#include "machines/gui/CGBCGPListModel.h"

#include <QColor>
#include <algorithm>

namespace {

// Keeps only the red, green and blue bytes. SetRowColour applies it, so a value that differs only
// in alpha compares equal to the stored one.
constexpr QRgb colourMask = 0x00ffffff;

} // namespace

CGBCGPListModel::CGBCGPListModel(QObject* parent) : QAbstractTableModel(parent) {}

CGBCGPListModel::~CGBCGPListModel() = default;

int CGBCGPListModel::InsertColumn(int column, const QString& title, Qt::Alignment alignment)
{
    // An out-of-range position is clamped: -1 inserts first and anything past the end appends. The
    // returned value is where the column went.
    column = std::clamp(column, 0, ColumnCount());
    beginInsertColumns(QModelIndex(), column, column);
    columns.insert(columns.begin() + column, Column{title, alignment & Qt::AlignHorizontal_Mask});
    // Rows whose texts end before the new column need no change, because missing texts read as
    // empty through value(). Longer rows get an empty text inserted so their later cells shift
    // right.
    for (const auto& row : rows) {
        if (row->texts.size() > column)
            row->texts.insert(column, QString());
    }
    endInsertColumns();
    return column;
}

QString CGBCGPListModel::ColumnTitle(int column) const
{
    if (column < 0 || column >= ColumnCount())
        return QString();
    return columns[size_t(column)].title;
}

Qt::Alignment CGBCGPListModel::ColumnAlignment(int column) const
{
    if (column < 0 || column >= ColumnCount())
        return Qt::AlignLeft;
    return columns[size_t(column)].alignment;
}

int CGBCGPListModel::InsertEmptyRow()
{
    // The view is told the row appears at index 0, while the append puts it at the highest slot,
    // which At maps to index 0.
    beginInsertRows(QModelIndex(), 0, 0);
    auto row = std::make_unique<Row>();
    row->slot = int(rows.size());
    rows.push_back(std::move(row));
    endInsertRows();
    return 0;
}

void CGBCGPListModel::Renumber(size_t fromSlot)
{
    for (size_t i = fromSlot; i < rows.size(); ++i)
        rows[i]->slot = int(i);
}

void CGBCGPListModel::Forget(Row* row)
{
    if (row->record) {
        auto it = rowOfRecord.find(row->record);
        // Only removes the entry when it points to this row. If the same record was set on two
        // rows, the hash holds the later one, and deleting the earlier row must not drop it.
        if (it != rowOfRecord.end() && it.value() == row)
            rowOfRecord.erase(it);
    }
}

void CGBCGPListModel::DeleteRow(int row)
{
    if (!IsRow(row))
        return;
    DeleteRows({row});
}

void CGBCGPListModel::DeleteRows(QList<int> rowIndexes)
{
    // Sorting and dropping duplicates lets the loop group adjacent indexes into runs. For example
    // {5, 1, 2, 2, 9} becomes {1, 2, 5, 9} and is removed as 9, then 5, then 1–2.
    std::sort(rowIndexes.begin(), rowIndexes.end());
    rowIndexes.erase(std::unique(rowIndexes.begin(), rowIndexes.end()), rowIndexes.end());
    rowIndexes.removeIf([this](int row) { return !IsRow(row); });
    // Remove runs of adjacent rows from the bottom up, so the indexes of the runs above stay valid.
    int end = int(rowIndexes.size());
    while (end > 0) {
        int begin = end - 1;
        while (begin > 0 && rowIndexes[begin - 1] == rowIndexes[begin] - 1)
            --begin;
        const int first = rowIndexes[begin];
        const int last = rowIndexes[end - 1];
        beginRemoveRows(QModelIndex(), first, last);
        // Index r lives at slot size-1-r. With 5 rows, indexes 1–2 are slots 3 and 2, so lowSlot
        // is 2 and highSlot is 3.
        const size_t lowSlot = rows.size() - 1 - size_t(last);
        const size_t highSlot = rows.size() - 1 - size_t(first);
        for (size_t slot = lowSlot; slot <= highSlot; ++slot)
            Forget(rows[slot].get());
        rows.erase(rows.begin() + qsizetype(lowSlot), rows.begin() + qsizetype(highSlot) + 1);
        // Slots above the erased range have shifted down and must be renumbered before IndexOf is
        // used again. Slots below it are unchanged.
        Renumber(lowSlot);
        endRemoveRows();
        end = begin;
    }
}

void CGBCGPListModel::DeleteAllRows()
{
    // No reset is signalled for a list that is already empty.
    if (rows.empty())
        return;
    beginResetModel();
    rows.clear();
    rowOfRecord.clear();
    endResetModel();
}

QString CGBCGPListModel::Text(int row, int column) const
{
    if (!IsRow(row))
        return QString();
    return At(row)->texts.value(column);
}

void CGBCGPListModel::SetText(int row, int column, const QString& text)
{
    if (!IsRow(row) || column < 0 || column >= ColumnCount())
        return;
    QStringList& texts = At(row)->texts;
    // Texts are stored only up to the last written column, so writing column 3 of a row holding
    // one text first pads columns 1 and 2 with empty strings.
    while (texts.size() <= column)
        texts.append(QString());
    if (texts[column] == text)
        return;
    texts[column] = text;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void CGBCGPListModel::SetColumnTexts(int column, const std::function<QString(int row)>& text)
{
    if (column < 0 || column >= ColumnCount())
        return;
    int first = -1;
    int last = -1;
    for (int row = 0; row < RowCount(); ++row) {
        QStringList& texts = At(row)->texts;
        while (texts.size() <= column)
            texts.append(QString());
        QString value = text(row);
        if (texts[column] == value)
            continue;
        texts[column] = std::move(value);
        if (first < 0)
            first = row;
        last = row;
    }
    // One report spans the first to the last changed row, including unchanged rows between them.
    // Changes in rows 2 and 40 report rows 2 to 40.
    if (first >= 0)
        emit dataChanged(index(first, column), index(last, column), {Qt::DisplayRole});
}

void CGBCGPListModel::SetTexts(int row, const QStringList& texts)
{
    if (!IsRow(row))
        return;
    QStringList& stored = At(row)->texts;
    // Texts beyond the column count are dropped before comparing, so they are neither stored nor
    // counted as a change.
    const QStringList fresh = texts.mid(0, ColumnCount());
    if (stored == fresh)
        return;
    stored = fresh;
    emit dataChanged(index(row, 0), index(row, ColumnCount() - 1), {Qt::DisplayRole});
}

void* CGBCGPListModel::Record(int row) const
{
    if (!IsRow(row))
        return nullptr;
    return At(row)->record;
}

void CGBCGPListModel::SetRecord(int row, void* record)
{
    if (!IsRow(row))
        return;
    Row* target = At(row);
    if (target->record == record)
        return;
    // The old record's hash entry is removed first. A null record is stored but never hashed, so
    // FindRecord cannot find it.
    Forget(target);
    target->record = record;
    if (record)
        rowOfRecord.insert(record, target);
}

int CGBCGPListModel::FindRecord(const void* record) const
{
    if (!record)
        return -1;
    const Row* row = rowOfRecord.value(record, nullptr);
    return row ? IndexOf(row) : -1;
}

QRgb CGBCGPListModel::RowColour(int row) const
{
    if (!IsRow(row))
        return 0;
    return At(row)->colour;
}

void CGBCGPListModel::SetRowColour(int row, QRgb colour)
{
    if (!IsRow(row))
        return;
    colour &= colourMask;
    if (At(row)->colour == colour)
        return;
    At(row)->colour = colour;
    RowChanged(row);
}

void CGBCGPListModel::ClearRowColours()
{
    // Goes through SetRowColour, so each coloured row emits its own change report and uncoloured
    // rows emit none.
    for (int row = 0; row < RowCount(); ++row)
        SetRowColour(row, 0);
}

void CGBCGPListModel::ReserveRows(int count)
{
    rows.reserve(size_t(qMax(0, count)));
}

void CGBCGPListModel::RowChanged(int row)
{
    // With no columns there is no valid cell range to report, so nothing is emitted.
    if (ColumnCount() > 0)
        emit dataChanged(index(row, 0), index(row, ColumnCount() - 1), {Qt::ForegroundRole, RowColourRole});
}

void CGBCGPListModel::SortByColumn(int column, const RecordCompare& compare)
{
    // A click on the column already sorted ascending turns it descending. Any other click,
    // including the first ever or a click on another column, sorts ascending.
    const bool ascending = !(column == sortColumn && sortAscending);
    Sort(column, ascending, compare);
}

void CGBCGPListModel::Sort(int column, bool ascending, const RecordCompare& compare)
{
    // The state is stored even when there is nothing to reorder, so the arrow direction still
    // toggles on an empty or one-row list.
    sortColumn = column;
    sortAscending = ascending;
    if (rows.size() < 2)
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Each persistent index is tied to its Row before the reorder. After sorting it moves to
    // wherever that Row ended up, so the view's selection and current item stay on the same rows.
    const QModelIndexList before = persistentIndexList();
    std::vector<Row*> persistentRows;
    persistentRows.reserve(size_t(before.size()));
    for (const QModelIndex& i : before)
        persistentRows.push_back(At(i.row()));

    // rows runs bottom to top, so it is sorted with the display order reversed; the sort is stable either
    // way.
    const auto storeLess = [&](const std::unique_ptr<Row>& a, const std::unique_ptr<Row>& b) {
        // Ascending display puts the smallest row at the top, which is the highest slot, so the
        // storage order is descending: a goes before b when compare(b, a) < 0.
        const int order = compare(b->record, a->record);
        return ascending ? order < 0 : order > 0;
    };
    std::stable_sort(rows.begin(), rows.end(), storeLess);
    // Sorting moved the Rows without touching their slot fields, and IndexOf reads those fields,
    // so they are all refreshed before the persistent indexes are remapped.
    Renumber(0);

    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(IndexOf(persistentRows[size_t(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int CGBCGPListModel::rowCount(const QModelIndex& parent) const
{
    // Only the invisible root has children, which keeps the model flat for the tree view.
    return parent.isValid() ? 0 : RowCount();
}

int CGBCGPListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount();
}

QVariant CGBCGPListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !IsRow(index.row()))
        return QVariant();
    const Row* row = At(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row->texts.value(index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(ColumnAlignment(index.column()) | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return QColor::fromRgb(row->colour);
    case RecordRole:
        // The pointer travels as an integer; a reader of this role casts the quintptr back to get
        // it.
        return QVariant::fromValue(quintptr(row->record));
    case RowColourRole:
        return QVariant::fromValue(row->colour);
    default:
        return QVariant();
    }
}

QVariant CGBCGPListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount())
        return QVariant();
    if (role == Qt::DisplayRole)
        return ColumnTitle(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(ColumnAlignment(section) | Qt::AlignVCenter);
    return QVariant();
}

Qt::ItemFlags CGBCGPListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (rowsDraggable)
        result |= Qt::ItemIsDragEnabled;
    return result;
}
