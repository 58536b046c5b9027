/*
 * Keeps the browser rows in one list ordered by the current sort column and direction, with Before
 * as the single ordering for both insertion and re-sorting. Append places each arriving row by
 * binary search, and sort reorders the whole list stably and moves persistent indexes, so
 * selections follow their rows.
 */
#include "apps/CAppListModel.h"

#include <algorithm>
#include <numeric>

CAppListModel::CAppListModel(QObject* parent) : QAbstractTableModel(parent) {}

void CAppListModel::Clear()
{
    beginResetModel();
    rows.clear();
    endResetModel();
}

bool CAppListModel::Before(const CAppBrowserRow& a, const CAppBrowserRow& b) const
{
    const int order = CAppBrowserRow::Compare(a, b, sortColumn);
    // Descending only reverses the comparison, so rows equal in that column are never before one
    // another in either direction, and their existing order is kept.
    return sortOrder == Qt::AscendingOrder ? order < 0 : order > 0;
}

void CAppListModel::Append(const QList<CAppBrowserRow>& added)
{
    for (const CAppBrowserRow& row : added) {
        // After the equal rows already there, so that arrival order breaks ties.
        const auto at = std::upper_bound(
            rows.cbegin(), rows.cend(), row,
            [this](const CAppBrowserRow& a, const CAppBrowserRow& b) { return Before(a, b); });
        // upper_bound needs rows already ordered by Before; each row is inserted and signalled on
        // its own, so a view sees a run of single-row inserts.
        const int position = int(at - rows.cbegin());
        beginInsertRows({}, position, position);
        rows.insert(position, row);
        endInsertRows();
    }
}

int CAppListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

int CAppListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : CAppBrowserRow::ColumnCount;
}

QVariant CAppListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || index.column() >= CAppBrowserRow::ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return rows[index.row()].texts[size_t(index.column())];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

QVariant CAppListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= CAppBrowserRow::ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return CAppBrowserRow::Headings().at(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags CAppListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= rows.size())
        return Qt::NoItemFlags;
    // A corrupt row stays enabled, so it is drawn normally, but lacks ItemIsSelectable, so a view
    // cannot select it.
    if (rows[index.row()].corrupt)
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void CAppListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= CAppBrowserRow::ColumnCount)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    sortColumn = column;
    sortOrder = order;
    // Row numbers are sorted rather than rows, so the result also tells where each old row goes:
    // rows C, A, B sorted ascending give the permutation 1, 2, 0 and newRowOf 2, 0, 1.
    std::vector<int> permutation(size_t(rows.size()));
    std::iota(permutation.begin(), permutation.end(), 0);
    std::stable_sort(permutation.begin(), permutation.end(),
                     [this](int a, int b) { return Before(rows[a], rows[b]); });
    QList<CAppBrowserRow> sorted;
    sorted.reserve(rows.size());
    std::vector<int> newRowOf(permutation.size());
    for (size_t i = 0; i < permutation.size(); ++i) {
        sorted << rows[permutation[i]];
        newRowOf[size_t(permutation[i])] = int(i);
    }
    rows = std::move(sorted);
    // Persistent indexes are remapped between layoutAboutToBeChanged and layoutChanged, as the Qt
    // model contract requires, each keeping its column and moving to its row's new place.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after << this->index(newRowOf[size_t(index.row())], index.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
