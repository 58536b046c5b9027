/*
 * Tests CGBCGPListModel, a row model where each row holds cell texts, a colour and an opaque
 * record pointer, and CGBCGPListFilters, a set of text filters keyed by column. Rows are added at
 * the top with InsertEmptyRow and then filled with SetText, SetRecord and SetRowColour. FindRecord
 * maps a record pointer back to its row and must stay correct after inserts, deletes and sorts.
 * Sorting compares record pointers through a function the caller supplies; here that is Record's
 * int key and CompareKeys. Filters count only while the bar is on, and every filter present must
 * match.
 */
#include "machines/gui/CGBCGPListModel.h"
#include "machines/gui/CGBCGPListFilters.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QRandomGenerator>
#include <vector>

namespace {

// The model stores pointers to these, so a records vector must not grow or go away while a model
// still refers to it.
struct Record
{
    int key;
};

// Gives a negative, zero or positive result by subtracting keys. The keys used here are small, so
// the subtraction cannot overflow.
int CompareKeys(void* a, void* b)
{
    return static_cast<Record*>(a)->key - static_cast<Record*>(b)->key;
}

// A model with one column whose rows show the records given, the first one at the top.
void Fill(CGBCGPListModel& model, std::vector<Record>& records)
{
    // Adds the column only when it is missing, so Fill works on a model that already has it.
    if (model.ColumnCount() == 0)
        model.InsertColumn(0, "Key", Qt::AlignLeft);
    // Each inserted row goes on top, so inserting from last to first leaves records[0] at the top.
    // For {3,1,2}, 2 goes in first, then 1 above it, then 3, giving 3, 1, 2.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const int row = model.InsertEmptyRow();
        model.SetText(row, 0, QString::number(it->key));
        model.SetRecord(row, &*it);
        // The red channel carries the key, so after a sort each row's colour shows which record it
        // came with.
        model.SetRowColour(row, qRgb(it->key, 0, 0));
    }
}

std::vector<int> Keys(const CGBCGPListModel& model)
{
    std::vector<int> keys;
    for (int row = 0; row < model.RowCount(); ++row)
        keys.push_back(static_cast<Record*>(model.Record(row))->key);
    return keys;
}

TEST(CGBCGPListModel, NewRowsGoOnTopAndColoursMoveWithTheirRows)
{
    CGBCGPListModel model;
    model.InsertColumn(0, "A", Qt::AlignLeft);
    model.InsertColumn(1, "B", Qt::AlignRight);
    EXPECT_EQ(model.ColumnAlignment(1), Qt::AlignRight);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "B");

    Record first{1}, second{2};
    model.InsertEmptyRow();
    model.SetRecord(0, &first);
    model.SetText(0, 1, "one");
    model.SetRowColour(0, qRgb(255, 128, 0));
    // The second row is also inserted at index 0, which pushes the first row down to row 1 along
    // with its text and colour.
    EXPECT_EQ(model.InsertEmptyRow(), 0);
    model.SetRecord(0, &second);

    EXPECT_EQ(model.RowCount(), 2);
    EXPECT_EQ(model.Text(0, 1), "");
    EXPECT_EQ(model.Text(1, 1), "one");
    // qRgb sets the alpha byte but RowColour reads back only the colour bits, hence the mask with
    // 0xffffff. A row whose colour was never set reads 0.
    EXPECT_EQ(model.RowColour(0), 0u) << "a new row is black";
    EXPECT_EQ(model.RowColour(1), qRgb(255, 128, 0) & 0xffffff);
    EXPECT_EQ(model.FindRecord(&first), 1);
    EXPECT_EQ(model.FindRecord(&second), 0);
    // The column's right alignment comes back combined with vertical centring.
    EXPECT_EQ(model.data(model.index(1, 1), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);

    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);
    model.SetRowsDraggable(true);
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);

    // Deleting the top row moves the other row up. It keeps its record and colour, and the deleted
    // record is no longer found.
    model.DeleteRow(0);
    EXPECT_EQ(model.FindRecord(&second), -1);
    EXPECT_EQ(model.FindRecord(&first), 0);
    EXPECT_EQ(model.RowColour(0), qRgb(255, 128, 0) & 0xffffff);

    model.ClearRowColours();
    EXPECT_EQ(model.RowColour(0), 0u);
    model.DeleteAllRows();
    EXPECT_EQ(model.FindRecord(&first), -1);
    EXPECT_EQ(model.RowCount(), 0);
}

// A fixed seed makes the random run of 4000 steps the same every time.
TEST(CGBCGPListModel, FindsEveryRowAfterInsertsAndDeletesInAnyOrder)
{
    // Checked against a plain list of the same rows.
    std::vector<Record> records(3000);
    for (int i = 0; i < int(records.size()); ++i)
        records[size_t(i)].key = i;
    CGBCGPListModel model;
    model.InsertColumn(0, "Key", Qt::AlignLeft);
    std::vector<Record*> expected; // top first
    QRandomGenerator random(7);
    size_t next = 0;
    for (int step = 0; step < 4000; ++step) {
        // Inserts two times in three while unused records remain. It deletes instead when no
        // records are left to insert, or on the remaining draw.
        if (next < records.size() && (expected.empty() || random.bounded(3) != 0)) {
            model.SetRecord(model.InsertEmptyRow(), &records[next]);
            expected.insert(expected.begin(), &records[next++]);
        } else {
            QList<int> doomed;
            // Picks one to four row numbers, which may repeat.
            for (int n = random.bounded(1, 5); n > 0; --n)
                doomed.append(random.bounded(int(expected.size())));
            doomed.append(doomed.front()); // a duplicate
            // DeleteRows must ignore a repeated row and a row that does not exist.
            doomed.append(-1);             // and an index that does not exist
            model.DeleteRows(doomed);
            // The expected list repeats the deletes from the bottom up with duplicates removed, so
            // an earlier erase does not shift a later index. For {5,2,5,-1}, row 5 is erased, then
            // row 2, and -1 is skipped.
            std::sort(doomed.begin(), doomed.end(), std::greater<>());
            doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
            for (int row : doomed) {
                if (row >= 0)
                    expected.erase(expected.begin() + row);
            }
        }
    }
    ASSERT_EQ(model.RowCount(), int(expected.size()));
    for (int row = 0; row < model.RowCount(); ++row) {
        ASSERT_EQ(model.Record(row), expected[size_t(row)]) << row;
        ASSERT_EQ(model.FindRecord(expected[size_t(row)]), row) << row;
    }
    // Every record that was inserted and later deleted must no longer be found.
    for (size_t i = 0; i < next; ++i) {
        if (std::find(expected.begin(), expected.end(), &records[i]) == expected.end()) {
            ASSERT_EQ(model.FindRecord(&records[i]), -1) << i;
        }
    }
}

TEST(CGBCGPListModel, ClicksSortAscendingDescendingAscendingAndAnotherColumnAscending)
{
    std::vector<Record> records{{3}, {1}, {2}};
    CGBCGPListModel model;
    Fill(model, records);
    model.InsertColumn(1, "Other", Qt::AlignLeft);
    EXPECT_EQ(model.SortColumn(), -1);

    struct Click
    {
        int column;
        bool ascending;
        std::vector<int> keys;
    };
    // The compare function sees only records, so column 1 sorts by the same key as column 0. The
    // cases check the direction rule: clicking the sorted column again reverses it, and clicking a
    // new column starts ascending.
    const Click clicks[] = {
        {0, true, {1, 2, 3}},  {0, false, {3, 2, 1}}, {0, true, {1, 2, 3}},
        {0, false, {3, 2, 1}}, {1, true, {1, 2, 3}}, // whatever the previous direction
        {1, false, {3, 2, 1}}, {0, true, {1, 2, 3}},
    };
    for (const Click& click : clicks) {
        // SortByColumn decides the direction from the current sort column and direction, then
        // sorts with the compare function.
        model.SortByColumn(click.column, CompareKeys);
        EXPECT_EQ(model.SortColumn(), click.column);
        EXPECT_EQ(model.IsSortAscending(), click.ascending);
        EXPECT_EQ(Keys(model), click.keys);
        // Colours and the record index travel with the rows.
        for (int row = 0; row < model.RowCount(); ++row) {
            // Each row's red channel must still equal the key it shows, which proves the colours
            // moved with their rows.
            EXPECT_EQ(model.RowColour(row), qRgb(click.keys[size_t(row)], 0, 0) & 0xffffff);
            EXPECT_EQ(model.FindRecord(model.Record(row)), row);
            EXPECT_EQ(model.Text(row, 0), QString::number(click.keys[size_t(row)]));
        }
    }
}

TEST(CGBCGPListModel, SortKeepsEqualRowsInOrderAndTheSelectionOnItsRows)
{
    std::vector<Record> records{{2}, {1}, {2}, {1}};
    CGBCGPListModel model;
    Fill(model, records);
    QItemSelectionModel selection(&model);
    selection.select(model.index(2, 0), QItemSelectionModel::Select); // the second {2}

    // An ascending sort keeps equal keys in their earlier order: records[1] and records[3], then
    // records[0] and records[2]. The selected row, records[2], moves from row 2 to row 3 and stays
    // the only selected row.
    model.Sort(0, true, CompareKeys);
    EXPECT_EQ(model.Record(0), &records[1]);
    EXPECT_EQ(model.Record(1), &records[3]);
    EXPECT_EQ(model.Record(2), &records[0]);
    EXPECT_EQ(model.Record(3), &records[2]);
    EXPECT_TRUE(selection.isSelected(model.index(3, 0)));
    EXPECT_EQ(selection.selectedIndexes().size(), 1);

    // A descending sort also keeps equal keys in their earlier order, so records[0] comes before
    // records[2]. The selection follows records[2] to row 1.
    model.Sort(0, false, CompareKeys);
    EXPECT_EQ(model.Record(0), &records[0]);
    EXPECT_EQ(model.Record(1), &records[2]);
    EXPECT_TRUE(selection.isSelected(model.index(1, 0)));
}

TEST(CGBCGPListFilters, AllFiltersMustMatchAndOnlyWhileTheBarIsOn)
{
    const QStringList cells{"10.0.0.5", "Pump station", "x"};
    // cells.value gives an empty string for any column past the end, as column 7 is here.
    const auto cell = [&cells](int column) { return cells.value(column); };

    CGBCGPListFilters filters;
    filters.SetFilter(0, "10.0");
    filters.SetFilter(1, "Pump");
    // Filters set while the bar is off are stored but have no effect.
    EXPECT_FALSE(filters.IsFilteredOut(cell)) << "the bar is off";

    filters.SetBarOn(true);
    EXPECT_FALSE(filters.IsFilteredOut(cell));
    filters.SetFilter(1, "pUMP");
    EXPECT_FALSE(filters.IsFilteredOut(cell)) << "without regard to case";
    filters.SetFilter(1, "pumps");
    EXPECT_TRUE(filters.IsFilteredOut(cell));
    filters.SetFilter(1, "");
    // An empty filter removes the column's entry instead of storing empty text.
    EXPECT_EQ(filters.Filters().count(1), 0u) << "an empty field removes the column's filter";
    EXPECT_FALSE(filters.IsFilteredOut(cell));
    filters.SetFilter(7, "anything");
    // Column 7 yields empty text, which cannot match "anything", so the row is filtered out.
    EXPECT_TRUE(filters.IsFilteredOut(cell)) << "a column without text matches no filter";

    filters.SetBarOn(false);
    EXPECT_FALSE(filters.IsFilteredOut(cell));
    filters.SetBarOn(true);
    // Turning the bar back on brings back the column 7 filter kept while the bar was off.
    EXPECT_TRUE(filters.IsFilteredOut(cell)) << "texts kept while the bar was hidden";

    // A 300-character filter is stored cut to 255 characters.
    filters.SetFilter(2, QString(300, u'x'));
    EXPECT_EQ(filters.Filter(2).size(), 255);
}

} // namespace
