/*
 * Computes the pane and bar rectangles and moves the position during a drag. Layout records a new
 * operator choice whenever the position differs from the one the last layout left, which happens
 * after a setter call or a drag. It then derives the position for the current extent through
 * ChosenPosition and the growth rule. Clamped keeps both the first pane and the bar plus the
 * second pane at least `minimum` long. A drag runs BeginDrag, then DragTo, then EndDrag.
 */
#include "app/CGSplitterGeometry.h"

bool CGSplitterGeometry::Layout(int width, int height, Panes& panes)
{
    // Returning before the choice is recorded keeps a zero-sized window from becoming the chosen
    // extent.
    if (width == 0 || height == 0)
        return false;
    const int extent = sideBySide ? width : height;

    // laidPosition starts at -1, so the first layout always records the position as the choice.
    if (!chosen || position != laidPosition) {
        chosen = true;
        chosenPosition = Clamped(position, extent);
        chosenExtent = extent;
    }
    position = ChosenPosition(extent);
    // A hidden second pane leaves the whole extent to the first one (along the split axis also when the panes
    // stand side by side).
    if (!secondShown)
        position = extent;
    else if (!firstShown)
        position = 0;
    laidPosition = position;

    // For example, extent 500 and position 200 give a second pane of 293 (500 - 200 - 7); a hidden
    // pane can make this negative.
    secondSize = extent - position - barThickness;
    if (sideBySide) {
        panes.first = QRect(0, 0, position, height);
        panes.second = QRect(position + barThickness, 0, secondSize, height);
    } else {
        panes.first = QRect(0, 0, width, position);
        panes.second = QRect(0, position + barThickness, width, secondSize);
    }
    return true;
}

int CGSplitterGeometry::Clamped(int value, int extent) const
{
    // With minimum 50 and extent 500, a value of 480 becomes 450. When the extent is below twice
    // the minimum, the first pane wins: extent 80 gives 50.
    if (extent - value < minimum)
        value = extent - minimum;
    return qMax(value, minimum);
}

int CGSplitterGeometry::ChosenPosition(int extent) const
{
    if (!chosen || chosenExtent <= 0)
        return Clamped(position, extent);
    switch (growth) {
    case Growth::First:
        // The second pane keeps its size: a choice of 200 in 500 gives 300 in 600.
        return Clamped(extent - (chosenExtent - chosenPosition), extent);
    case Growth::Proportional:
        // The 64-bit product avoids overflow: a choice of 200 in 500 gives 240 in 600.
        return Clamped(int(qint64(chosenPosition) * extent / chosenExtent), extent);
    case Growth::Second:
        break;
    }
    return Clamped(chosenPosition, extent);
}

QRect CGSplitterGeometry::BarRect(int width, int height) const
{
    if (sideBySide)
        return QRect(position, 0, barThickness, height);
    return QRect(0, position, width, barThickness);
}

void CGSplitterGeometry::BeginDrag(int screenCoordinate)
{
    dragging = true;
    dragStart = screenCoordinate;
    dragStartPosition = position;
    lastPosition = position;
}

bool CGSplitterGeometry::DragTo(int screenCoordinate)
{
    if (!dragging)
        return false;
    // Only the minimum is enforced here; the next Layout clamps the far end.
    position = dragStartPosition + screenCoordinate - dragStart;
    if (position < minimum)
        position = minimum;
    const bool changed = position != lastPosition;
    if (changed)
        moved = true;
    lastPosition = position;
    return changed;
}

bool CGSplitterGeometry::EndDrag()
{
    dragging = false;
    const bool wasMoved = moved;
    moved = false;
    return wasMoved;
}
