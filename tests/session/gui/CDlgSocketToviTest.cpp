// The runner window offscreen, running the real session against a scripted device on loopback.

#include "session/gui/CDlgSocketTovi.h"
#include "TestHelpers.h"

#include "machines/CMachine.h"
#include "session/CFirmwareJob.h"
#include "session/CSocketTovi.h"
#include "session/gui/CRunnerWindowLauncher.h"

#include "FakeDevice.h"
#include "Screenshot.h"
#include "TestPrinters.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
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

    // A runner for the machines that restarts them, opened and started.
    std::unique_ptr<CDlgSocketTovi> Open(const CMachineList& queue)
    {
        auto window = std::make_unique<CDlgSocketTovi>(queue, u"pw"_s);
        CSocketTovi& session = *window->Session();
        session.SetPort(device.Port());
        session.SetTimeouts({2000, 2000, 50});
        session.SetOperation(SessionOperation::Restart);
        session.SetRestartParameter(4);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    QStringList Statuses(const CDlgSocketTovi& window) const
    {
        QStringList statuses;
        for (int row = 0; row < window.Rows().rowCount(); ++row)
            statuses << window.Rows().Status(row);
        return statuses;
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
    EXPECT_EQ(header->sectionSize(0), 100);
    EXPECT_EQ(header->sectionSize(1), 350);
    ASSERT_EQ(window->Rows().rowCount(), 3);
    EXPECT_EQ(window->Rows().MachineText(2), u"127.0.0.3"_s);
    EXPECT_EQ(window->Rows().LinkedMachine(2), machines[2].get());
    EXPECT_EQ(window->ProgressBar()->maximum(), 6);
    EXPECT_EQ(window->Button()->text(), u"Cancel"_s);

    ASSERT_TRUE(WaitFor([&] { return window->Button()->text() == u"OK"_s; }));
    EXPECT_EQ(Statuses(*window), (QStringList{u"Ok."_s, u"Ok."_s, u"Ok."_s}));
    EXPECT_EQ(window->ProgressBar()->value(), 6);
    EXPECT_TRUE(window->Success());
    EXPECT_EQ(device.connected, (QStringList{u"127.0.0.1"_s, u"127.0.0.2"_s, u"127.0.0.3"_s}));
    // The records were refreshed from the info replies.
    EXPECT_EQ(machines[1]->hostName, u"fake-127.0.0.2"_s);
    window->Button()->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->Success());
}

TEST_F(CDlgSocketToviTest, ARefusedPasswordKeepsItsRowAndTheRunFails)
{
    device.ScriptFor(u"127.0.0.2"_s).refuseLogin = true;
    auto window = Open(Queue());
    ASSERT_TRUE(WaitFor([&] { return window->Button()->text() == u"OK"_s; }));
    EXPECT_EQ(Statuses(*window), (QStringList{u"Ok."_s, u"Bad password"_s, u"Ok."_s}));
    EXPECT_EQ(window->Rows().LinkedMachine(1), nullptr);
    EXPECT_EQ(window->ProgressBar()->value(), 6);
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
    auto window = std::make_unique<CDlgSocketTovi>(Queue(), u"pw"_s);
    CSocketTovi& session = *window->Session();
    session.SetPort(device.Port());
    session.SetTimeouts({20000, 2000, 50});
    session.SetOperation(SessionOperation::Firmware);
    session.SetJob(std::make_unique<CFirmwareJob>(path));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // The second machine stops answering after its third chunk: its row shows how far the upload got.
    ASSERT_TRUE(WaitFor([&] { return window->Rows().Status(1) == u"Sending 60%"_s; }));
    QTest::qWait(100);
    EXPECT_EQ(Statuses(*window), (QStringList{u"Ok. Restarted."_s, u"Sending 60%"_s, QString()}));
    EXPECT_EQ(window->Button()->text(), u"Cancel"_s);
    EXPECT_TRUE(device.requests.contains("127.0.0.1 18/2"));
    window->resize(520, 300);
    EXPECT_TRUE(SaveScreenshot(*window, u"runner-firmware-upload.png"_s));
    window->close();
    EXPECT_TRUE(WaitFor([&] { return device.open.isEmpty(); }, 2000));
}

TEST_F(CDlgSocketToviTest, ClosingMidRunEndsTheSessionAtOnce)
{
    device.ScriptFor(u"127.0.0.1"_s).silentAtLogin = true;
    for (const int key : {0, 1}) {
        device.connected.clear();
        auto window = Open(Queue());
        ASSERT_TRUE(
            WaitFor([&] { return device.requests.size() >= 2 && device.open.contains(u"127.0.0.1"_s); }));
        EXPECT_EQ(window->Rows().Status(0), u"Up"_s);
        if (key)
            QTest::keyClick(window.get(), Qt::Key_Escape);
        else
            window->close();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->Session(), nullptr);
        // The device sees the connection go; the later machines are never called.
        EXPECT_TRUE(WaitFor([&] { return device.open.isEmpty(); }, 2000));
        QTest::qWait(200);
        EXPECT_EQ(device.connected, QStringList{u"127.0.0.1"_s});
        EXPECT_FALSE(window->Success());
        EXPECT_EQ(window->Rows().Status(1), QString());
        device.requests.clear();
    }
}

TEST_F(CDlgSocketToviTest, AnEmptyRunShowsAFullBarAndOk)
{
    auto window = Open({});
    EXPECT_EQ(window->Rows().rowCount(), 0);
    EXPECT_EQ(window->ProgressBar()->value(), window->ProgressBar()->maximum());
    ASSERT_TRUE(WaitFor([&] { return window->Button()->text() == u"OK"_s; }));
    EXPECT_TRUE(window->Success());
    EXPECT_TRUE(device.connected.isEmpty());
}

TEST_F(CDlgSocketToviTest, TheLauncherRunsTheWindowModallyAndAnswersSuccess)
{
    CRunnerWindowLauncher launcher;
    launcher.SetPort(device.Port());
    launcher.SetTimeouts({2000, 2000, 50});
    bool shown = false;
    launcher.SetWindowObserver([&](CDlgSocketTovi& window) {
        shown = true;
        // Closes the window once the run is over, as the operator's "OK" does.
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window] {
            if (window.Button()->text() == u"OK"_s)
                window.Button()->click();
        });
        poll->start(20);
    });
    const bool polled = launcher.Run(
        Queue(), QString(), [](CSocketTovi& session) { session.SetOperation(SessionOperation::Poll); });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(polled);
    EXPECT_EQ(device.connected.size(), 3);
    // A poll does not log in.
    for (const QByteArray& request : device.requests)
        EXPECT_TRUE(request.endsWith(" 29/0")) << request.constData();
}

// The window queues each machine once: a record listed twice, or another record of an address already
// listed, gets no row and no turn of its own, so every status lands in the row of its machine.
TEST_F(CDlgSocketToviTest, AMachineListedTwiceHasOneRowAndOneTurn)
{
    CMachine sameAddress(machines[0]->address, true);
    const CMachineList queue{machines[0].get(), machines[1].get(), machines[0].get(), &sameAddress,
                             machines[1].get()};
    device.ScriptFor(u"127.0.0.2"_s).refuseLogin = true;
    auto window = Open(queue);
    ASSERT_EQ(window->Rows().rowCount(), 2);
    EXPECT_EQ(window->ProgressBar()->maximum(), 4);
    ASSERT_TRUE(WaitFor([&] { return window->Button()->text() == u"OK"_s; }));
    EXPECT_EQ(Statuses(*window), (QStringList{u"Ok."_s, u"Bad password"_s}));
    EXPECT_EQ(device.connected, (QStringList{u"127.0.0.1"_s, u"127.0.0.2"_s}));
}
