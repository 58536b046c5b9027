#include "session/CRunnerStatusModel.h"
#include "TestHelpers.h"

#include "machines/CMachine.h"
#include "machines/CMachineList.h"

#include "TestPrinters.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

class CRunnerStatusModelTest : public ::testing::Test
{
protected:
    CMachine a{Ip(u"198.18.1.2"), true};
    CMachine b{Ip(u"198.18.1.3"), true};
    CMachine c{Ip(u"198.18.1.4"), false};
    CRunnerStatusModel model;
};

TEST_F(CRunnerStatusModelTest, ARowPerQueuedMachineFromTheStart)
{
    model.SetMachines({&a, &b, &c});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), u"Machine"_s);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), u"Status"_s);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), u"198.18.1.3"_s);
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QString());
    EXPECT_EQ(model.LinkedMachine(2), &c);
    EXPECT_EQ(model.Maximum(), 6);
    EXPECT_EQ(model.Position(), 0);
}

TEST_F(CRunnerStatusModelTest, AFailureDetachesItsRowSoTheTextStays)
{
    model.SetMachines({&a, &b});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.SetStatus(&b, u"Connecting"_s);
    model.SetStatus(&b, u"Up"_s);
    EXPECT_EQ(model.Status(1), u"Up"_s);
    model.SetFailureStatus(&b, u"Bad password"_s);
    model.SetStatus(&b, u"Runtime stopped"_s); // no row is linked to b any more
    model.SetFailureStatus(&b, u"Timeout"_s);
    EXPECT_EQ(model.Status(1), u"Bad password"_s);
    EXPECT_EQ(model.LinkedMachine(1), nullptr);
    EXPECT_EQ(changed.count(), 3);
    model.SetStatus(&c, u"Up"_s); // a machine that is not queued
    EXPECT_EQ(model.Status(0), QString());
}

// A saved backup shows its file's name after the status, and its whole path as the tooltip.
TEST_F(CRunnerStatusModelTest, ASavedFileIsNamedInItsRow)
{
    model.SetMachines({&a, &b});
    model.SetStatus(&a, u"Backup Retrieved."_s);
    model.SetOutputPath(&a, u"/srv/backups/press_2026.zlk"_s);
    const QModelIndex cell = model.index(0, CRunnerStatusModel::StatusColumn);
    EXPECT_EQ(model.data(cell).toString(), u"Backup Retrieved. -> press_2026.zlk"_s);
    EXPECT_EQ(model.data(cell, Qt::ToolTipRole).toString(), u"/srv/backups/press_2026.zlk"_s);
    EXPECT_EQ(model.Status(0), u"Backup Retrieved."_s);
    EXPECT_EQ(model.data(model.index(1, CRunnerStatusModel::StatusColumn), Qt::ToolTipRole), QVariant());
}

TEST_F(CRunnerStatusModelTest, ProgressStaysWithinItsRange)
{
    model.SetMachines({&a, &b, &c});
    QSignalSpy progress(&model, &CRunnerStatusModel::progressChanged);
    model.AddProgress(1);
    model.AddProgress(2); // a refused login: 3 for one machine
    EXPECT_EQ(model.Position(), 3);
    model.AddProgress(0);
    model.AddProgress(5);
    EXPECT_EQ(model.Position(), 6);
    model.SetMachines({});
    EXPECT_EQ(model.Maximum(), 0);
    model.CompleteProgress();
    EXPECT_EQ(model.Position(), 0);
    model.SetMachines({&a});
    model.CompleteProgress();
    EXPECT_EQ(model.Position(), 2);
    EXPECT_EQ(progress.last().at(0).toInt(), 2);
    EXPECT_EQ(progress.last().at(1).toInt(), 2);
}

// The counter says what the rows show: each red row is counted once, as failed (its machine was started),
// cancelled or not run, whether the run is still going or over.
TEST_F(CRunnerStatusModelTest, TheCounterCountsWhatTheRowsShow)
{
    CMachine d{Ip(u"198.18.1.5"), true};
    struct Case
    {
        const char* name;
        std::function<void()> steps;
        QString summary;
    } cases[] = {
        {"nothing yet", [] {}, u"0 of 4 done"_s},
        // A row red while its machine is still being served counts as failed at once.
        {"red while still running",
         [&] {
             for (CMachine* m : {&a, &b})
                 model.MarkStarted(m);
             model.MarkEnded(&a);
             model.SetFailureStatus(&a, u"Bad password"_s);
             model.SetFailureStatus(&b, u"Restarted, not back after 180 s"_s);
         },
         u"1 of 4 done, 2 failed"_s},
        {"served, failed and skipped as current",
         [&] {
             for (CMachine* m : {&a, &b}) {
                 model.MarkStarted(m);
                 model.MarkEnded(m);
             }
             model.SetFailureStatus(&b, u"Timeout"_s);
             model.MarkEnded(&c); // left out: it already runs the release
         },
         u"3 of 4 done, 1 failed"_s},
        {"cancelled and never started",
         [&] {
             for (CMachine* m : {&a, &b, &c})
                 model.MarkStarted(m);
             model.MarkEnded(&a);
             model.MarkRunningCancelled();
             model.SetFailureStatus(&b, u"Cancelled"_s);
             model.SetFailureStatus(&c, u"Cancelled"_s);
             model.SetFailureStatus(&d, u"Skipped: cancelled"_s);
         },
         u"1 of 4 done, 2 cancelled, 1 not run"_s},
    };
    for (const Case& k : cases) {
        model.SetMachines({&a, &b, &c, &d});
        k.steps();
        EXPECT_EQ(model.SummaryText(), k.summary) << k.name;
    }
}

// The Machine cell names the device beside the address once it is known.
TEST_F(CRunnerStatusModelTest, TheMachineCellNamesTheDevice)
{
    model.SetMachines({&a, &b});
    b.hostName = u"press-05"_s;
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), u"198.18.1.2"_s);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), u"198.18.1.3  press-05"_s);
    EXPECT_EQ(model.MachineText(1), u"198.18.1.3"_s);
}
