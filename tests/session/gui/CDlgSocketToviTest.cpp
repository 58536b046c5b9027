// The runner window offscreen, running the real session against a scripted device on loopback.

#include "session/gui/CDlgSocketTovi.h"
#include "TestHelpers.h"

#include "machines/CMachine.h"
#include "session/CFirmwareJob.h"
#include "session/CSocketTovi.h"
#include "session/gui/CDlgRunSummary.h"
#include "session/gui/CRunnerWindowLauncher.h"

#include "FakeDevice.h"
#include "Screenshot.h"
#include "TestPrinters.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

template <typename Condition> bool WaitFor(Condition condition, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

class CDlgSocketToviTest : public ::testing::Test
{
protected:
    CDlgSocketToviTest()
    {
        for (const char16_t* address : {u"127.0.0.1", u"127.0.0.2", u"127.0.0.3"})
            machines.push_back(std::make_unique<CMachine>(Ip(address), true));
    }

    CMachineList Queue() const
    {
        CMachineList list;
        for (const auto& machine : machines)
            list << machine.get();
        return list;
    }

    CDlgSocketTovi::Options Options(int jobs = 8) const
    {
        CDlgSocketTovi::Options options;
        options.parallelSessions = jobs;
        options.port = device.Port();
        options.timeouts = {2000, 2000, 50};
        options.proveRestarts = false;
        options.proof = {1000, 50, 50, 200};
        return options;
    }

    static CSessionLauncher::Configure Restart()
    {
        return [](CSocketTovi& session) {
            session.SetOperation(SessionOperation::Restart);
            session.SetRestartParameter(4);
        };
    }

    static CSessionLauncher::Configure Firmware(const QString& path)
    {
        return [path](CSocketTovi& session) {
            session.SetOperation(SessionOperation::Firmware);
            session.SetSourcePath(path);
            session.SetJob(std::make_unique<CFirmwareJob>(path));
        };
    }

    // A runner for the machines, opened and started; by default it restarts them.
    std::unique_ptr<CDlgSocketTovi> Open(const CMachineList& queue, const CDlgSocketTovi::Options& options,
                                         CSessionLauncher::Configure configure = Restart())
    {
        auto window = std::make_unique<CDlgSocketTovi>(queue, u"pw"_s, std::move(configure), options);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }
    std::unique_ptr<CDlgSocketTovi> Open(const CMachineList& queue) { return Open(queue, Options()); }

    QStringList Statuses(const CDlgSocketTovi& window) const
    {
        QStringList statuses;
        for (int row = 0; row < window.Rows().rowCount(); ++row)
            statuses << window.Rows().Status(row);
        return statuses;
    }

    static bool Ended(const CDlgSocketTovi& window) { return window.Button()->text() == u"OK"_s; }

    // Closes the window once the run is over, as the operator's "OK" does.
    static void ClickOkWhenDone(CDlgSocketTovi& window)
    {
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window] {
            if (Ended(window))
                window.Button()->click();
        });
        poll->start(20);
    }

    FakeDevice device;
    std::vector<std::unique_ptr<CMachine>> machines;
};

} // namespace

TEST_F(CDlgSocketToviTest, ThreeMachinesEndAtSixWithOk)
{
    auto window = Open(Queue());
    EXPECT_EQ(window->windowTitle(), u"Synchronising..."_s);
    // Every queued machine has its row from the start, linked to its record.
    const QHeaderView* header = window->StatusList()->header();
    EXPECT_EQ(window->StatusList()->model()->headerData(0, Qt::Horizontal).toString(), u"Machine"_s);
    EXPECT_EQ(window->StatusList()->model()->headerData(1, Qt::Horizontal).toString(), u"Status"_s);
    EXPECT_EQ(header->sectionSize(0), CDlgSocketTovi::kMachineColumnWidth);
    EXPECT_GE(header->sectionSize(1), 350) << "the status column fills the rest of the list";
    ASSERT_EQ(window->Rows().rowCount(), 3);
    EXPECT_EQ(window->Rows().MachineText(2), u"127.0.0.3"_s);
    EXPECT_EQ(window->Rows().LinkedMachine(2), machines[2].get());
    EXPECT_EQ(window->ProgressBar()->maximum(), 6);
    EXPECT_EQ(window->Button()->text(), u"Cancel"_s);
    // A restart run offers no failure limit.
    EXPECT_EQ(window->StopAfterBox(), nullptr);
    EXPECT_EQ(window->SkipCurrentBox(), nullptr);

    ASSERT_TRUE(WaitFor([&] { return Ended(*window); }));
    EXPECT_EQ(Statuses(*window), (QStringList{u"Ok."_s, u"Ok."_s, u"Ok."_s}));
    EXPECT_EQ(window->ProgressBar()->value(), 6);
    EXPECT_EQ(window->Summary()->text(), u"3 of 3 done"_s);
    EXPECT_TRUE(window->Success());
    QStringList called = device.connected;
    called.sort();
    EXPECT_EQ(called, (QStringList{u"127.0.0.1"_s, u"127.0.0.2"_s, u"127.0.0.3"_s}));
    // The records were refreshed from the info replies; the rows name the devices beside their addresses.
    EXPECT_EQ(machines[1]->hostName, u"fake-127.0.0.2"_s);
    EXPECT_EQ(window->Rows().data(window->Rows().index(1, 0)).toString(), u"127.0.0.2  fake-127.0.0.2"_s);
    window->Button()->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->Success());
}

TEST_F(CDlgSocketToviTest, ARefusedPasswordKeepsItsRowAndTheRunFails)
{
    device.ScriptFor(u"127.0.0.2"_s).refuseLogin = true;
    auto window = Open(Queue());
    ASSERT_TRUE(WaitFor([&] { return Ended(*window); }));
    EXPECT_EQ(Statuses(*window), (QStringList{u"Ok."_s, u"Bad password"_s, u"Ok."_s}));
    EXPECT_EQ(window->Rows().LinkedMachine(1), nullptr);
    EXPECT_TRUE(window->Rows().Failed(1));
    EXPECT_FALSE(window->Rows().Failed(0));
    EXPECT_EQ(window->ProgressBar()->value(), 6);
    EXPECT_EQ(window->Summary()->text(), u"3 of 3 done, 1 failed"_s);
    EXPECT_FALSE(window->Success());
    // Growing the window grows the list both ways; the bar only widens and the button keeps its corner.
    const QRect list = window->StatusList()->geometry();
    const QRect bar = window->ProgressBar()->geometry();
    const QRect button = window->Button()->geometry();
    const QSize grow(60, 40);
    window->resize(window->size() + grow);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->StatusList()->size(), list.size() + grow);
    EXPECT_EQ(window->ProgressBar()->geometry(), bar.adjusted(0, grow.height(), grow.width(), grow.height()));
    EXPECT_EQ(window->Button()->geometry(), button.translated(grow.width(), grow.height()));
    EXPECT_TRUE(SaveScreenshot(*window, u"runner-window.png"_s));
}

TEST_F(CDlgSocketToviTest, FirmwareUploadHeldMidwayShowsItsProgress)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"CPU_5v0r7.zip"_s);
    WriteAll(path, QByteArray(20000, 'f'));
    device.ScriptFor(u"127.0.0.2"_s).holdAfterChunks = 3;
    CDlgSocketTovi::Options options = Options();
    options.timeouts = {20000, 2000, 50};
    auto window = Open(Queue(), options, Firmware(path));

    // The second machine stops answering after its third chunk: its row shows how far the upload got, while
    // the others, served at the same time, are done.
    ASSERT_TRUE(WaitFor([&] {
        return window->Rows().Status(1) == u"Sending 60%"_s &&
               window->Rows().Status(2) == u"Ok. Restarted."_s;
    }));
    QTest::qWait(100);
    EXPECT_EQ(Statuses(*window), (QStringList{u"Ok. Restarted."_s, u"Sending 60%"_s, u"Ok. Restarted."_s}));
    EXPECT_EQ(window->Button()->text(), u"Cancel"_s);
    EXPECT_EQ(window->Summary()->text(), u"2 of 3 done"_s);
    EXPECT_TRUE(device.requests.contains("127.0.0.1 18/2"));
    window->resize(560, 300);
    EXPECT_TRUE(SaveScreenshot(*window, u"runner-firmware-upload.png"_s));
    // Closing asks first; closed again, the upload under way ends at once.
    window->SetStopQuestion([](const QString&) { return true; });
    window->close();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(WaitFor([&] { return device.open.isEmpty(); }, 2000));
}

// Escape or the close box ask before a run is stopped. "No" leaves it going; "Yes" starts no other
// machine and closes the window once the machine under way has ended; asked again, it ends at once.
TEST_F(CDlgSocketToviTest, EscapeAndCloseAskBeforeTheRunStops)
{
    device.ScriptFor(u"127.0.0.1"_s).silentAtLogin = true;
    for (const int key : {0, 1}) {
        device.connected.clear();
        CDlgSocketTovi::Options options = Options(1);
        options.timeouts = {1500, 2000, 50};
        options.operation = SessionOperation::Restart;
        auto window = Open(Queue(), options);
        QStringList asked;
        bool stop = false;
        window->SetStopQuestion([&](const QString& question) {
            asked << question;
            return stop;
        });
        const auto escape = [&] {
            if (key)
                QTest::keyClick(window.get(), Qt::Key_Escape);
            else
                window->close();
        };
        ASSERT_TRUE(
            WaitFor([&] { return device.requests.size() >= 2 && device.open.contains(u"127.0.0.1"_s); }));
        escape();
        EXPECT_EQ(
            asked,
            QStringList{u"Stop the run? 1 machine is being restarted; it finishes the step it is in."_s});
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->IsRunning());
        EXPECT_EQ(window->Rows().Status(0), u"Up"_s);

        stop = true;
        escape();
        EXPECT_TRUE(window->isVisible()) << "the machine under way finishes its step";
        EXPECT_TRUE(window->IsStopping());
        if (key) {
            // Asked again, the run ends at once.
            QTest::keyClick(window.get(), Qt::Key_Escape);
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(window->Rows().Status(0), u"Cancelled"_s);
        } else {
            ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }, 5000));
            EXPECT_EQ(window->Rows().Status(0), u"Timeout"_s);
        }
        EXPECT_EQ(asked.size(), 2);
        EXPECT_FALSE(window->IsRunning());
        EXPECT_EQ(window->Rows().Status(1), key ? u"Skipped: cancelled"_s : u"Skipped: run stopped"_s);
        EXPECT_TRUE(WaitFor([&] { return device.open.isEmpty(); }, 2000));
        QTest::qWait(200);
        EXPECT_EQ(device.connected, QStringList{u"127.0.0.1"_s});
        EXPECT_FALSE(window->Success());
        device.requests.clear();
    }
}

// "Cancel" ends the sessions under way at once and starts no other machine; the window stays, every row
// saying what became of its machine.
TEST_F(CDlgSocketToviTest, CancelEndsTheRunningSessionsAndKeepsTheRows)
{
    for (const auto& machine : machines)
        device.ScriptFor(machine->address.ToText()).silentAtLogin = true;
    auto window = Open(Queue(), Options(2));
    ASSERT_TRUE(WaitFor([&] { return device.open.size() == 2; }));
    window->Button()->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Statuses(*window), (QStringList{u"Cancelled"_s, u"Cancelled"_s, u"Skipped: cancelled"_s}));
    ASSERT_TRUE(WaitFor([&] { return Ended(*window); }));
    EXPECT_TRUE(WaitFor([&] { return device.open.isEmpty(); }, 2000));
    EXPECT_EQ(device.connected.size(), 2);
    EXPECT_EQ(window->Summary()->text(), u"0 of 3 done, 2 cancelled, 1 not run"_s);
    EXPECT_FALSE(window->Success());
    window->Button()->click();
    EXPECT_FALSE(window->isVisible());
}

// After a firmware upload each machine keeps its row until it answers again with the release the file
// names; one that answers with its old release, or not at all, fails.
TEST_F(CDlgSocketToviTest, FirmwareRowsWaitUntilEachMachineRunsTheNewRelease)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"CPU_5v3r1-R.zip"_s);
    WriteAll(path, QByteArray(5000, 'f'));
    device.ScriptFor(u"127.0.0.1"_s).versionAfterRestart = "5v3r1-R";
    device.ScriptFor(u"127.0.0.3"_s).downAfterRestart = true;
    CDlgSocketTovi::Options options = Options();
    options.proveRestarts = true;
    auto window = Open(Queue(), options, Firmware(path));
    ASSERT_TRUE(WaitFor([&] { return Ended(*window); }, 10000));
    EXPECT_EQ(Statuses(*window), (QStringList{u"Ok. Running 5v3r1-R."_s, u"Still runs 5v0r7-B"_s,
                                              u"Restarted, not back after 1 s"_s}));
    EXPECT_FALSE(window->Rows().Failed(0));
    EXPECT_TRUE(window->Rows().Failed(1));
    EXPECT_TRUE(window->Rows().Failed(2));
    EXPECT_EQ(window->Summary()->text(), u"3 of 3 done, 2 failed"_s);
}

// "Stop after N failures" leaves the machines not started skipped; "Skip machines that already run" sends
// nothing to a machine already on the file's release.
TEST_F(CDlgSocketToviTest, AFirmwareRunStopsAfterItsFailuresAndSkipsCurrentMachines)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"CPU_5v3r1-R.zip"_s);
    WriteAll(path, QByteArray(5000, 'f'));
    for (const char16_t* address : {u"127.0.0.4", u"127.0.0.5", u"127.0.0.6"})
        machines.push_back(std::make_unique<CMachine>(Ip(address), true));
    machines[1]->fwMajor = 5;
    machines[1]->fwMinor = 3;
    machines[1]->fwRelease = 1;
    machines[1]->fwSuffix = u"R"_s;
    device.ScriptFor(u"127.0.0.3"_s).refuseLogin = true;
    device.ScriptFor(u"127.0.0.4"_s).refuseLogin = true;

    CDlgSocketTovi::Options options = Options(1);
    options.offerFailureLimit = true;
    options.failureLimit = 2;
    options.skipRelease = CFirmwareRelease::FromFileName(path);
    options.skipCurrent = true;
    auto window = Open(Queue(), options, Firmware(path));
    ASSERT_NE(window->StopAfterBox(), nullptr);
    EXPECT_TRUE(window->StopAfterBox()->isChecked());
    EXPECT_EQ(window->FailureLimitBox()->value(), 2);
    ASSERT_NE(window->SkipCurrentBox(), nullptr);
    EXPECT_EQ(window->SkipCurrentBox()->text(), u"Skip machines that already run 5v3r1-R"_s);
    ASSERT_TRUE(WaitFor([&] { return Ended(*window); }));
    const QString skipped = u"Skipped: rollout stopped after 2 failures"_s;
    EXPECT_EQ(Statuses(*window), (QStringList{u"Ok. Restarted."_s, u"Already runs 5v3r1-R: skipped"_s,
                                              u"Bad password"_s, u"Bad password"_s, skipped, skipped}));
    EXPECT_EQ(device.connected, (QStringList{u"127.0.0.1"_s, u"127.0.0.3"_s, u"127.0.0.4"_s}));
    EXPECT_EQ(window->Summary()->text(), u"4 of 6 done, 2 failed, 2 not run"_s);
    EXPECT_FALSE(window->Success());
    EXPECT_EQ(window->FailureLimit(), 2);
    EXPECT_TRUE(window->SkipsCurrent());
    window->resize(620, 330);
    EXPECT_TRUE(SaveScreenshot(*window, u"runner-stop-after-failures.png"_s));
}

// With machines served at once, those under way when the limit is reached may fail too: the rows never
// started still name the limit's failures, the ones that stopped the run.
TEST_F(CDlgSocketToviTest, SkippedRowsNameTheFailuresThatStoppedAParallelRun)
{
    for (const char16_t* address : {u"127.0.0.4", u"127.0.0.5", u"127.0.0.6"})
        machines.push_back(std::make_unique<CMachine>(Ip(address), true));
    for (const auto& machine : machines)
        device.ScriptFor(machine->address.ToText()).refuseLogin = true;
    CDlgSocketTovi::Options options = Options(3);
    options.offerFailureLimit = true;
    options.failureLimit = 2;
    auto window = Open(Queue(), options);
    ASSERT_TRUE(WaitFor([&] { return Ended(*window); }));
    // Three at once; the first failure starts a fourth machine, the second stops the run.
    const QString skipped = u"Skipped: rollout stopped after 2 failures"_s;
    EXPECT_EQ(Statuses(*window), (QStringList{u"Bad password"_s, u"Bad password"_s, u"Bad password"_s,
                                              u"Bad password"_s, skipped, skipped}));
    EXPECT_EQ(window->Summary()->text(), u"4 of 6 done, 4 failed, 2 not run"_s);
}

// The list follows the machines as they are started, until the operator scrolls it.
TEST_F(CDlgSocketToviTest, TheListKeepsTheMachinesServedInView)
{
    for (int n = 4; n <= 40; ++n)
        machines.push_back(std::make_unique<CMachine>(CIpAddress::FromOctets(127, 0, 0, quint8(n)), true));
    for (const bool scroll : {false, true}) {
        auto window = Open(Queue(), Options(2));
        window->resize(560, 260);
        if (scroll)
            window->StatusList()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        ASSERT_TRUE(WaitFor([&] { return Ended(*window); }, 10000));
        QCoreApplication::processEvents();
        const QRect viewport = window->StatusList()->viewport()->rect();
        const auto shown = [&](int row) {
            return viewport.intersects(window->StatusList()->visualRect(window->Rows().index(row, 0)));
        };
        EXPECT_EQ(shown(39), !scroll);
        EXPECT_EQ(shown(0), scroll);
    }
}

TEST_F(CDlgSocketToviTest, AnEmptyRunShowsAFullBarAndOk)
{
    auto window = Open({});
    EXPECT_EQ(window->Rows().rowCount(), 0);
    EXPECT_EQ(window->ProgressBar()->value(), window->ProgressBar()->maximum());
    ASSERT_TRUE(WaitFor([&] { return Ended(*window); }));
    EXPECT_TRUE(window->Success());
    EXPECT_TRUE(device.connected.isEmpty());
}

TEST_F(CDlgSocketToviTest, TheLauncherOffersTheRolloutToFirmwareRunsAndRemembersIt)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"CPU_5v3r1-R.zip"_s);
    WriteAll(path, QByteArray(100, 'f'));
    CRunnerWindowLauncher launcher;
    launcher.SetPort(device.Port());
    launcher.SetTimeouts({2000, 2000, 50});
    launcher.SetParallelSessions(99);
    EXPECT_EQ(launcher.ParallelSessions(), 32);
    launcher.SetParallelSessions(3);
    launcher.SetRestartProof({1000, 50, 50, 200});
    launcher.SetSettingsFile(folder.filePath(u"choices.ini"_s));
    launcher.SetSummaryPrompt([](CDlgRunSummary&) { return true; });
    QList<bool> offered;
    launcher.SetWindowObserver([&](CDlgSocketTovi& window) {
        offered << (window.StopAfterBox() != nullptr);
        EXPECT_EQ(window.Fleet().Jobs(), 3);
        if (window.StopAfterBox()) {
            window.StopAfterBox()->setChecked(!window.StopAfterBox()->isChecked());
            window.FailureLimitBox()->setValue(4);
        }
        ClickOkWhenDone(window);
    });
    const bool polled = launcher.Run(
        Queue(), QString(), [](CSocketTovi& session) { session.SetOperation(SessionOperation::Poll); });
    EXPECT_TRUE(polled);
    EXPECT_EQ(device.connected.size(), 3);
    // A poll does not log in.
    for (const QByteArray& request : device.requests)
        EXPECT_TRUE(request.endsWith(" 29/0")) << request.constData();

    // Firmware runs offer the limit; the choice made in one is the next one's start.
    launcher.SetWindowObserver([&](CDlgSocketTovi& window) {
        offered << (window.StopAfterBox() != nullptr);
        if (window.StopAfterBox()) {
            offered << window.StopAfterBox()->isChecked() << (window.FailureLimitBox()->value() == 4);
            window.StopAfterBox()->setChecked(true);
            window.FailureLimitBox()->setValue(4);
        }
        ClickOkWhenDone(window);
    });
    launcher.Run(Queue(), u"pw"_s, Firmware(path));
    launcher.Run(Queue(), u"pw"_s, Firmware(path));
    EXPECT_EQ(offered, (QList<bool>{false, true, false, false, true, true, true}));
}

// The window queues each machine once: a record listed twice, or another record of an address already
// listed, gets no row and no turn of its own, so every status lands in the row of its machine.
TEST_F(CDlgSocketToviTest, AMachineListedTwiceHasOneRowAndOneTurn)
{
    CMachine sameAddress(machines[0]->address, true);
    const CMachineList queue{machines[0].get(), machines[1].get(), machines[0].get(), &sameAddress,
                             machines[1].get()};
    device.ScriptFor(u"127.0.0.2"_s).refuseLogin = true;
    auto window = Open(queue, Options(1));
    ASSERT_EQ(window->Rows().rowCount(), 2);
    EXPECT_EQ(window->ProgressBar()->maximum(), 4);
    ASSERT_TRUE(WaitFor([&] { return Ended(*window); }));
    EXPECT_EQ(Statuses(*window), (QStringList{u"Ok."_s, u"Bad password"_s}));
    EXPECT_EQ(device.connected, (QStringList{u"127.0.0.1"_s, u"127.0.0.2"_s}));
}

// A journal that cannot be written never holds a run up: each run's window says it was not recorded, and the
// launcher's owner hears of it (the main window shows it once over its lists).
TEST_F(CDlgSocketToviTest, AnUnwritableJournalLeavesTheRunGoingAndSaysSo)
{
    QTemporaryDir data;
    const QString store = data.filePath(u"toviconf/records.sqlite"_s);
    ASSERT_TRUE(QDir().mkpath(data.filePath(u"toviconf"_s)));
    WriteAll(store, "a spreadsheet, not a database");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    struct Restore
    {
        QByteArray value;
        ~Restore() { qputenv("XDG_DATA_HOME", value); }
    } restore{savedData};

    CRunnerWindowLauncher launcher;
    launcher.SetPort(device.Port());
    launcher.SetTimeouts({2000, 2000, 50});
    launcher.SetRestartProof({1000, 50, 50, 200});
    launcher.SetSettingsFile(data.filePath(u"choices.ini"_s));
    launcher.SetSummaryPrompt([](CDlgRunSummary&) { return true; });
    QStringList warned;
    launcher.SetJournalWarning([&](const QString& reason) { warned << reason; });
    QStringList notes;
    QList<QStringList> statuses;
    launcher.SetWindowObserver([&](CDlgSocketTovi& window) {
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&] {
            if (!Ended(window))
                return;
            notes << (window.NotRecordedNote()->isVisible() ? window.NotRecordedNote()->text() : QString());
            statuses << Statuses(window);
            if (notes.size() == 1)
                SaveScreenshot(window, u"runner-not-recorded.png"_s);
            window.Button()->click();
        });
        poll->start(20);
    });
    EXPECT_TRUE(launcher.Run(Queue(), u"pw"_s, Restart()));
    EXPECT_TRUE(launcher.Run(Queue(), u"pw"_s, Restart()));
    EXPECT_EQ(statuses, (QList<QStringList>(2, QStringList(3, u"Ok. Back."_s))));
    ASSERT_EQ(notes.size(), 2);
    for (const QString& note : notes) {
        EXPECT_TRUE(note.startsWith(u"Not recorded in the operations journal: "_s)) << note.toStdString();
        EXPECT_TRUE(note.contains(store)) << note.toStdString();
    }
    ASSERT_EQ(warned.size(), 2); // once per run; the owner decides how often to show it
    EXPECT_TRUE(warned[0].contains(store));
    EXPECT_EQ(ReadAll(store), QByteArray("a spreadsheet, not a database"));
}

// A firmware run of several machines opens the run summary before anything is sent: the file with its
// version, size and digest, the machines, and the choices that shape the run, remembered for the next
// firmware run. Enter starts; the batches then wait for the operator between them, as tovictl's --batch 1
// --pause does. The runner's title names the operation and the count.
TEST_F(CDlgSocketToviTest, TheRunSummaryComesFirstAndShapesTheRollout)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"CPU_5v3r1-R.zip"_s);
    WriteAll(path, QByteArray(1500, 'f'));
    machines[1]->fwMajor = 5;
    machines[1]->fwMinor = 3;
    machines[1]->fwRelease = 1;
    machines[1]->fwSuffix = u"R"_s;
    for (const char16_t* address : {u"127.0.0.1", u"127.0.0.3"})
        device.ScriptFor(QString::fromUtf16(address)).versionAfterRestart = "5v3r1-R";
    CRunnerWindowLauncher launcher;
    launcher.SetPort(device.Port());
    launcher.SetTimeouts({2000, 2000, 50});
    launcher.SetRestartProof({3000, 50, 50, 500});
    launcher.SetSettingsFile(folder.filePath(u"choices.ini"_s));

    launcher.SetSummaryPrompt([&](CDlgRunSummary& summary) {
        EXPECT_TRUE(device.connected.isEmpty()) << "nothing is sent before the summary";
        EXPECT_EQ(summary.Heading()->text(), u"Update Firmware: 3 machines"_s);
        EXPECT_EQ(summary.FileText()->text(), u"CPU_5v3r1-R.zip"_s);
        EXPECT_EQ(summary.VersionText()->text(), u"5v3r1-R"_s);
        EXPECT_EQ(summary.SessionsBox()->value(), CRunnerWindowLauncher::kDefaultParallelSessions);
        EXPECT_EQ(summary.BatchBox()->value(), 0);
        EXPECT_FALSE(summary.PauseBox()->isEnabled()) << "no batches, nothing to pause between";
        EXPECT_FALSE(summary.StopAfterBox()->isChecked());
        if (!summary.SkipCurrentBox()) {
            ADD_FAILURE() << "no skip offered";
            return false;
        }
        EXPECT_EQ(summary.SkipCurrentBox()->text(),
                  u"Skip machines that already run 5v3r1-R (1 will be skipped)"_s);
        summary.SessionsBox()->setValue(2);
        summary.BatchBox()->setValue(1);
        summary.PauseBox()->setChecked(true);
        summary.SkipCurrentBox()->setChecked(true);
        summary.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&summary));
        EXPECT_TRUE(SaveScreenshot(summary, u"run-summary.png"_s));
        QTest::keyClick(&summary, Qt::Key_Return);
        return summary.result() == QDialog::Accepted;
    });
    QStringList titles;
    QStringList batches;
    launcher.SetWindowObserver([&](CDlgSocketTovi& window) {
        titles << window.windowTitle();
        EXPECT_EQ(window.Fleet().Jobs(), 2);
        window.SetBatchQuestion([&](const QString& question) {
            batches << question;
            return true;
        });
        ClickOkWhenDone(window);
    });
    launcher.Run(Queue(), u"pw"_s, Firmware(path));
    EXPECT_EQ(titles, QStringList{u"Update Firmware: 3 machines"_s});
    EXPECT_EQ(batches, (QStringList{u"Batch 1 of 3 done, 0 failed so far. Start the next batch?"_s,
                                    u"Batch 2 of 3 done, 0 failed so far. Start the next batch?"_s}));
    QStringList called = device.connected; // the restart proofs call again
    called.removeDuplicates();
    EXPECT_EQ(called, (QStringList{u"127.0.0.1"_s, u"127.0.0.3"_s}));

    // The next firmware run starts from these choices; Cancel there sends nothing.
    device.connected.clear();
    launcher.SetSummaryPrompt([&](CDlgRunSummary& summary) {
        EXPECT_EQ(summary.SessionsBox()->value(), 2);
        EXPECT_EQ(summary.BatchBox()->value(), 1);
        EXPECT_TRUE(summary.PauseBox()->isChecked());
        EXPECT_TRUE(summary.SkipCurrentBox()->isChecked());
        return false;
    });
    titles.clear();
    EXPECT_FALSE(launcher.Run(Queue(), u"pw"_s, Firmware(path)));
    EXPECT_TRUE(titles.isEmpty());
    QTest::qWait(100);
    EXPECT_TRUE(device.connected.isEmpty());
}
