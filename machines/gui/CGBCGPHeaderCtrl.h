#pragma once

#include <QHeaderView>
#include <vector>

class QLineEdit;

// The header of a CGBCGPListCtrl: column titles with a sort arrow (up for ascending, down for descending)
// and, while the filter bar is shown, a filter field under every column. It reports a left button going down
// on it or in a filter field, and every change of a filter field, as it happens.
class CGBCGPHeaderCtrl : public QHeaderView
{
    Q_OBJECT

public:
    enum class SortArrow
    {
        None,
        Up,
        Down,
    };

    explicit CGBCGPHeaderCtrl(QWidget* parent = nullptr);
    ~CGBCGPHeaderCtrl() override;

    void SetFilterBarShown(bool on);
    bool IsFilterBarShown() const { return filterBarShown; }
    QLineEdit* FilterField(int column) const; // null for a column that does not exist
    QString FilterText(int column) const;
    void SetFilterText(int column, const QString& text); // reported like typing

    // Shows the arrow on one column and clears it from every other; SortArrow::None clears it everywhere.
    void SetSortArrow(int column, SortArrow arrow);
    SortArrow ArrowOf(int column) const;

    QSize sizeHint() const override;

signals:
    void filterChanged(int column, const QString& text);
    void leftButtonDown();

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SyncFilterFields();
    void PlaceFilterFields();
    int FilterBarHeight() const;

    std::vector<QLineEdit*> fields;
    bool filterBarShown = false;
    int arrowColumn = -1;
    SortArrow arrow = SortArrow::None;
    mutable int fieldHeight = 0;
};
