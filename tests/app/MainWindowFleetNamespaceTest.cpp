// End to end: the real main window in a "desk" namespace updates the firmware of twenty tovisim machines in
// a "plant" namespace, eight at once, through the runner window: each machine is proved back on the new
// release, one that never comes back and one that refuses the upload fail their rows. A damaged release is
// then stopped by "Stop after 2 failures", and a run with "Skip machines that already run" leaves the
// updated machines alone. The machines answer with a delay, as over a network, and come back one second
// after a restart.

#include "DeskNamespace.h"
#include "app/CtoviconfDlg.h"
#include "machines/gui/CMachinesListCtrl.h"
#include "platform/CScriptedPrompt.h"
#include "session/gui/CRunnerWindowLauncher.h"

#include <QCheckBox>
#include <QMenuBar>
#include <QSet>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SimulatedPlant.h"
#include "TestArchives.h"
#include "TestPrinters.h"
#include "session/gui/Screenshot.h"

namespace {

constexpr int kFleet = 20;
constexpr int kParallel = 8;
constexpr int kStaysDown = 7; // 198.18.1.7 never comes back from its restart
constexpr int kRefuses = 12;  // 198.18.1.12 refuses every upload (error code 2)
constexpr int kWaitSeconds = 6; // each question after the restart waits at least 2 s
constexpr int kLatencyMs = 10;

// The rows' texts keyed by the machine's number, from OperatorAtTheDesk's "<address> <status>" rows.
QMap<int, QString> ByMachine(const QStringList& rows)
{
    QMap<int, QString> statuses;
    for (const QString& row : rows) {
        const qsizetype space = row.indexOf(u' ');
        statuses.insert(row.left(space).section(u'.', 3).toInt(), row.mid(space + 1));
    }
    return statuses;
}

std::string Describe(const QMap<int, QString>& statuses)
{
    QStringList lines;
    for (auto it = statuses.begin(); it != statuses.end(); ++it)
        lines << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    return lines.join(u" | ").toStdString();
}

QAction* ProgramMenuAction(CtoviconfDlg& window, const QString& text)
{
    for (QAction* menu : window.menuBar()->actions()) {
        if (!menu->menu() || menu->text() != u"&Program")
            continue;
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

// A release archive for a full controller whose inside is another kind's: every machine refuses it once
// it has arrived.
QByteArray Release(const QByteArray& folder, int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 13 + i / 4001);
    return Tar(folder + "/rootfs.img", image);
}

} // namespace

// Runs only inside the desk namespace, started by the test below.
TEST(MainWindowFleetInDesk, FirmwareToTwentyMachinesEightAtOnce)
{
    const QString work = DeskTestFolder();
    if (work.isEmpty())
        GTEST_SKIP() << "runs inside the desk namespace of MainWindowFleetOnAPrivateNetwork";

    CScriptedPrompt prompt;
    ChoosingPrompt files;
    CRunnerWindowLauncher launcher;
    launcher.SetTimeouts({.reply = 5000, .connect = 3000, .checkPeriod = 100});
    launcher.SetRestartProof({.waitMs = kWaitSeconds * 1000});
    CtoviconfDlg::Environment env = DeskWindowEnvironment(work, &prompt);
    env.sessionPrompt = &files;
    env.launcher = &launcher;
    CtoviconfDlg window(env);
    ASSERT_TRUE(StartDeskWindow(window));
    CMachinesListCtrl* local = window.LocalList();
    ASSERT_TRUE(WaitUntil([&] { return local->RowCount() == kFleet; }, 10000)) << local->RowCount();
    window.SetCurrentListForTest(local);
    OperatorAtTheDesk desk;
    desk.password = u"s3cret"_qs;

    // The kept setting reached the runner; the Program menu changes it and keeps the new one.
    EXPECT_EQ(launcher.ParallelSessions(), 3);
    QAction* parallel = ProgramMenuAction(window, u"Parallel sessions..."_qs);
    ASSERT_TRUE(parallel);
    desk.number = kParallel;
    parallel->trigger();
    EXPECT_EQ(launcher.ParallelSessions(), kParallel);
    EXPECT_EQ(window.Settings().Value(u"parallelsessions"), QString::number(kParallel));

    // Update Firmware on all twenty. The picture is taken half way, with rows in every state.
    const QString releases = QDir(work).filePath(u"releases"_qs);
    QDir().mkpath(releases);
    const QString good = QDir(releases).filePath(u"CPU_5v3r1-R.tar"_qs);
    WriteAll(good, Release("CPU_5v3r1-R", 60000));
    bool pictured = false;
    launcher.SetWindowObserver([&](CDlgSocketTovi& runner) {
        runner.resize(560, 420);
        // From the event loop, as the operator sees it: a machine's row ends an instant before it counts.
        auto* camera = new QTimer(&runner);
        QObject::connect(camera, &QTimer::timeout, &runner, [&runner, &pictured] {
            if (!pictured && runner.Fleet().MachinesDone() >= 11)
                pictured = SaveScreenshot(runner, u"runner-parallel-run.png"_qs);
        });
        camera->start(20);
    });
    files.nextFile = good;
    window.RunCommand(MenuCommand::SelectAll);
    window.RunCommand(MenuCommand::UpdateFirmware);
    ASSERT_EQ(desk.runnersClosed, 1);
    EXPECT_TRUE(pictured);
    QMap<int, QString> rows = ByMachine(desk.lastRows);
    ASSERT_EQ(rows.size(), kFleet) << Describe(rows);
    for (int n = 1; n <= kFleet; ++n) {
        const QString expected = n == kStaysDown ? u"Restarted, not back after 6 s"_qs
                                 : n == kRefuses ? u"Invalid application type (runcode mismatch)"_qs
                                                 : u"Ok. Running 5v3r1-R."_qs;
        EXPECT_EQ(rows[n], expected) << n;
    }
    EXPECT_EQ(desk.lastSummary, u"20 of 20 done, 2 failed"_qs);

    // A damaged release with "Stop after 2 failures": the eight under way and the one started after the
    // first failure fail, the eleven not started are skipped.
    const QString damaged = QDir(releases).filePath(u"CPU_5v3r2-R.tar"_qs);
    WriteAll(damaged, Release("RPI_5v3r2-R", 30000));
    launcher.SetWindowObserver([&](CDlgSocketTovi& runner) {
        ASSERT_TRUE(runner.StopAfterBox());
        EXPECT_FALSE(runner.StopAfterBox()->isChecked());
        runner.StopAfterBox()->setChecked(true);
        runner.FailureLimitBox()->setValue(2);
        ASSERT_TRUE(runner.SkipCurrentBox());
        EXPECT_EQ(runner.SkipCurrentBox()->text(), u"Skip machines that already run 5v3r2-R"_qs);
        runner.resize(560, 420);
    });
    desk.beforeClosing = [](CDlgSocketTovi& runner) {
        EXPECT_TRUE(SaveScreenshot(runner, u"runner-stopped-rollout.png"_qs));
    };
    files.nextFile = damaged;
    window.RunCommand(MenuCommand::SelectAll);
    window.RunCommand(MenuCommand::UpdateFirmware);
    ASSERT_EQ(desk.runnersClosed, 2);
    desk.beforeClosing = nullptr;
    rows = ByMachine(desk.lastRows);
    ASSERT_EQ(rows.size(), kFleet) << Describe(rows);
    int skipped = 0;
    for (int n = 1; n <= kFleet; ++n) {
        if (rows[n] == u"Skipped: rollout stopped after 2 failures") {
            ++skipped;
            continue;
        }
        if (n == kStaysDown)
            EXPECT_FALSE(rows[n].startsWith(u"Ok")) << rows[n].toStdString();
        else if (n == kRefuses)
            EXPECT_EQ(rows[n], u"Invalid application type (runcode mismatch)");
        else
            EXPECT_EQ(rows[n], u"Incompatible target (FRAM mismatch)") << n;
    }
    EXPECT_EQ(skipped, kFleet - kParallel - 1) << Describe(rows);
    EXPECT_EQ(desk.lastSummary, u"9 of 20 done, 9 failed, 11 not run"_qs);

    // The good release again with "Skip machines that already run 5v3r1-R": only the machine that stayed
    // down and the one that refuses uploads are tried. The failure limit is the one chosen last time.
    launcher.SetWindowObserver([&](CDlgSocketTovi& runner) {
        ASSERT_TRUE(runner.StopAfterBox());
        EXPECT_TRUE(runner.StopAfterBox()->isChecked());
        EXPECT_EQ(runner.FailureLimitBox()->value(), 2);
        ASSERT_TRUE(runner.SkipCurrentBox());
        runner.SkipCurrentBox()->setChecked(true);
    });
    files.nextFile = good;
    window.RunCommand(MenuCommand::SelectAll);
    window.RunCommand(MenuCommand::UpdateFirmware);
    ASSERT_EQ(desk.runnersClosed, 3);
    rows = ByMachine(desk.lastRows);
    ASSERT_EQ(rows.size(), kFleet) << Describe(rows);
    for (int n = 1; n <= kFleet; ++n) {
        if (n == kStaysDown)
            EXPECT_FALSE(rows[n].startsWith(u"Ok") || rows[n].startsWith(u"Already"))
                << rows[n].toStdString();
        else if (n == kRefuses)
            EXPECT_EQ(rows[n], u"Invalid application type (runcode mismatch)");
        else
            EXPECT_EQ(rows[n], u"Already runs 5v3r1-R: skipped") << n;
    }
    EXPECT_EQ(desk.lastSummary, u"20 of 20 done, 2 failed"_qs);
    EXPECT_TRUE(files.messages.isEmpty()) << files.messages.join(u'|').toStdString();
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join(u'|').toStdString();
}

TEST(MainWindowFleetOnAPrivateNetwork, UpdatesTwentyMachinesEightAtOnceAndStopsABadRollout)
{
    PrivateNetwork network;
    QString reason;
    if (!network.Create(reason))
        GTEST_SKIP() << reason.toStdString();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    PrepareDeskFolder(work.path());
    WriteAll(work.filePath(u"settings/settings.xml"_qs),
             "<VZELKOR>\r\n <parallelsessions>3</parallelsessions>\r\n</VZELKOR>");
    WriteAll(work.filePath(u"password"_qs), "s3cret\n");
    QByteArray fleet = "<FLEET>";
    for (int n = 1; n <= kFleet; ++n) {
        const QString faults = n == kStaysDown ? u"<SESSIONFAULT>staydown</SESSIONFAULT>"_qs
                               : n == kRefuses ? u"<UPLOADERROR>2</UPLOADERROR>"_qs
                                               : QString();
        fleet += QStringLiteral("<MACHINE><HOSTNAME>TOVI-%1</HOSTNAME><IF1><IP>198.18.1.%1</IP>"
                                "<NETMASK>255.255.0.0</NETMASK></IF1><VERSION>5v2r14-R</VERSION>"
                                "<MAC>00:50:C2:00:02:%2</MAC>%3</MACHINE>")
                     .arg(n)
                     .arg(n, 2, 10, QLatin1Char('0'))
                     .arg(faults)
                     .toUtf8();
    }
    WriteAll(work.filePath(u"fleet.xml"_qs), fleet + "</FLEET>");

    SimulatedPlant plant(network);
    ASSERT_TRUE(plant.Start({"--fleet", work.filePath(u"fleet.xml"_qs), "--password-file",
                             work.filePath(u"password"_qs), "--restart-seconds", "1", "--latency",
                             QString::number(kLatencyMs)},
                            reason, 120))
        << reason.toStdString();

    const DeskRun desk = RunInDesk(network, work.path(),
                                   u"MainWindowFleetInDesk.FirmwareToTwentyMachinesEightAtOnce"_qs, 90000);
    EXPECT_TRUE(desk.Passed()) << desk.output.toStdString();

    // Every machine but the refusing one got the good release and restarted into it, the one that stays
    // down included; none restarted into the damaged one.
    plant.Stop();
    const QString log = plant.Log();
    EXPECT_EQ(log.count(u"firmware 5v3r1-R, was 5v2r14-R"), kFleet - 1) << log.toStdString();
    EXPECT_EQ(log.count(u"not coming back (fault)"), 1);
    EXPECT_FALSE(log.contains(u"firmware 5v3r2-R"));

    // Uploads under way at once, from each connection's accepted begin to its end: more than one, never
    // more than the eight places.
    QSet<QString> open;
    qsizetype most = 0;
    for (const QString& line : log.split(u'\n')) {
        const QString connection = line.section(u':', 0, 0);
        if (line.contains(u": begin upload UPDATE: accepted"))
            open.insert(connection);
        else if (line.contains(u": upload UPDATE complete") || line.contains(u": upload refused"))
            open.remove(connection);
        most = qMax(most, open.size());
    }
    EXPECT_GE(most, 2);
    EXPECT_LE(most, kParallel);
}
