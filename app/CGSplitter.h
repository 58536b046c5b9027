#pragma once

#include "app/CGSplitterGeometry.h"

#include <QPointer>
#include <QWidget>

// A window divided between two panes by a 7-pixel bar that the mouse drags. The owner sets the panes, the
// orientation, the minimum and the position, then calls Layout(); a resize lays the panes out again. A pane
// that is not shown is hidden and the other takes the whole window. Dragging the bar below the minimum stops
// at the minimum; beyond the far end, the next layout puts it at the extent minus the minimum.
//
// The panes become children of the splitter, visible while their side is shown unless hidden on purpose
// before (the log window starts hidden until the main window shows its side). Their notifications reach the
// main window as Qt signals, which need no relaying through the splitter.
class CGSplitter : public QWidget
{
    Q_OBJECT

public:
    static constexpr int barThickness = CGSplitterGeometry::barThickness;

    explicit CGSplitter(QWidget* parent = nullptr);
    ~CGSplitter() override;

    void SetPanes(QWidget* first, QWidget* second);
    QWidget* FirstPane() const { return first; }
    QWidget* SecondPane() const { return second; }

    void SetSideBySide(bool on) { geometry.sideBySide = on; }
    bool IsSideBySide() const { return geometry.sideBySide; }
    void SetMinimum(int pixels) { geometry.minimum = pixels; }
    int Minimum() const { return geometry.minimum; }
    void SetPosition(int pixels) { geometry.position = pixels; }
    int Position() const { return geometry.position; }
    int SecondSize() const { return geometry.secondSize; }
    void SetGrowth(CGSplitterGeometry::Growth value) { geometry.growth = value; }
    // Where the bar stands with both panes shown, also while one is hidden: the position to store.
    int ChosenPosition() const { return geometry.ChosenPosition(geometry.sideBySide ? width() : height()); }

    // The position read from the settings, kept here for the owner.
    void SetStoredPosition(int pixels) { storedPosition = pixels; }
    int StoredPosition() const { return storedPosition; }

    // Showing or hiding a pane shows or hides its widget; call Layout() afterwards.
    void SetFirstShown(bool on);
    void SetSecondShown(bool on);
    bool IsFirstShown() const { return geometry.firstShown; }
    bool IsSecondShown() const { return geometry.secondShown; }

    void SetBarCursor(const QCursor& cursor) { setCursor(cursor); }

    // Lays the panes out in the current size.
    void Layout();

    QRect BarRect() const { return geometry.BarRect(width(), height()); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int AxisCoordinate(const QPointF& globalPosition) const;
    static void Place(QWidget* pane, const QRect& rect);

    CGSplitterGeometry geometry;
    int storedPosition = 0;
    QPointer<QWidget> first;
    QPointer<QWidget> second;
};
