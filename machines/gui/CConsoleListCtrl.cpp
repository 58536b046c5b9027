/*
 * Draws each list row itself. drawRow takes the row's colour and its highlight state (selection
 * plus focus), turns them into a text and a background colour through PaintFor, then fills and
 * writes every visible column in header order. The focus handlers repaint the viewport because the
 * highlight depends on hasFocus. Sorting reaches the callback given to SetCompareCallback through
 * OnCompareItems.
 */
#include "machines/gui/CConsoleListCtrl.h"

#include "base/TextUtil.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>

CConsoleListCtrl::CConsoleListCtrl(QWidget* parent) : CGBCGPListCtrl(parent)
{
    // Reserves room for 256 rows up front.
    EnsureColourCapacity(256);
}

CConsoleListCtrl::~CConsoleListCtrl() = default;

int CConsoleListCtrl::OnCompareItems(void* a, void* b, int column)
{
    // Without a callback, or with a row lacking a record, the two items compare as equal (0).
    if (!compareCallback || !a || !b)
        return 0;
    return compareCallback(a, b, column);
}

CConsoleListCtrl::Highlight CConsoleListCtrl::RowHighlight(int row) const
{
    if (!IsRowSelected(row))
        return Highlight::None;
    return hasFocus() ? Highlight::Focused : Highlight::Unfocused;
}

QColor CConsoleListCtrl::UnfocusedHighlight(const QPalette& palette)
{
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // A third of the highlight over the base: clearly marked, and every row colour stays readable on it.
    const auto mix = [](int over, int under) { return (over + 2 * under) / 3; };
    return QColor(mix(highlight.red(), base.red()), mix(highlight.green(), base.green()),
                  mix(highlight.blue(), base.blue()));
}

CConsoleListCtrl::RowPaint CConsoleListCtrl::PaintFor(QRgb rowColour, Highlight highlight,
                                                      const QPalette& palette)
{
    const QColor colour = QColor::fromRgb(rowColour);
    switch (highlight) {
    case Highlight::Focused:
        // Only the red, green and blue bits are compared. A black row takes the palette's
        // highlighted-text colour, and every other colour keeps its own on the highlight.
        if ((rowColour & 0x00ffffff) == 0)
            return {palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)};
        return {colour, palette.color(QPalette::Highlight)};
    case Highlight::Unfocused:
        return {colour, UnfocusedHighlight(palette)};
    case Highlight::None:
        break;
    }
    // An unselected row is drawn in its own colour on the base colour.
    return {colour, palette.color(QPalette::Base)};
}

Qt::Alignment CConsoleListCtrl::CellAlignment(Qt::Alignment columnAlignment)
{
    const Qt::Alignment horizontal = columnAlignment & Qt::AlignHorizontal_Mask;
    // Left, or no horizontal flag at all, stays left; right, justify and centre all become
    // centred.
    return horizontal == Qt::AlignLeft || horizontal == 0 ? Qt::AlignLeft : Qt::AlignHCenter;
}

void CConsoleListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    const int row = index.row();
    const RowPaint paint = PaintFor(RowColour(row), RowHighlight(row), option.palette);
    const CGBCGPListModel* model = Model();
    const QHeaderView* head = header();
    const QFontMetrics metrics(option.font);

    painter->save();
    painter->setFont(option.font);
    // Walks the columns in visual order, so moved columns draw where they are shown. Each one is
    // mapped to its logical column for data and header geometry.
    for (int visual = 0; visual < head->count(); ++visual) {
        const int column = head->logicalIndex(visual);
        if (head->isSectionHidden(column))
            continue;
        const QRect cell(head->sectionViewportPosition(column), option.rect.y(), head->sectionSize(column),
                         option.rect.height());
        if (cell.right() < option.rect.left() - 1 && cell.left() > option.rect.right() + 1)
            continue;
        painter->fillRect(cell, paint.background);
        // Insets the text 2 px on each side. A column 4 px wide or narrower gets only its
        // background.
        const QRect textRect = cell.adjusted(2, 0, -2, 0);
        if (textRect.width() <= 0)
            continue;
        // A single ampersand underlines the next character; a doubled one shows once. Hidden characters of
        // a device's text show as marks, and the text is isolated from the row around it.
        const int flags = int(CellAlignment(model->ColumnAlignment(column))) | Qt::AlignVCenter |
                          Qt::TextSingleLine | Qt::TextShowMnemonic;
        // Elision uses the same mnemonic flag as drawing, so the measured width matches the drawn
        // text.
        const QString text = metrics.elidedText(IsolatedText(model->Text(row, column)), Qt::ElideRight,
                                                textRect.width(), Qt::TextShowMnemonic);
        painter->setPen(paint.text);
        painter->drawText(textRect, flags, text);
    }
    painter->restore();
}

void CConsoleListCtrl::focusInEvent(QFocusEvent* event)
{
    CGBCGPListCtrl::focusInEvent(event);
    viewport()->update(); // selected rows change their look with the focus
}

void CConsoleListCtrl::focusOutEvent(QFocusEvent* event)
{
    CGBCGPListCtrl::focusOutEvent(event);
    // Repaints for the same reason as focusInEvent, now for losing the focus.
    viewport()->update();
}
