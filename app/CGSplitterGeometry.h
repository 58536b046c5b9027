#pragma once

#include <QRect>

// The arithmetic of CGSplitter: where the two panes and the bar go, and how a drag moves the bar. Holds no
// widget, so the rules can be checked without a display.
class CGSplitterGeometry
{
public:
    static constexpr int barThickness = 7;

    struct Panes
    {
        QRect first;
        QRect second;
    };

    bool sideBySide = false; // panes left and right; otherwise above and below
    int position = 0;        // size of the first pane along the split axis
    int minimum = 0;         // smallest first pane, and smallest bar plus second pane
    int secondSize = 0;      // size of the second pane along the split axis, from the last layout
    bool firstShown = true;
    bool secondShown = true;

    // Lays the panes out in a window of the given size, correcting the position. A zero size changes nothing
    // and returns false. A pane's rectangle may have a size of 0 or less, meaning it has no room.
    bool Layout(int width, int height, Panes& panes);

    // The bar's rectangle in a window of the given size.
    QRect BarRect(int width, int height) const;

    // Dragging, with mouse coordinates along the split axis in screen coordinates.
    void BeginDrag(int screenCoordinate);
    // The position follows the mouse, never below the minimum. True when it changed, so a layout is due.
    bool DragTo(int screenCoordinate);
    // True when the bar moved since BeginDrag, so the window wants repainting.
    bool EndDrag();
    bool IsDragging() const { return dragging; }

private:
    bool dragging = false;
    bool moved = false;
    int dragStart = 0;
    int dragStartPosition = 0;
    int lastPosition = 0;
};
