// End to end: the real main window in a "desk" namespace polls, restarts, reconfigures and identifies tovisim
// machines in a "plant" namespace through its own dialogs and runner window. The outer test starts tovisim
// and runs this program again inside the desk namespace, where the inner test drives the window.

#include "TestHelpers.h"
#include "app/CtoviconfDlg.h"
#include "machines/gui/CMachinesListCtrl.h"
#include "platform/CScriptedPrompt.h"
#include "session/CRunnerStatusModel.h"
#include "session/gui/CDlgConfigureMachine.h"
#include "session/gui/CDlgSocketTovi.h"
#include "session/gui/CDlgTextEntry.h"
#include "ui/CGBCGPEdit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "DeskWindowTest.h"
#include "PrivateNetwork.h"
#include "TestPrinters.h"

namespace {

constexpr int kFleet = 3;

// Answers the dialogs the way the operator would: the admin password into Remote System, and "OK" on
// the runner once it has served every machine, noting the rows it ended with.
class OperatorAtTheDesk
{
public:
    OperatorAtTheDesk()
    {
        QObject::connect(&hand, &QTimer::timeout, [this] { Act(); });
        hand.start(50);
    }

    QString password;
    QString comment; // typed into Configure Machine
    QStringList lastRows;
    int runnersClosed = 0;

private:
    void Act()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* configure = qobject_cast<CDlgConfigureMachine*>(modal)) {
            configure->CommentField()->SetText(comment);
            configure->PasswordField()->SetText(password);
            configure->OkButton()->click();
        } else if (auto* entry = qobject_cast<CDlgTextEntry*>(modal)) {
            entry->PasswordField()->SetText(password);
            entry->OkButton()->click();
        } else if (auto* runner = qobject_cast<CDlgSocketTovi*>(modal)) {
            if (runner->Button()->text() != u"OK")
                return;
            lastRows.clear();
            for (int row = 0; row < runner->Rows().rowCount(); ++row)
                lastRows << runner->Rows().MachineText(row) + u' ' + runner->Rows().Status(row);
            ++runnersClosed;
            runner->Button()->click();
        }
    }

    QTimer hand;
};

} // namespace

// Runs only inside the desk namespace, started by the test below.
TEST(MainWindowSessionsInDesk, CommandsFromTheContextMenu)
{
    const QString work = DeskWindowTest::WorkFolder();
    if (work.isEmpty())
        GTEST_SKIP() << "runs inside the desk namespace of MainWindowSessionsOnAPrivateNetwork";

    CScriptedPrompt prompt;
    CtoviconfDlg window(DeskWindowTest::Environment(work, &prompt));
    ASSERT_TRUE(DeskWindowTest::Start(window));
    CMachinesListCtrl* local = window.LocalList();
    ASSERT_TRUE(DeskWindowTest::WaitForRows(local, kFleet));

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
    EXPECT_EQ(desk.lastRows, QStringList{u"198.18.1.2 Ok."_qs});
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
    auto waitFor = [](auto condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return condition();
    };
    EXPECT_TRUE(waitFor([&] {
        window.RunCommand(MenuCommand::RefreshLocal);
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const CMachine* answered = local->Machines().Find(second);
        return answered && answered->comment == u"moved to line 2";
    }));

    // Strobe Ident Lights by broadcast: the machine announces itself and its row blinks.
    const CMachine* target = local->Machines().Find(second);
    ASSERT_TRUE(target);
    local->SelectRow(local->FindItem(const_cast<CMachine*>(target)));
    window.RunCommand(MenuCommand::StrobeIdentLights);
    EXPECT_TRUE(waitFor([&] {
        const CMachine* record = local->Machines().Find(second);
        return record && record->identCountdown > 0;
    }));
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join(u'|').toStdString();
}

TEST(MainWindowSessionsOnAPrivateNetwork, RunsTheCommandsAgainstTheSimulatedFleet)
{
    PrivateNetwork network;
    QString reason;
    if (!network.Create(reason))
        GTEST_SKIP() << reason.toStdString();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    DeskWindowTest::PrepareWorkFolder(work.path());
    WriteAll(work.filePath(u"password"_qs), "s3cret\n");

    QProcess sim;
    sim.start(network.ip,
              network.In(network.plant, QStringLiteral(TOVISIM_PATH),
                         {"--count", QString::number(kFleet), "--first-address", "198.18.1.1",
                          "--password-file", work.filePath(u"password"_qs), "--quit-after", "60"}));
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();

    QString output;
    EXPECT_TRUE(DeskWindowTest::RunInDesk(network, work.path(),
                                          u"MainWindowSessionsInDesk.CommandsFromTheContextMenu"_qs, output))
        << output.toStdString();

    sim.kill();
    sim.waitForFinished();
}
