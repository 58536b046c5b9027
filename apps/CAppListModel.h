#pragma once

#include "apps/CAppBrowserRow.h"

#include <QAbstractTableModel>
#include <QList>

// The application browser's list: one row per application file, six columns, kept sorted by the chosen
// column as rows arrive. A "<corrupt>" row can be seen but not selected.
class CAppListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CAppListModel(QObject* parent = nullptr);

    void Clear();
    // Inserts each row at its place in the current order.
    void Append(const QList<CAppBrowserRow>& rows);
    const CAppBrowserRow& Row(int row) const { return rows[row]; }
    int SortColumn() const { return sortColumn; }
    Qt::SortOrder SortOrder() const { return sortOrder; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    bool Before(const CAppBrowserRow& a, const CAppBrowserRow& b) const;

    QList<CAppBrowserRow> rows;
    int sortColumn = CAppBrowserRow::Application;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
};
