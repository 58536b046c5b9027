#pragma once

#include "machines/gui/CGBCGPListCtrl.h"

#include <QColor>

// A CGBCGPListCtrl with a text colour per row, a record comparison for sorting, and its own row drawing:
// a selected row in the focused list is drawn on the highlight colour, in the highlight text colour when the
// row is black and in its own colour otherwise; without the focus a selected row looks like any other.
class CConsoleListCtrl : public CGBCGPListCtrl
{
    Q_OBJECT

public:
    // Compares two records for a column like strcmp. Called only when both rows have a record.
    using CompareCallback = std::function<int(void* a, void* b, int column)>;

    struct RowPaint
    {
        QColor text;
        QColor background;
    };

    explicit CConsoleListCtrl(QWidget* parent = nullptr);
    ~CConsoleListCtrl() override;

    void SetCompareCallback(CompareCallback callback) { compareCallback = std::move(callback); }

    // Inserts a row with empty cells and colour 0 (black) at the top and returns its index, 0. The rows
    // below, with their colours, move down by one.
    int InsertEmptyRow() { return Model()->InsertEmptyRow(); }
    // Colours are red-green-blue values (qRgb); alpha is ignored. A row's colour stays with the row.
    void SetRowColour(int row, QRgb colour) { Model()->SetRowColour(row, colour); }
    QRgb RowColour(int row) const { return Model()->RowColour(row); }
    void ClearRowColours() { Model()->ClearRowColours(); }
    // Colours live in the rows, so this only reserves room for that many rows.
    void EnsureColourCapacity(int count) { Model()->ReserveRows(count); }

    // How a row is drawn: a selected row is highlighted, in full while the list has the keyboard focus and
    // in a lighter tint without it, so that the selection the commands act on is always visible.
    enum class Highlight
    {
        None,
        Focused,
        Unfocused
    };
    Highlight RowHighlight(int row) const;
    bool IsRowHighlighted(int row) const { return RowHighlight(row) == Highlight::Focused; }

    // The drawing rules, apart from the widget so they can be checked on their own.
    static RowPaint PaintFor(QRgb rowColour, Highlight highlight, const QPalette& palette);
    // The background of a selected row in a list without the focus: the highlight over the base, light.
    static QColor UnfocusedHighlight(const QPalette& palette);
    // Cell text is left-aligned in left-aligned columns and centred in all others.
    static Qt::Alignment CellAlignment(Qt::Alignment columnAlignment);

protected:
    int OnCompareItems(void* a, void* b, int column) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CompareCallback compareCallback;
};
