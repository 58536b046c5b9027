#include "app/CGSplitter.h"

#include <QMouseEvent>
#include <QPainter>

CGSplitter::CGSplitter(QWidget* parent) : QWidget(parent) {}

CGSplitter::~CGSplitter() = default;

void CGSplitter::SetPanes(QWidget* firstPane, QWidget* secondPane)
{
    first = firstPane;
    second = secondPane;
    const auto adopt = [this](QWidget* pane, bool shown) {
        if (!pane)
            return;
        // Reparenting hides a widget; a pane stays hidden only when it was hidden on purpose (the log window
        // starts so) or its side is not shown.
        const bool hiddenOnPurpose = pane->isHidden() && pane->testAttribute(Qt::WA_WState_ExplicitShowHide);
        if (pane->parentWidget() != this)
            pane->setParent(this);
        pane->setVisible(shown && !hiddenOnPurpose);
    };
    adopt(firstPane, geometry.firstShown);
    adopt(secondPane, geometry.secondShown);
}

void CGSplitter::SetFirstShown(bool on)
{
    geometry.firstShown = on;
    if (first)
        first->setVisible(on);
}

void CGSplitter::SetSecondShown(bool on)
{
    geometry.secondShown = on;
    if (second)
        second->setVisible(on);
}

void CGSplitter::Place(QWidget* pane, const QRect& rect)
{
    if (!pane)
        return;
    // A pane without room gets an empty rectangle rather than a negative one.
    pane->setGeometry(rect.x(), rect.y(), qMax(0, rect.width()), qMax(0, rect.height()));
}

void CGSplitter::Layout()
{
    CGSplitterGeometry::Panes panes;
    if (!geometry.Layout(width(), height(), panes))
        return;
    Place(first, panes.first);
    Place(second, panes.second);
}

void CGSplitter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

int CGSplitter::AxisCoordinate(const QPointF& globalPosition) const
{
    return geometry.sideBySide ? qRound(globalPosition.x()) : qRound(globalPosition.y());
}

void CGSplitter::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    geometry.BeginDrag(AxisCoordinate(event->globalPosition()));
    event->accept();
}

void CGSplitter::mouseMoveEvent(QMouseEvent* event)
{
    // Qt holds the mouse for this window while the button that went down here is held.
    if (geometry.IsDragging() && geometry.DragTo(AxisCoordinate(event->globalPosition())))
        Layout();
    event->accept();
}

void CGSplitter::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !geometry.IsDragging()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (geometry.EndDrag())
        update();
    event->accept();
}

void CGSplitter::paintEvent(QPaintEvent*)
{
    if (!geometry.firstShown || !geometry.secondShown)
        return;
    QPainter painter(this);
    const QRect bar = BarRect();
    painter.fillRect(bar, palette().color(QPalette::Button));
    // A 1-pixel line along the middle of the bar, 3 pixels short of either end of the window.
    painter.setPen(QPen(palette().color(QPalette::Dark), 1));
    const int middle = geometry.position + 3;
    if (geometry.sideBySide)
        painter.drawLine(middle, 3, middle, height() - 4);
    else
        painter.drawLine(3, middle, width() - 4, middle);
}
