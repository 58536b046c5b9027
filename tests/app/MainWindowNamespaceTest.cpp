// End to end: the main window in a "desk" namespace finds a fleet of tovisim machines in a "plant"
// namespace. The test starts tovisim, then runs this same test program inside the desk namespace,
// where the inner test opens the real window with the workstation's own adapters and sender.

#include "DeskNamespace.h"
#include "app/CLogWindow.h"
#include "app/CtoviconfDlg.h"
#include "machines/gui/CMachinesListCtrl.h"
#include "platform/CScriptedPrompt.h"
#include "sim/CSimMachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SimulatedPlant.h"
#include "TestPrinters.h"

namespace {

constexpr int kFleet = 12;

// The window as the desktop shows it: a plain title bar with its icon and title above the window's own
// picture (an offscreen window has no frame of its own to grab).
QImage WithTitleBar(QWidget& window)
{
    const QPixmap content = window.grab();
    constexpr int bar = 30;
    QImage image(content.width(), content.height() + bar, QImage::Format_ARGB32);
    image.fill(QColor(0xe8, 0xe8, 0xe8));
    QPainter painter(&image);
    painter.drawPixmap(8, (bar - 24) / 2, window.windowIcon().pixmap(24, 24));
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(40, 0, content.width() - 48, bar), Qt::AlignVCenter, window.windowTitle());
    painter.drawPixmap(0, bar, content);
    return image;
}

} // namespace

// Runs only inside the desk namespace, started by the test below.
TEST(MainWindowInDesk, ShowsTheFleet)
{
    const QString work = DeskTestFolder();
    if (work.isEmpty())
        GTEST_SKIP() << "runs inside the desk namespace of MainWindowOnAPrivateNetwork";

    CScriptedPrompt prompt;
    CtoviconfDlg::Environment env = DeskWindowEnvironment(work, &prompt);
    CtoviconfDlg window(env);
    ASSERT_TRUE(window.Create());
    window.Initialise();
    window.resize(1280, 600);
    window.show();
    window.SetCurrentListForTest(window.LocalList());
    window.RunCommand(MenuCommand::Debug);
    window.RunCommand(MenuCommand::LogWindow);

    QElapsedTimer timer;
    timer.start();
    while (window.LocalList()->RowCount() < kFleet && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(window.LocalList()->RowCount(), kFleet) << prompt.messages.join(u'|').toStdString();
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join(u'|').toStdString();

    // The kept machines that answered are black, the one that did not stays grey.
    for (int row = 0; row < window.UserList()->RowCount(); ++row) {
        const auto* record = window.UserList()->RecordAt<CMachine>(row);
        const bool answers = record->address.ToText() != u"198.18.1.200";
        EXPECT_EQ(window.UserList()->RowColour(row),
                  answers ? CMachinesListCtrl::kBlack : CMachinesListCtrl::kGrey)
            << record->address.ToText().toStdString();
    }
    EXPECT_TRUE(window.LogWindow()->Text().contains(u"Message OK"));

    // The machine whose ident button is held announces itself and blinks red while the phase is on.
    CMachine* announcing = window.LocalList()->Machines().Find(CIpAddress::FromOctets(198, 18, 1, 4));
    ASSERT_TRUE(announcing);
    timer.restart();
    while (announcing->identCountdown == 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The window's own one-second tick may already have turned the blink phase on.
    window.AgeTick();
    if (!window.LocalList()->BlinkPhase())
        window.AgeTick();
    EXPECT_EQ(window.LocalList()->RowColour(window.LocalList()->FindItem(announcing)),
              CMachinesListCtrl::kRed);
    // Each list says what it is and how many it shows; the status bar sums up the fleet.
    window.ShowCounts();
    EXPECT_EQ(window.UserTitleText(), u"My machines (4)"_qs);
    EXPECT_EQ(window.LocalTitleText(), u"On the network (12)"_qs);
    EXPECT_TRUE(window.StatusBarText().contains(
        u"My machines: 3 answered, 1 silent; network: 12 answered, 0 silent; 0 address conflicts"_qs))
        << window.StatusBarText().toStdString();
    // The README's picture, and the same window on a full HD screen to check nothing is cramped or cut off.
    const QString folder = qEnvironmentVariable("TOVICONF_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        struct Shot
        {
            QSize size;
            const char* name;
        };
        for (const Shot& shot :
             {Shot{{1366, 768}, "main-window.png"}, Shot{{1920, 1080}, "main-window-1920.png"}}) {
            window.resize(shot.size);
            QCoreApplication::processEvents();
            EXPECT_TRUE(WithTitleBar(window).save(QDir(folder).filePath(QString::fromLatin1(shot.name))));
        }
    }
}

TEST(MainWindowOnAPrivateNetwork, FindsTheSimulatedFleet)
{
    PrivateNetwork network;
    QString reason;
    if (!network.Create(reason))
        GTEST_SKIP() << reason.toStdString();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    PrepareDeskFolder(work.path());
    // Three kept machines known by their system IDs, which answer, and one that does not.
    QByteArray list = "<MACHINES>";
    for (const int n : {1, 4, 8}) {
        const CSimMachine machine =
            CSimMachine::Generated(n, CIpAddress::FromOctets(198, 18, 1, uint8_t(n + 1)));
        list += "<MACHINE><IF1></IF1><IF2></IF2><IF>1</IF><MAC>" + machine.systemId.toUtf8() + "</MAC><KEY>" +
                machine.ip[0].toUtf8() + "</KEY></MACHINE>";
    }
    list += "<MACHINE><IF1></IF1><IF2></IF2><KEY>198.18.1.200</KEY></MACHINE></MACHINES>";
    WriteAll(work.filePath(u"settings/machines.xml"_qs), list);

    SimulatedPlant plant(network);
    ASSERT_TRUE(plant.Start({"--count", QString::number(kFleet), "--first-address", "198.18.1.1",
                             "--announce", "00:50:C2:00:00:04", "--announce-every", "500"},
                            reason, 60))
        << reason.toStdString();

    const DeskRun desk = RunInDesk(network, work.path(), u"MainWindowInDesk.ShowsTheFleet"_qs);
    EXPECT_TRUE(desk.Passed()) << desk.output.toStdString();
}
