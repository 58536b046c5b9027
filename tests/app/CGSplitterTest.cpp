/*
 * Checks the splitter's layout arithmetic on its own, then the widget that applies it to two child
 * panes. The geometry holds the bar position, the minimum, the two shown flags and the growth
 * rule. Layout corrects the position for a size and fills in both pane rectangles, while
 * BeginDrag, DragTo and EndDrag move the bar between layouts. The widget tests press, drag and
 * paint a real splitter and expect the same numbers.
 */
#include "app/CGSplitter.h"
#include "app/CGSplitterGeometry.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

TEST(CGSplitterGeometry, LayoutCorrectsThePositionAndPlacesBothPanes)
{
    struct Case
    {
        const char* name;
        bool sideBySide;
        int width, height, position, minimum;
        bool firstShown, secondShown;
        int wantPosition, wantSecondSize;
    };
    // The numbers give a bar 7 thick (300 - 80 - 213). The position is raised to the minimum and
    // capped at the size minus the minimum, so 290 becomes 260 and leaves only 33. When the bounds
    // cross, as at 70 high (cap 30, floor 40), the minimum wins and the second size can go
    // negative: 45 - 40 - 7 = -2. Hiding the second pane puts the bar at the far end; hiding the
    // first puts it at 0.
    const Case cases[] = {
        {"fits", false, 400, 300, 80, 40, true, true, 80, 213},
        {"below minimum", false, 400, 300, 10, 40, true, true, 40, 253},
        {"leaves too little below", false, 400, 300, 290, 40, true, true, 260, 33},
        {"shorter than twice the minimum", false, 400, 70, 80, 40, true, true, 40, 23},
        {"second pane has no room", false, 400, 45, 80, 40, true, true, 40, -2},
        {"second hidden", false, 400, 300, 80, 40, true, false, 300, -7},
        {"first hidden", false, 400, 300, 80, 40, false, true, 0, 293},
        {"side by side", true, 500, 200, 100, 50, true, true, 100, 393},
        {"side by side, second hidden", true, 500, 200, 100, 50, true, false, 500, -7},
    };
    for (const Case& c : cases) {
        CGSplitterGeometry g;
        g.sideBySide = c.sideBySide;
        g.position = c.position;
        g.minimum = c.minimum;
        g.firstShown = c.firstShown;
        g.secondShown = c.secondShown;
        CGSplitterGeometry::Panes panes;
        ASSERT_TRUE(g.Layout(c.width, c.height, panes)) << c.name;
        EXPECT_EQ(g.position, c.wantPosition) << c.name;
        EXPECT_EQ(g.secondSize, c.wantSecondSize) << c.name;
        const int barEnd = c.wantPosition + CGSplitterGeometry::barThickness;
        if (c.sideBySide) {
            EXPECT_EQ(panes.first, QRect(0, 0, c.wantPosition, c.height)) << c.name;
            EXPECT_EQ(panes.second, QRect(barEnd, 0, c.wantSecondSize, c.height)) << c.name;
        } else {
            EXPECT_EQ(panes.first, QRect(0, 0, c.width, c.wantPosition)) << c.name;
            EXPECT_EQ(panes.second, QRect(0, barEnd, c.width, c.wantSecondSize)) << c.name;
        }
    }
}

// 500 is beyond 300 - 40, so any layout that ran would have moved it.
TEST(CGSplitterGeometry, ZeroSizeChangesNothing)
{
    CGSplitterGeometry g;
    g.position = 500;
    g.minimum = 40;
    CGSplitterGeometry::Panes panes;
    EXPECT_FALSE(g.Layout(0, 300, panes));
    EXPECT_FALSE(g.Layout(300, 0, panes));
    EXPECT_EQ(g.position, 500);
}

TEST(CGSplitterGeometry, SecondPaneComesBackWhereItWas)
{
    CGSplitterGeometry g;
    g.position = 80;
    g.minimum = 80;
    CGSplitterGeometry::Panes panes;
    g.Layout(400, 300, panes);
    g.secondShown = false;
    g.Layout(400, 300, panes);
    // Hiding the second pane moves the bar to the full height. The chosen 80 is kept, and
    // ChosenPosition returns it for storing.
    EXPECT_EQ(g.position, 300);
    EXPECT_EQ(g.ChosenPosition(300), 80) << "the place to store while the pane is hidden";
    g.secondShown = true;
    g.Layout(400, 300, panes);
    EXPECT_EQ(g.position, 80);
    EXPECT_EQ(g.secondSize, 213);
}

// Shrinking the window and growing it again gives each pane back the size the operator chose; the growth
// rule says which pane takes the change meanwhile.
TEST(CGSplitterGeometry, ResizingKeepsTheOperatorsChoice)
{
    struct Case
    {
        const char* name;
        CGSplitterGeometry::Growth growth;
        int chosen; // set in a window 600 high
        int grown;  // the position in a window 900 high
        int shrunk; // ... 150 high
    };
    using G = CGSplitterGeometry::Growth;
    // With Second growth, 450 stays at 900 and is capped to 150 - 40 = 110. With First growth, the
    // second pane plus the bar keeps 600 - 450 = 150, giving 750 at 900, and 0 raised to 40 at
    // 150. Proportional growth keeps 450/600 = 0.75: 675 at 900, and 112 capped to 110 at 150.
    const Case cases[] = {
        {"first pane keeps its size", G::Second, 450, 450, 110},
        {"second pane keeps its size", G::First, 450, 750, 40},
        {"in proportion", G::Proportional, 450, 675, 110},
    };
    for (const Case& c : cases) {
        CGSplitterGeometry g;
        g.minimum = 40;
        g.growth = c.growth;
        g.position = c.chosen;
        CGSplitterGeometry::Panes panes;
        g.Layout(400, 600, panes);
        EXPECT_EQ(g.position, c.chosen) << c.name;
        g.Layout(400, 900, panes);
        EXPECT_EQ(g.position, c.grown) << c.name;
        g.Layout(400, 150, panes);
        EXPECT_EQ(g.position, c.shrunk) << c.name;
        // Clamped positions are not stored as the choice, so returning to 600 restores 450.
        g.Layout(400, 600, panes);
        EXPECT_EQ(g.position, c.chosen) << c.name << ": back where the operator put it";

        // A drag is a new choice.
        g.BeginDrag(0);
        g.DragTo(-150);
        g.EndDrag();
        g.Layout(400, 600, panes);
        EXPECT_EQ(g.position, c.chosen - 150) << c.name;
        g.Layout(400, 150, panes);
        g.Layout(400, 600, panes);
        EXPECT_EQ(g.position, c.chosen - 150) << c.name;
    }
}

TEST(CGSplitterGeometry, DragStopsAtTheMinimumAndTheNextLayoutBoundsTheFarEnd)
{
    CGSplitterGeometry g;
    g.position = 100;
    g.minimum = 40;
    // A drag is measured from the press point and from the position at the press, so 1500 gives
    // 100 + 500 = 600, not 40 + 620. DragTo returns true only when the position changes. It knows
    // no window size; the next Layout caps 600 at 300 - 40 = 260.
    g.BeginDrag(1000);
    EXPECT_FALSE(g.DragTo(1000));
    EXPECT_TRUE(g.DragTo(900));
    EXPECT_EQ(g.position, 40);
    EXPECT_FALSE(g.DragTo(880)) << "still at the minimum";
    EXPECT_TRUE(g.DragTo(1500));
    EXPECT_EQ(g.position, 600);
    CGSplitterGeometry::Panes panes;
    g.Layout(400, 300, panes);
    EXPECT_EQ(g.position, 260);
    EXPECT_TRUE(g.EndDrag());
    EXPECT_FALSE(g.DragTo(1200)) << "no drag after the button went up";

    g.BeginDrag(0);
    EXPECT_FALSE(g.EndDrag()) << "a click without a move is no move";
}

// The panes have no parent until SetPanes. Layout runs once the window is exposed, so the panes
// get its real size.
class SplitterWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        first = new QWidget;
        second = new QWidget;
        splitter.SetPanes(first, second);
        splitter.SetMinimum(40);
        splitter.SetPosition(80);
        splitter.resize(400, 300);
        splitter.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
        splitter.Layout();
    }

    CGSplitter splitter;
    QWidget* first = nullptr;
    QWidget* second = nullptr;
};

TEST_F(SplitterWindow, DraggingTheBarMovesBothPanes)
{
    EXPECT_TRUE(first->isVisible()) << "panes made without a parent show with the splitter";
    EXPECT_EQ(first->geometry(), QRect(0, 0, 400, 80));
    EXPECT_EQ(second->geometry(), QRect(0, 87, 400, 213));

    // 83 is inside the bar, which runs from 80 to 87.
    const QPoint onBar(200, 83);
    QTest::mousePress(&splitter, Qt::LeftButton, Qt::NoModifier, onBar);
    QTest::mouseMove(&splitter, onBar + QPoint(0, 50));
    QTest::mouseRelease(&splitter, Qt::LeftButton, Qt::NoModifier, onBar + QPoint(0, 50));
    // Dragging 50 down gives 130, leaving 300 - 130 - 7 = 163 for the second pane.
    EXPECT_EQ(splitter.Position(), 130);
    EXPECT_EQ(first->geometry(), QRect(0, 0, 400, 130));
    EXPECT_EQ(second->geometry(), QRect(0, 137, 400, 163));

    // Far up stops at the minimum.
    const QPoint moved = onBar + QPoint(0, 50);
    // The press lands on the bar's new place (130 to 137). Moving 200 up would give -70, which is
    // held at 40.
    QTest::mousePress(&splitter, Qt::LeftButton, Qt::NoModifier, moved);
    QTest::mouseMove(&splitter, moved - QPoint(0, 200));
    QTest::mouseRelease(&splitter, Qt::LeftButton, Qt::NoModifier, moved - QPoint(0, 200));
    EXPECT_EQ(splitter.Position(), 40);
}

TEST_F(SplitterWindow, HiddenPaneLeavesTheWindowToTheOther)
{
    splitter.SetSecondShown(false);
    splitter.Layout();
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(first->geometry(), QRect(0, 0, 400, 300));

    splitter.SetSecondShown(true);
    splitter.Layout();
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(splitter.Position(), 80) << "back where it was";
    EXPECT_EQ(second->geometry(), QRect(0, 87, 400, 213));

    // A resize lays out again.
    splitter.resize(400, 200);
    EXPECT_EQ(splitter.Position(), 80);
    EXPECT_EQ(second->geometry().height(), 113);
}

TEST_F(SplitterWindow, BarIsPaintedWithItsMiddleLineOnlyWhileBothPanesShow)
{
    first->hide(); // let the splitter's own painting show through
    second->hide();
    const QImage image = splitter.grab().toImage();
    // The bar face uses the palette's Button colour and its middle line the Dark colour. Row 81 is
    // face, and row 83 is the middle of rows 80 to 86.
    const QRgb face = splitter.palette().color(QPalette::Button).rgb();
    const QRgb line = splitter.palette().color(QPalette::Dark).rgb();
    EXPECT_EQ(image.pixel(200, 81), face);
    EXPECT_EQ(image.pixel(200, 83), line);
    EXPECT_EQ(image.pixel(2, 83), face) << "the line stops 3 pixels short of the edge";

    // With the first pane hidden the bar moves to 0, so nothing at row 83 is the line.
    splitter.SetFirstShown(false);
    const QImage unpainted = splitter.grab().toImage();
    EXPECT_NE(unpainted.pixel(200, 83), line);
}

} // namespace
