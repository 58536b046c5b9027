// End to end: the real main window in a "desk" namespace polls, restarts, reconfigures and identifies tovisim
// machines in a "plant" namespace through its own dialogs and runner window. The outer test starts tovisim
// and runs this program again inside the desk namespace, where the inner test drives the window.

#include "DeskNamespace.h"
#include "app/CLogWindow.h"
#include "app/CtoviconfDlg.h"
#include "machines/gui/CMachinesListCtrl.h"
#include "platform/CScriptedPrompt.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SimulatedPlant.h"
#include "TestPrinters.h"

namespace {

constexpr int kFleet = 3;

} // namespace

// Runs only inside the desk namespace, started by the test below.
TEST(MainWindowSessionsInDesk, CommandsFromTheContextMenu)
{
    const QString work = DeskTestFolder();
    if (work.isEmpty())
        GTEST_SKIP() << "runs inside the desk namespace of MainWindowSessionsOnAPrivateNetwork";

    CScriptedPrompt prompt;
    CtoviconfDlg::Environment env = DeskWindowEnvironment(work, &prompt);
    env.reconfigureAskMs = 200;
    env.reconfigureAnswerMs = 800;
    CtoviconfDlg window(env);
    ASSERT_TRUE(StartDeskWindow(window));
    CMachinesListCtrl* local = window.LocalList();
    ASSERT_TRUE(WaitUntil([&] { return local->RowCount() == kFleet; }, 10000)) << local->RowCount();

    // Poll every machine: each row of the runner ends "Up" and each list row shows the machine again.
    OperatorAtTheDesk desk;
    QList<CMachine*> records;
    for (int row = 0; row < local->RowCount(); ++row) {
        CMachine* record = local->RecordAt<CMachine>(row);
        record->hostName = u"stale"_qs;
        local->UpdateRecordRow(record);
        records << record;
    }
    window.SetCurrentListForTest(local);
    window.RunCommand(MenuCommand::SelectAll);
    window.RunCommand(MenuCommand::PollForDetails);
    EXPECT_EQ(desk.runnersClosed, 1);
    desk.lastRows.sort(); // the runner keeps the list's row order, newest machines first
    EXPECT_EQ(desk.lastRows, (QStringList{u"198.18.1.1 Up"_qs, u"198.18.1.2 Up"_qs, u"198.18.1.3 Up"_qs}))
        << desk.lastRows.join(u'|').toStdString();
    for (CMachine* record : records) {
        EXPECT_TRUE(record->hostName.startsWith(u"TOVI-")) << record->hostName.toStdString();
        EXPECT_EQ(local->ItemText(local->FindItem(record), 1), record->hostName);
    }

    // Restart the second machine with its admin password, then with a wrong one.
    local->SelectRow(local->FindItem(records[1]));
    desk.password = u"s3cret"_qs;
    window.RunCommand(MenuCommand::Restart);
    EXPECT_EQ(desk.lastRows, QStringList{u"198.18.1.2 Ok. Back."_qs});
    desk.password = u"guess"_qs;
    window.RunCommand(MenuCommand::Restart);
    EXPECT_EQ(desk.lastRows, QStringList{u"198.18.1.2 Bad password"_qs});
    EXPECT_EQ(desk.runnersClosed, 3);

    // Configure by broadcast: the machine answers the next query with its new comment.
    desk.password = u"s3cret"_qs;
    desk.comment = u"moved to line 2"_qs;
    window.RunCommand(MenuCommand::Configure);
    EXPECT_EQ(desk.runnersClosed, 3); // seen by discovery: no session
    const CIpAddress second = records[1]->address;
    EXPECT_TRUE(WaitUntil(
        [&] {
            window.RunCommand(MenuCommand::RefreshLocal);
            RunEventsFor(300);
            const CMachine* answered = local->Machines().Find(second);
            return answered && answered->comment == u"moved to line 2";
        },
        5000));
    // The window asked again by itself and says the machine took the settings.
    EXPECT_TRUE(
        WaitUntil([&] { return window.LogWindow()->Text().contains(u"shows the new settings."_qs); }, 5000))
        << window.LogWindow()->Text().toStdString();

    // Strobe Ident Lights by broadcast: the machine announces itself and its row blinks.
    const CMachine* target = local->Machines().Find(second);
    ASSERT_TRUE(target);
    local->SelectRow(local->FindItem(const_cast<CMachine*>(target)));
    window.RunCommand(MenuCommand::StrobeIdentLights);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const CMachine* record = local->Machines().Find(second);
            return record && record->identCountdown > 0;
        },
        5000));
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join(u'|').toStdString();

    // A wrong admin password: the machine refuses the broadcast, and the operator is told so.
    desk.password = u"guess"_qs;
    desk.comment = u"moved to line 3"_qs;
    window.RunCommand(MenuCommand::Configure);
    EXPECT_TRUE(WaitUntil([&] { return !prompt.messages.isEmpty(); }, 5000));
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(
        prompt.messages[0].endsWith(u"does not show the new settings: not confirmed: check the password."_qs))
        << prompt.messages[0].toStdString();
}

TEST(MainWindowSessionsOnAPrivateNetwork, RunsTheCommandsAgainstTheSimulatedFleet)
{
    PrivateNetwork network;
    QString reason;
    if (!network.Create(reason))
        GTEST_SKIP() << reason.toStdString();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    PrepareDeskFolder(work.path());
    WriteAll(work.filePath(u"password"_qs), "s3cret\n");

    SimulatedPlant plant(network);
    ASSERT_TRUE(plant.Start({"--count", QString::number(kFleet), "--first-address", "198.18.1.1",
                             "--password-file", work.filePath(u"password"_qs)},
                            reason, 60))
        << reason.toStdString();

    const DeskRun desk =
        RunInDesk(network, work.path(), u"MainWindowSessionsInDesk.CommandsFromTheContextMenu"_qs);
    EXPECT_TRUE(desk.Passed()) << desk.output.toStdString();
}
