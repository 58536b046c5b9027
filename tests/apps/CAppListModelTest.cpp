/*
 * Tests the application list model. Rows appended in batches are kept in the current sort order,
 * which is by name ignoring case until sort is called. Sorting by the size column compares numbers
 * rather than the size text. Persistent indexes follow their rows through a sort, and corrupt rows
 * cannot be selected.
 */
#include "apps/CAppListModel.h"

#include <QPersistentModelIndex>
#include <gtest/gtest.h>

#include "TestPrinters.h"

namespace {

// Builds a row. A corrupt row is forced to size -1 and gets no size text, so it sorts below every
// real size.
CAppBrowserRow Row(const char16_t* name, qint64 size, bool corrupt = false)
{
    CAppBrowserRow row;
    row.texts[CAppBrowserRow::Application] = QString::fromUtf16(name);
    row.corrupt = corrupt;
    row.size = corrupt ? -1 : size;
    row.texts[CAppBrowserRow::Version] = corrupt ? u"<corrupt>"_qs : u"1.0"_qs;
    if (!corrupt)
        row.texts[CAppBrowserRow::Size] = CAppBrowserRow::FormatSize(size);
    return row;
}

QStringList Names(const CAppListModel& model)
{
    QStringList names;
    for (int i = 0; i < model.rowCount(); ++i)
        names << model.index(i, 0).data().toString();
    return names;
}

} // namespace

TEST(CAppListModel, RowsArriveInOrderAndSortByAnyColumn)
{
    CAppListModel model;
    EXPECT_EQ(model.columnCount(), 6);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), u"Size"_qs);
    model.Append({Row(u"pump", 1258291), Row(u"Boiler", 900 * 1024)});
    model.Append({Row(u"broken", 0, true), Row(u"alpha", 512)});
    // The two batches come out merged in name order, compared without case, so Boiler falls
    // between alpha and broken.
    EXPECT_EQ(Names(model), QStringList({u"alpha"_qs, u"Boiler"_qs, u"broken"_qs, u"pump"_qs}));
    EXPECT_EQ(model.index(0, CAppBrowserRow::Size).data().toString(), u"0.5K"_qs);

    const QPersistentModelIndex pump = model.index(3, 0);
    model.sort(CAppBrowserRow::Size, Qt::AscendingOrder);
    EXPECT_EQ(Names(model), QStringList({u"broken"_qs, u"alpha"_qs, u"Boiler"_qs, u"pump"_qs}))
        << "sizes as numbers: 900.0K before 1.2M; a corrupt row first";
    EXPECT_EQ(pump.row(), 3);
    model.sort(CAppBrowserRow::Application, Qt::DescendingOrder);
    EXPECT_EQ(Names(model), QStringList({u"pump"_qs, u"broken"_qs, u"Boiler"_qs, u"alpha"_qs}));
    EXPECT_EQ(pump.row(), 0) << "a selection follows its row";
    model.Append({Row(u"Carrot", 1)});
    // Under the descending name order, Carrot belongs between pump and broken.
    EXPECT_EQ(model.index(1, 0).data().toString(), u"Carrot"_qs) << "new rows take their place in the order";

    for (int i = 0; i < model.rowCount(); ++i) {
        const bool corrupt = model.Row(i).corrupt;
        EXPECT_EQ(bool(model.flags(model.index(i, 0)) & Qt::ItemIsSelectable), !corrupt) << i;
    }
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}
