/*
 * A horizontal header that draws its own sort arrow and can show a bar of filter edits under the
 * titles, one QLineEdit per column. SyncFilterFields keeps one field per section as the count
 * changes. PlaceFilterFields lays the fields over the bottom of the viewport under their sections
 * whenever sizes, order or geometry change. Each field's edits are emitted as filterChanged with
 * its column. sizeHint grows by the bar height so the view leaves room, and paintSection draws
 * titles in the upper part. Left presses on the header or on a field emit leftButtonDown.
 */
#include "machines/gui/CGBCGPHeaderCtrl.h"

#include "machines/gui/CGBCGPListFilters.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyleOptionHeader>

CGBCGPHeaderCtrl::CGBCGPHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(false);
    setStretchLastSection(true); // the last column takes the width left over
    setHighlightSections(false);
    setSortIndicatorShown(false); // the arrows are drawn here, with our own direction rule
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &QHeaderView::sectionCountChanged, this, &CGBCGPHeaderCtrl::SyncFilterFields);
    connect(this, &QHeaderView::sectionResized, this, &CGBCGPHeaderCtrl::PlaceFilterFields);
    connect(this, &QHeaderView::sectionMoved, this, &CGBCGPHeaderCtrl::PlaceFilterFields);
}

CGBCGPHeaderCtrl::~CGBCGPHeaderCtrl() = default;

void CGBCGPHeaderCtrl::SyncFilterFields()
{
    // Surplus fields are deleted from the back and new ones appended, so field i always serves
    // column i.
    while (int(fields.size()) > count()) {
        delete fields.back();
        fields.pop_back();
    }
    while (int(fields.size()) < count()) {
        const int column = int(fields.size());
        auto* field = new QLineEdit(viewport());
        field->setMaxLength(CGBCGPListFilters::maxFilterLength);
        field->setClearButtonEnabled(false);
        // Lets presses inside a field reach eventFilter as well.
        field->installEventFilter(this);
        // A new field follows the bar's current visibility.
        field->setVisible(filterBarShown);
        connect(field, &QLineEdit::textChanged, this,
                [this, column](const QString& text) { emit filterChanged(column, text); });
        fields.push_back(field);
    }
    PlaceFilterFields();
}

int CGBCGPHeaderCtrl::FilterBarHeight() const
{
    if (!filterBarShown)
        return 0;
    // fieldHeight is cached on first use from a throwaway QLineEdit's size hint. The bar is that
    // height plus 2 px.
    if (fieldHeight == 0)
        fieldHeight = QLineEdit().sizeHint().height();
    return fieldHeight + 2;
}

void CGBCGPHeaderCtrl::PlaceFilterFields()
{
    if (!filterBarShown)
        return;
    const int barHeight = FilterBarHeight();
    // The bar takes the last barHeight pixels of the viewport. For a viewport 46 px high and a
    // field 22 px high, the bar is 24 and top is 23, and the field, 22 high, ends on row 44, one
    // pixel above the bottom row.
    const int top = viewport()->height() - barHeight + 1;
    for (int column = 0; column < int(fields.size()); ++column) {
        QLineEdit* field = fields[size_t(column)];
        // A hidden column hides its field too.
        if (isSectionHidden(column)) {
            field->hide();
            continue;
        }
        // Insets the field by 1 px at each side, with a width never below zero.
        field->setGeometry(sectionViewportPosition(column) + 1, top, qMax(0, sectionSize(column) - 2),
                           barHeight - 2);
        field->show();
    }
}

void CGBCGPHeaderCtrl::SetFilterBarShown(bool on)
{
    filterBarShown = on;
    for (QLineEdit* field : fields)
        field->setVisible(on);
    // Makes the parent re-read sizeHint, whose height depends on the bar. PlaceFilterFields does
    // nothing while the bar is hidden.
    updateGeometry();
    PlaceFilterFields();
    viewport()->update();
}

QLineEdit* CGBCGPHeaderCtrl::FilterField(int column) const
{
    if (column < 0 || column >= int(fields.size()))
        return nullptr;
    return fields[size_t(column)];
}

QString CGBCGPHeaderCtrl::FilterText(int column) const
{
    const QLineEdit* field = FilterField(column);
    return field ? field->text() : QString();
}

void CGBCGPHeaderCtrl::SetFilterText(int column, const QString& text)
{
    if (QLineEdit* field = FilterField(column))
        field->setText(text);
}

void CGBCGPHeaderCtrl::SetSortArrow(int column, SortArrow newArrow)
{
    // Repaints the old arrow column before moving the arrow, then the new one. None clears
    // arrowColumn to -1.
    if (arrowColumn >= 0)
        updateSection(arrowColumn);
    arrowColumn = newArrow == SortArrow::None ? -1 : column;
    arrow = newArrow;
    if (arrowColumn >= 0)
        updateSection(arrowColumn);
}

CGBCGPHeaderCtrl::SortArrow CGBCGPHeaderCtrl::ArrowOf(int column) const
{
    // A negative column never matches, even while no arrow is set.
    return column >= 0 && column == arrowColumn ? arrow : SortArrow::None;
}

QSize CGBCGPHeaderCtrl::sizeHint() const
{
    QSize hint = QHeaderView::sizeHint();
    hint.rheight() += FilterBarHeight();
    return hint;
}

void CGBCGPHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    const int barHeight = FilterBarHeight();
    // The title is the section minus the bar. The bar strip is filled with the window colour
    // behind the fields.
    const QRect title = rect.adjusted(0, 0, 0, -barHeight);
    if (barHeight > 0)
        painter->fillRect(rect.adjusted(0, title.height(), 0, 0), palette().color(QPalette::Window));

    // The section and its label as the style draws them, with room kept for the arrow at the right end.
    constexpr int arrowRoom = 14;
    const SortArrow shown = ArrowOf(logicalIndex);
    QStyleOptionHeader option;
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = title;
    // Suppresses the style's own indicator; the arrow is drawn below instead.
    option.sortIndicator = QStyleOptionHeader::None;
    painter->save();
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    QStyleOptionHeader label = option;
    label.rect = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    if (shown != SortArrow::None)
        label.rect.setRight(label.rect.right() - arrowRoom);
    label.text = label.fontMetrics.elidedText(label.text, Qt::ElideRight, label.rect.width());
    if (label.rect.width() > 0)
        style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    painter->restore();

    // No arrow is drawn in a title narrower than 28 px, although the label was still narrowed.
    if (shown == SortArrow::None || title.width() < 2 * arrowRoom)
        return;
    const int half = 4;
    const QPoint centre(title.right() - arrowRoom / 2 - 1, title.center().y());
    // With half 4 and a centre y of 10, Up has its tip at 7 and its base at 12, while Down has its
    // tip at 13 and its base at 8. The base is 8 px wide.
    const int tipY = shown == SortArrow::Up ? centre.y() - half / 2 - 1 : centre.y() + half / 2 + 1;
    const int baseY = shown == SortArrow::Up ? centre.y() + half / 2 : centre.y() - half / 2;
    const QPolygon triangle(
        {QPoint(centre.x() - half, baseY), QPoint(centre.x() + half, baseY), QPoint(centre.x(), tipY)});
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette().color(QPalette::ButtonText));
    painter->drawPolygon(triangle);
    painter->restore();
}

void CGBCGPHeaderCtrl::updateGeometries()
{
    QHeaderView::updateGeometries();
    // Re-places the fields after every geometry update of the base view.
    PlaceFilterFields();
}

void CGBCGPHeaderCtrl::mousePressEvent(QMouseEvent* event)
{
    // The signal is emitted before the base handles the press, so listeners act before any sort
    // click.
    if (event->button() == Qt::LeftButton)
        emit leftButtonDown();
    QHeaderView::mousePressEvent(event);
}

bool CGBCGPHeaderCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit leftButtonDown();
    // The press is not consumed; the base filter's result decides.
    return QHeaderView::eventFilter(watched, event);
}
