#pragma once

#include <QRect>

// The arithmetic of CGSplitter: where the two panes and the bar go, and how a drag moves the bar. Holds no
// widget, so the rules can be checked without a display.
//
// A position set from outside (or by a drag) is the operator's choice; a layout in another size derives the
// position from that choice by the growth rule and never overwrites it. So shrinking the window and growing
// it again, or hiding a pane and showing it again, puts the bar back where the operator left it.
class CGSplitterGeometry
{
public:
    static constexpr int barThickness = 7;

    // Which pane takes a change of the window's size.
    enum class Growth
    {
        Second,       // the first pane keeps its size
        First,        // the second pane keeps its size
        Proportional, // both grow and shrink in proportion
    };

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
    Growth growth = Growth::Second;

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

    // The first pane's size, with both panes shown, in a window of the given extent along the split axis: the
    // operator's choice by the growth rule, within the minimum. The position to store for the next start.
    int ChosenPosition(int extent) const;

private:
    int Clamped(int value, int extent) const;

    bool chosen = false;
    int chosenPosition = 0;
    int chosenExtent = 0;
    int laidPosition = -1; // the position the last layout left, to tell a new choice from it
    bool dragging = false;
    bool moved = false;
    int dragStart = 0;
    int dragStartPosition = 0;
    int lastPosition = 0;
};
