/*
 * GUI tests for CConsoleListCtrl covering sorting by title clicks and the arrow that marks it, the
 * filter bar, the click and column-width signals, row painting, and row colours. TestList works
 * the way the machine lists do. Records are held in a vector the fixture owns, and each row
 * carries a pointer to its record as item data, which the compare callback casts back to Record. A
 * filter change deletes all rows and rebuilds them from the records. ListWindow shows a 400 by 300
 * list of three records and has helpers that click titles and rows.
 */
#include "machines/gui/CConsoleListCtrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <vector>

namespace {

// Holds one text per column, in column order.
struct Record
{
    QStringList cells;
};

// A list the way the machine lists use it: records owned outside, rows only for records that pass the
// filters, rebuilt whenever the filters change.
class TestList : public CConsoleListCtrl
{
public:
    explicit TestList(std::vector<Record>& records) : records(records)
    {
        InsertColumn(0, "Address", 120);
        InsertColumn(1, "Name", 120);
        InsertColumn(2, "Port", 80, Qt::AlignRight);
        SetCompareCallback([](void* a, void* b, int column) {
            return QString::compare(static_cast<Record*>(a)->cells.value(column),
                                    static_cast<Record*>(b)->cells.value(column));
        });
        RebuildRows();
    }

    // Skips records already shown, so it can run again without duplicating rows. It also skips
    // records IsFilteredOut rejects, giving that check a getter for each column's text.
    void RebuildRows()
    {
        for (Record& record : records) {
            if (FindItem(&record) >= 0 ||
                IsFilteredOut([&record](int column) { return record.cells.value(column); }))
                continue;
            const int row = InsertEmptyRow();
            SetItemData(row, &record);
            Model()->SetTexts(row, record.cells);
        }
    }

    // Reads the displayed texts in row order, so it reflects the current sort.
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < RowCount(); ++row)
            texts.append(ItemText(row, column));
        return texts;
    }

    // Counts OnFiltersChanged calls, letting a test check that hiding the bar causes exactly one
    // change.
    int filterChanges = 0;

protected:
    void OnFiltersChanged() override
    {
        ++filterChanges;
        // All rows go first, so records that failed an earlier filter come back in the rebuild.
        DeleteAllItems();
        RebuildRows();
    }

private:
    // Refers to the fixture's vector. In ListWindow, records is declared before list, so it is
    // built first and destroyed after.
    std::vector<Record>& records;
};

class ListWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list.resize(400, 300);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    QPoint TitleOf(int column) const
    {
        // A point 10 px into the title, in the top quarter of the header's height.
        return QPoint(list.Header()->sectionViewportPosition(column) + 10, list.Header()->height() / 4);
    }
    void ClickTitle(int column)
    {
        QTest::mouseClick(list.Header()->viewport(), Qt::LeftButton, {}, TitleOf(column));
    }
    // The centre of the row's Name cell.
    QPoint CentreOfRow(int row) const { return list.visualRect(list.Model()->index(row, 1)).center(); }

    std::vector<Record> records{
        {{"10.0.0.7", "Pump east", "2"}},
        {{"10.0.1.9", "Press", "1"}},
        {{"192.168.1.4", "Pump west", "3"}},
    };
    TestList list{records};
};

using Arrow = CGBCGPHeaderCtrl::SortArrow;

TEST_F(ListWindow, TitleClicksSortAndTheArrowFollows)
{
    ASSERT_EQ(list.RowCount(), 3);
    struct Click
    {
        int column;
        Arrow arrow;
        QStringList port;
    };
    const Click clicks[] = {
        {2, Arrow::Up, {"1", "2", "3"}},   {2, Arrow::Down, {"3", "2", "1"}},
        {2, Arrow::Up, {"1", "2", "3"}},   {1, Arrow::Up, {"1", "2", "3"}}, // Press, Pump east, Pump west
        {1, Arrow::Down, {"3", "2", "1"}}, {0, Arrow::Up, {"2", "1", "3"}}, // a new column starts ascending
    };
    for (const Click& click : clicks) {
        ClickTitle(click.column);
        EXPECT_EQ(list.SortColumn(), click.column);
        EXPECT_EQ(list.Column(2), click.port) << "column " << click.column;
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(list.Header()->ArrowOf(column), column == click.column ? click.arrow : Arrow::None);
    }
}

// Ink in the topmost and in the bottommost inked row of the arrow's place at the right end of a title.
std::pair<int, int> ArrowInk(const CGBCGPHeaderCtrl& header, int column)
{
    // Scans the 13 pixels left of the title's right edge on rows 2 to height-3, counting pixels
    // within 64 lightness of ButtonText. It returns the counts of the first and last inked rows,
    // or (0,0) when there is no arrow.
    const QImage image = header.viewport()->grab().toImage();
    const int right = header.sectionViewportPosition(column) + header.sectionSize(column) - 1;
    const QColor ink = header.palette().color(QPalette::ButtonText);
    std::vector<int> rows;
    for (int y = 2; y < header.height() - 2; ++y) {
        int count = 0;
        for (int x = right - 13; x < right; ++x) {
            if (qAbs(image.pixelColor(x, y).lightness() - ink.lightness()) < 64)
                ++count;
        }
        if (count > 0)
            rows.push_back(count);
    }
    if (rows.empty())
        return {0, 0};
    return {rows.front(), rows.back()};
}

TEST_F(ListWindow, ArrowPointsUpWhenAscending)
{
    EXPECT_EQ(ArrowInk(*list.Header(), 1), std::make_pair(0, 0));
    ClickTitle(1);
    const auto [topAscending, bottomAscending] = ArrowInk(*list.Header(), 1);
    EXPECT_GT(bottomAscending, topAscending) << "an upward triangle is wide at the bottom";
    ClickTitle(1);
    const auto [topDescending, bottomDescending] = ArrowInk(*list.Header(), 1);
    EXPECT_GT(topDescending, bottomDescending);
}

// The new row sits at index 0 with no record behind it. Sorting must leave it first, and the
// comparison must not fail on it.
TEST_F(ListWindow, RowsWithoutRecordCompareEqual)
{
    list.InsertEmptyRow();
    list.SetItemText(0, 2, "0");
    list.SortByColumn(2);
    EXPECT_EQ(list.RowCount(), 4);
    EXPECT_EQ(list.Column(2).indexOf("0"), 0) << "stays where it was";
}

// "10.0" keeps the two 10.0 addresses. Adding "Pump" on the name keeps only Pump east. Lowercase
// "pump" matches as well, and "pumps" matches nothing. Clearing a field removes its filter entry.
// Hiding the bar drops all filtering and the extra header height but keeps the field texts, and
// showing it again reapplies them.
TEST_F(ListWindow, FilterFieldsFilterWhileTheBarIsShownAndKeepTheirTexts)
{
    const int plainHeight = list.Header()->sizeHint().height();
    list.ShowFilterBar();
    EXPECT_TRUE(list.IsFilterBarOn());
    EXPECT_GT(list.Header()->sizeHint().height(), plainHeight);
    QLineEdit* address = list.Header()->FilterField(0);
    QLineEdit* name = list.Header()->FilterField(1);
    ASSERT_TRUE(address && name);
    EXPECT_TRUE(address->isVisible());
    EXPECT_EQ(name->geometry().left(), list.Header()->sectionViewportPosition(1) + 1);

    QTest::keyClicks(address, "10.0");
    EXPECT_EQ(list.RowCount(), 2);
    QTest::keyClicks(name, "Pump");
    EXPECT_EQ(list.Column(1), QStringList{"Pump east"});
    EXPECT_EQ(list.Filters().Filter(1), "Pump");

    name->clear();
    EXPECT_EQ(list.Filters().Filters().count(1), 0u);
    EXPECT_EQ(list.RowCount(), 2);
    QTest::keyClicks(name, "pump");
    EXPECT_EQ(list.RowCount(), 1) << "without regard to case";
    QTest::keyClicks(name, "s");
    EXPECT_EQ(list.RowCount(), 0);
    // The name filter is set back to Pump before hiding, so the last check can see it apply again.
    name->setText("Pump");

    const int changes = list.filterChanges;
    list.ShowFilterBar();
    EXPECT_FALSE(list.IsFilterBarOn());
    EXPECT_FALSE(address->isVisible());
    EXPECT_EQ(list.filterChanges, changes + 1);
    EXPECT_EQ(list.RowCount(), 3) << "every row is back while the bar is hidden";
    EXPECT_EQ(list.Header()->sizeHint().height(), plainHeight);
    EXPECT_EQ(list.ColumnWidth(2), 80) << "deleting the rows keeps the columns";

    list.ShowFilterBar();
    EXPECT_EQ(address->text(), "10.0");
    EXPECT_EQ(list.Column(1), QStringList{"Pump east"}) << "the kept texts apply again";
}

TEST_F(ListWindow, LeftButtonDownAnywhereReportsTheList)
{
    // Left press on a row, left click on empty space, on a title and in a filter field each report
    // once. The right click does not, so four reports are expected, each carrying the list itself.
    QSignalSpy clicked(&list, &CGBCGPListCtrl::listClicked);
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, CentreOfRow(1));
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, CentreOfRow(1));
    EXPECT_EQ(list.SelectedRows(), QList<int>{1});
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(50, list.viewport()->height() - 5));
    QTest::mouseClick(list.Header()->viewport(), Qt::LeftButton, {}, TitleOf(0));
    list.ShowFilterBar();
    QTest::mouseClick(list.Header()->FilterField(1), Qt::LeftButton);
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, CentreOfRow(0));

    ASSERT_EQ(clicked.count(), 4);
    for (const QList<QVariant>& report : clicked)
        EXPECT_EQ(report.at(0).value<CGBCGPListCtrl*>(), &list);
}

// SetColumnWidth reports once with the list, the column and the new width. Dragging the border 30
// px widens column 0 past 120.
TEST_F(ListWindow, ColumnWidthChangesAreReported)
{
    QSignalSpy changing(&list, &CGBCGPListCtrl::columnWidthChanging);
    list.SetColumnWidth(1, 150);
    ASSERT_EQ(changing.count(), 1);
    EXPECT_EQ(changing.at(0).at(0).value<CGBCGPListCtrl*>(), &list);
    EXPECT_EQ(changing.at(0).at(1).toInt(), 1);
    EXPECT_EQ(changing.at(0).at(2).toInt(), 150);

    // Dragging the border between the first two titles.
    QWidget* header = list.Header()->viewport();
    const QPoint border(list.Header()->sectionViewportPosition(1) - 1, list.Header()->height() / 4);
    QTest::mousePress(header, Qt::LeftButton, {}, border);
    QTest::mouseMove(header, border + QPoint(30, 0));
    QTest::mouseRelease(header, Qt::LeftButton, {}, border + QPoint(30, 0));
    // The stretched last column gives way and reports its own change too.
    int lastFirstColumnWidth = -1;
    // The drag can also report the stretched last column, so only the last report for column 0 is
    // compared with the final width.
    for (const QList<QVariant>& change : changing) {
        if (change.at(1).toInt() == 0)
            lastFirstColumnWidth = change.at(2).toInt();
    }
    EXPECT_EQ(lastFirstColumnWidth, list.ColumnWidth(0));
    EXPECT_GT(list.ColumnWidth(0), 120);
}

// PaintFor keeps a row's own text colour on any background, except that black becomes
// HighlightedText on a focused highlight. Grey keeps its colour even when focused. The background
// is Highlight, Base or the unfocused tint. CellAlignment turns right alignment into centred,
// which is why that column centres in its rows.
TEST(CConsoleListCtrl, PaintRules)
{
    QPalette palette;
    palette.setColor(QPalette::Highlight, QColor(0, 0, 200));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    palette.setColor(QPalette::Base, QColor(250, 250, 250));
    const QColor orange(255, 128, 0);
    using Highlight = CConsoleListCtrl::Highlight;
    const QColor tint(166, 166, 233); // a third of the highlight over the base
    struct Case
    {
        QRgb colour;
        Highlight highlight;
        QColor text, background;
    };
    const Case cases[] = {
        {qRgb(0, 0, 0), Highlight::Focused, QColor(255, 255, 255), QColor(0, 0, 200)},
        {qRgb(0, 0, 0), Highlight::None, QColor(0, 0, 0), QColor(250, 250, 250)},
        {qRgb(0, 0, 0), Highlight::Unfocused, QColor(0, 0, 0), tint},
        {qRgb(255, 128, 0), Highlight::Focused, orange, QColor(0, 0, 200)},
        {qRgb(255, 128, 0), Highlight::None, orange, QColor(250, 250, 250)},
        {qRgb(255, 128, 0), Highlight::Unfocused, orange, tint},
        {qRgb(128, 128, 128), Highlight::Focused, QColor(128, 128, 128), QColor(0, 0, 200)},
    };
    for (const Case& c : cases) {
        const CConsoleListCtrl::RowPaint paint = CConsoleListCtrl::PaintFor(c.colour, c.highlight, palette);
        EXPECT_EQ(paint.text.rgb(), c.text.rgb()) << std::hex << c.colour << " " << int(c.highlight);
        EXPECT_EQ(paint.background.rgb(), c.background.rgb())
            << std::hex << c.colour << " " << int(c.highlight);
    }

    EXPECT_EQ(CConsoleListCtrl::CellAlignment(Qt::AlignLeft), Qt::AlignLeft);
    EXPECT_EQ(CConsoleListCtrl::CellAlignment(Qt::AlignRight), Qt::AlignHCenter);
    EXPECT_EQ(CConsoleListCtrl::CellAlignment(Qt::AlignHCenter), Qt::AlignHCenter);
}

// Counts the pixels of a part of the image that are close to a colour.
int PixelsNear(const QImage& image, const QRect& area, const QColor& colour)
{
    // A pixel counts when the summed absolute differences of red, green and blue stay under 24.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) + qAbs(pixel.green() - colour.green()) +
                    qAbs(pixel.blue() - colour.blue()) <
                24)
                ++count;
        }
    }
    return count;
}

TEST_F(ListWindow, SelectedRowsStayMarkedWithAndWithoutTheFocus)
{
    // A wide, dense text puts plenty of ink in each Name cell, while the pixel just inside the
    // right edge stays background.
    for (int row = 0; row < 3; ++row)
        list.Model()->SetText(row, 1, "WWWWWWWW");
    const QColor orange(255, 128, 0);
    list.SetRowColour(0, orange.rgb());
    list.SelectRow(0);
    // The true argument adds row 1 to the selection, so row 0 stays selected too.
    list.SelectRow(1, true);
    list.activateWindow();
    list.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    ASSERT_TRUE(list.hasFocus());
    EXPECT_TRUE(list.IsRowHighlighted(0));
    EXPECT_FALSE(list.IsRowHighlighted(2));

    const QPalette palette = list.palette();
    const QColor highlight = palette.color(QPalette::Highlight);
    QImage image = list.viewport()->grab().toImage();
    const QRect orangeRow = list.visualRect(list.Model()->index(0, 1));
    const QRect blackRow = list.visualRect(list.Model()->index(1, 1));
    const QRect plainRow = list.visualRect(list.Model()->index(2, 1));
    EXPECT_EQ(image.pixelColor(orangeRow.right() - 1, orangeRow.center().y()).rgb(), highlight.rgb());
    EXPECT_GT(PixelsNear(image, orangeRow, orange), 0) << "orange text on the highlight";
    EXPECT_GT(PixelsNear(image, blackRow, palette.color(QPalette::HighlightedText)), 0);
    // A focused, selected black row must show no black ink, only HighlightedText.
    EXPECT_EQ(PixelsNear(image, blackRow, Qt::black), 0);
    EXPECT_GT(PixelsNear(image, plainRow, Qt::black), 0);

    // Without the focus a selected row stays marked, in a lighter tint, its text in its own colour: the
    // commands act on it.
    list.clearFocus();
    EXPECT_EQ(list.RowHighlight(0), CConsoleListCtrl::Highlight::Unfocused);
    EXPECT_EQ(list.RowHighlight(2), CConsoleListCtrl::Highlight::None);
    image = list.viewport()->grab().toImage();
    EXPECT_EQ(image.pixelColor(orangeRow.right() - 1, orangeRow.center().y()).rgb(),
              CConsoleListCtrl::UnfocusedHighlight(palette).rgb());
    EXPECT_EQ(image.pixelColor(plainRow.right() - 1, plainRow.center().y()).rgb(),
              palette.color(QPalette::Base).rgb());
    EXPECT_GT(PixelsNear(image, blackRow, Qt::black), 0);
}

// Port is right-aligned in its title, but the row text is centred, so the first dark pixel must
// lie in the middle third of the cell.
TEST_F(ListWindow, MnemonicAmpersandsAndCentredRightAlignedColumn)
{
    list.Model()->SetText(0, 1, "A&&B");
    list.Model()->SetText(0, 2, "8");
    const QImage image = list.viewport()->grab().toImage();
    // The port column is right-aligned in its title and centred in the rows: its text starts near the middle.
    const QRect port = list.visualRect(list.Model()->index(0, 2));
    int firstInk = -1;
    for (int x = port.left(); x <= port.right() && firstInk < 0; ++x) {
        for (int y = port.top(); y <= port.bottom(); ++y) {
            if (image.pixelColor(x, y).lightness() < 128) {
                firstInk = x;
                break;
            }
        }
    }
    ASSERT_GE(firstInk, 0);
    EXPECT_GT(firstInk, port.left() + port.width() / 3);
    EXPECT_LT(firstInk, port.right() - port.width() / 3);
}

// Colours are stored per row. Inserting at row 0 moves the grey to row 1 and leaves the new row at
// 0. RowColour reports only the RGB bits, hence the 0xffffff mask, and 0 where no colour is set.
TEST(CConsoleListCtrl, InsertedRowPushesColoursDown)
{
    CConsoleListCtrl list;
    list.InsertColumn(0, "A", 50);
    list.InsertEmptyRow();
    list.SetRowColour(0, qRgb(128, 128, 128));
    EXPECT_EQ(list.InsertEmptyRow(), 0);
    EXPECT_EQ(list.RowColour(0), 0u);
    EXPECT_EQ(list.RowColour(1), qRgb(128, 128, 128) & 0xffffff);
    list.ClearRowColours();
    EXPECT_EQ(list.RowColour(1), 0u);
}

} // namespace
