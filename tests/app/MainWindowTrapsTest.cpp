// The main window's small traps and its help, headless with discovery on loopback: adding machines from the
// network list, the Compare windows from the history and from two machines, the context menu from the
// keyboard, the selection across F5, both lists' filters and non-compliant selection, the empty network list,
// the Help menu, and the window at 800x500.

#include "TestHelpers.h"
#include "app/CtoviconfDlg.h"
#include "apps/CInstallPrompt.h"
#include "apps/InstallAppFixture.h"
#include "compare/gui/CCompareCommand.h"
#include "compare/gui/CDlgCompare.h"
#include "discovery/CBroadcastSender.h"
#include "discovery/LoopbackUdp.h"
#include "machines/CMachine.h"
#include "machines/gui/CGBCGPHeaderCtrl.h"
#include "machines/gui/CMachinesListCtrl.h"
#include "platform/CScriptedPrompt.h"
#include "records/CBackupHistory.h"
#include "records/CRecordStore.h"
#include "records/CRecordsConfig.h"
#include "records/gui/CDlgBackupHistory.h"
#include "session/CScriptedSessionPrompt.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionLoopRunner.h"
#include "session/CSocketTovi.h"
#include "session/gui/Screenshot.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <gtest/gtest.h>

#include "TestPrinters.h"

namespace {

// Builds the discovery answer that machine n sends. The %1 field is n padded to two digits with
// zeros, so Reply(3) names host press-03 and gives a MAC ending in 03. The last octet of its IP is
// 10 + 3 = 13. app and version fill the config file name and APPVERSION, which the non-compliance
// test varies per machine.
QByteArray Reply(int n, const char* app = "Press", const char* version = "2.0")
{
    return QStringLiteral(
               "<TOVI><HOSTNAME>press-%1</HOSTNAME><CONFIG>%2.zlk</CONFIG><APPVERSION>%3</APPVERSION>"
               "<IF1><IP>198.18.1.%4</IP></IF1><IF>1</IF><MAC>00:1B:5C:00:00:%1</MAC>"
               "<VERSION>5v3r1-R</VERSION></TOVI>")
        .arg(n, 2, 10, QChar(u'0'))
        .arg(QString::fromLatin1(app), QString::fromLatin1(version))
        .arg(10 + n)
        .toUtf8();
}

// Polls the condition while pumping the event loop in slices of at most 20 ms, so loopback
// datagrams and queued signals are handled in between. It gives up after ms, 3000 by default.
template <typename Condition> bool WaitFor(Condition condition, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Checked once more after the loop, so the result is the state at the deadline and a success
    // on the last slice still counts.
    return condition();
}

// Walks the menu depth first, descending into submenus, and matches the MenuCommand stored as the
// action's data integer. It returns the first match or nullptr, so a caller can tell a missing
// command from a disabled one.
QAction* FindAction(QMenu* menu, MenuCommand command)
{
    for (QAction* action : menu->actions()) {
        // A submenu's own action carries no command, so only its children are compared.
        if (action->menu()) {
            if (QAction* inner = FindAction(action->menu(), command))
                return inner;
        } else if (action->data().toInt() == int(command)) {
            return action;
        }
    }
    return nullptr;
}

// Matches the menu bar title exactly, ampersand mnemonic included, so callers pass "&Machine"
// rather than "Machine"; nullptr when no such menu exists.
QMenu* MenuBarMenu(CtoviconfDlg& window, const QString& title)
{
    for (QAction* action : window.menuBar()->actions()) {
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    return nullptr;
}

// Collects the device-id column of every row, or of the selected rows only when selectedOnly is
// set. Sorting makes comparisons independent of the list's row order and sort column.
QStringList DeviceIds(CMachinesListCtrl* list, bool selectedOnly)
{
    QStringList ids;
    for (int row = 0; row < list->RowCount(); ++row) {
        if (!selectedOnly || list->IsRowSelected(row))
            ids << list->ItemText(row, CMachinesListCtrl::ColDeviceId);
    }
    ids.sort();
    return ids;
}

// Notes each run's machines and runs nothing: a comparison of machines then opens no window.
class NotingLauncher : public CSessionLauncher
{
public:
    // Builds a session on a throwaway loop runner only so that the window's configure callback
    // runs as it would for a real run. It then records the machine list in the order given and
    // reports success.
    bool Run(const CMachineList& machines, const QString&, const Configure& configure) override
    {
        CSessionLoopRunner rows;
        CSocketTovi session(rows);
        configure(session);
        // Kept per call, so a test can check both the number of runs and which machine came first.
        runs.append(machines);
        return true;
    }
    QList<CMachineList> runs;
};

// Declines both the application choice and the install question, so no test waits on those
// dialogs.
class NoInstall : public CInstallPrompt
{
public:
    bool ChooseApplication(const QString&, const QString&, QString&) override { return false; }
    bool AskInstall(const CInstallDialogInput&, CInstallDialogResult&) override { return false; }
};

// The user's data folder (where the records store lives) in a temporary folder while it lives.
class ScopedHome
{
public:
    // Saves the current HOME and XDG_DATA_HOME before pointing both into the temporary folder; the
    // destructor writes the saved bytes back before the folder is removed.
    ScopedHome() : home(qgetenv("HOME")), data(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("HOME", QFile::encodeName(dir.path()));
        // A subfolder of the temporary home, so data-location lookups made while this object lives
        // land inside it.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(u"share"_qs)));
    }
    ~ScopedHome()
    {
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", data);
    }

private:
    QTemporaryDir dir;
    QByteArray home;
    QByteArray data;
};

class MainWindowTraps : public ::testing::Test
{
protected:
    // Test mode keeps standard locations apart from the user's real ones. The reply port and the
    // sender's port are two separate free loopback ports.
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        ASSERT_TRUE(dir.isValid());
        // The ini file gives the window its name line; Start points the window at this same path.
        WriteAll(dir.filePath(u"toviconf.ini"_qs), "[misc]\r\nname=Toviconf\r\ncopyright=(c) Korvane\r\n");
        replyPort = LoopbackUdp::FreePort();
        sender = std::make_unique<CBroadcastSender>(LoopbackUdp::FreePort());
        sender->SetDestination(LoopbackUdp::kLoopback);
        // Replaces the host's interface list with a single loopback row that is up and
        // broadcast-capable, so discovery goes out on loopback alone. The int* out-parameter is
        // left untouched.
        sender->SetRowSource([](std::vector<CInterfaceRow>& rows, int*) {
            CInterfaceRow row;
            row.name = u"lo"_qs;
            row.index = LoopbackUdp::LoopbackIndex();
            row.address = LoopbackUdp::kLoopback;
            row.netmask = 0xFF000000u;
            row.up = true;
            row.broadcast = true;
            rows = {row};
            return true;
        });
    }

    // Hands the window the fixture's scripted prompts, noting launcher, declining installer and
    // loopback adapter in place of real ones. openUrl records URLs instead of opening them. show
    // makes the window a real top-level window, which the focus, key and modal tests rely on.
    std::unique_ptr<CtoviconfDlg> Start()
    {
        CtoviconfDlg::Environment env;
        env.settingsFolder = dir.filePath(u"settings"_qs);
        env.iniPath = dir.filePath(u"toviconf.ini"_qs);
        env.replyPort = replyPort;
        env.sender = sender.get();
        env.prompt = &prompt;
        env.sessionPrompt = &sessionPrompt;
        env.launcher = &launcher;
        env.installPrompt = &install;
        env.openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        // Read once here, so a test that wants a manual path must set it before Start, as the Help
        // test does.
        env.manualPath = manual;
        // A fixed virtual screen keeps window placement independent of the display the tests run
        // on.
        env.virtualScreen = QRect(0, 0, 1920, 1080);
        env.reportFolder = dir.path();
        env.adapters = [] {
            CAdapter lo;
            lo.name = u"lo"_qs;
            lo.description = u"lo (127.0.0.1)"_qs;
            lo.index = LoopbackUdp::LoopbackIndex();
            lo.address = LoopbackUdp::kLoopback;
            return std::vector<CAdapter>{lo};
        };
        auto window = std::make_unique<CtoviconfDlg>(env);
        EXPECT_TRUE(window->Create());
        window->Initialise();
        window->show();
        return window;
    }

    // Machines press-01 .. press-<count> answer discovery.
    bool Answer(CtoviconfDlg& window, int count)
    {
        // Sends one datagram per machine straight to the reply port. It returns false on the first
        // failed send, and otherwise waits until the network list has exactly count rows.
        for (int n = 1; n <= count; ++n) {
            if (!LoopbackUdp::SendTo(replyPort, Reply(n)))
                return false;
        }
        return WaitFor([&] { return window.LocalList()->RowCount() == count; });
    }

    // Linear search by device id; returns -1 when no row has it.
    static int RowOf(CMachinesListCtrl* list, const QString& deviceId)
    {
        for (int row = 0; row < list->RowCount(); ++row) {
            if (list->ItemText(row, CMachinesListCtrl::ColDeviceId) == deviceId)
                return row;
        }
        return -1;
    }

    // Holds the ini file, the settings folder and any fixtures, and is removed with the fixture.
    QTemporaryDir dir;
    uint16_t replyPort = 0;
    std::unique_ptr<CBroadcastSender> sender;
    CScriptedPrompt prompt;
    CScriptedSessionPrompt sessionPrompt;
    NotingLauncher launcher;
    NoInstall install;
    // URLs the window asked to open, in order.
    QList<QUrl> opened;
    // Empty unless a test sets it before Start.
    QString manual;
};

} // namespace

// "Add to My machines" on the network list's selected rows adds them at once, from the context menu and from
// the Machine menu; on My machines it is not offered.
TEST_F(MainWindowTraps, AddToMyMachinesTakesTheSelectedNetworkRows)
{
    // Clears the folders group from the default settings, so the run starts without stored
    // folders.
    QSettings().remove(u"folders"_qs);
    auto window = Start();
    ASSERT_TRUE(Answer(*window, 3));
    CMachinesListCtrl* local = window->LocalList();
    // The context menu is built for the current list, which is set directly here rather than
    // through focus.
    window->SetCurrentListForTest(local);
    local->SelectRow(RowOf(local, u"press-01"_qs));
    // The second argument extends the selection, so press-01 and press-03 are selected and
    // press-02 is not.
    local->SelectRow(RowOf(local, u"press-03"_qs), true);
    std::unique_ptr<QMenu> menu = window->BuildContextMenu();
    QAction* add = FindAction(menu.get(), MenuCommand::AddToMyMachines);
    ASSERT_TRUE(add);
    EXPECT_EQ(add->text(), u"Add to My machines"_qs);
    ASSERT_TRUE(add->isEnabled());
    // Triggering adds at once with no prompt, which is why the user list can be read on the next
    // line.
    add->trigger();
    EXPECT_EQ(DeviceIds(window->UserList(), false), (QStringList{u"press-01"_qs, u"press-03"_qs}));

    QMenu* machineMenu = MenuBarMenu(*window, u"&Machine"_qs);
    ASSERT_TRUE(machineMenu);
    local->SelectRow(RowOf(local, u"press-02"_qs));
    // Emitting aboutToShow is what fills the menu bar menu, so it comes before the search. The
    // selection is now press-02 alone.
    emit machineMenu->aboutToShow();
    ASSERT_TRUE(FindAction(machineMenu, MenuCommand::AddToMyMachines));
    FindAction(machineMenu, MenuCommand::AddToMyMachines)->trigger();
    EXPECT_EQ(DeviceIds(window->UserList(), false),
              (QStringList{u"press-01"_qs, u"press-02"_qs, u"press-03"_qs}));
    // A second aboutToShow must rebuild the menu rather than append to it, so the command is
    // counted exactly once.
    emit machineMenu->aboutToShow(); // filled anew, not twice
    int adds = 0;
    for (QAction* action : machineMenu->actions())
        adds += action->data().toInt() == int(MenuCommand::AddToMyMachines);
    EXPECT_EQ(adds, 1);

    window->SetCurrentListForTest(window->UserList());
    window->UserList()->SelectRow(0);
    menu = window->BuildContextMenu();
    // The command is still built for My machines, but disabled there.
    EXPECT_FALSE(FindAction(menu.get(), MenuCommand::AddToMyMachines)->isEnabled());
}

// The Compare window opened from the modal Backup History takes clicks while the history is open, outlives
// it, and names its sides by backup number and time.
TEST_F(MainWindowTraps, CompareFromTheHistoryTakesClicksWhileTheHistoryIsOpen)
{
    // Keeps the records store created below inside the temporary folder.
    ScopedHome home;
    QSettings().remove(u"folders"_qs);
    auto window = Start();
    ASSERT_TRUE(Answer(*window, 1));
    window->SetCurrentListForTest(window->LocalList());
    window->LocalList()->SelectRow(0);
    const CMachine* machine = window->LocalList()->RecordAt<CMachine>(0);

    CRecordsConfig config;
    QString error;
    ASSERT_TRUE(CRecordsConfig::Load(config, error)) << error.toStdString();
    CRecordStore store(config);
    ASSERT_TRUE(store.Open(error)) << error.toStdString();
    QList<qint64> ids;
    // Two backups one minute apart are stored from freshly written app files. StoreFile fills
    // record.id, and the ids are kept in store order so the labels can be checked against them.
    for (int i = 0; i < 2; ++i) {
        const QString app = dir.filePath(u"app%1.zlk"_qs.arg(i));
        InstallAppFixture::WriteNewApp(app);
        CBackupRecord record;
        record.systemId = machine->systemId;
        record.address = machine->address.ToText();
        record.origin = u"backup"_qs;
        record.taken = QDateTime(QDate(2026, 12, 14), QTime(9, 30 + i), Qt::LocalTime);
        ASSERT_TRUE(CBackupHistory(store).StoreFile(app, record, error)) << error.toStdString();
        ids << record.id;
    }

    QPointer<CDlgCompare> compare;
    bool clicked = false;
    // BackupHistory runs modally, so this work is queued on a zero timer that fires inside the
    // history's own event loop. At that point the active modal widget is the history.
    QTimer::singleShot(0, [&] {
        auto* history = qobject_cast<CDlgBackupHistory*>(QApplication::activeModalWidget());
        ASSERT_TRUE(history);
        history->SelectRow(0);
        history->SelectRow(1, true);
        // Comparing rows 0 and 1 opens the Compare window, which the main window exposes as its
        // last compare window. The QPointer turns null if that window is destroyed, and the check
        // after the history closes relies on this.
        history->CompareSelected();
        compare = window->LastCompareWindow();
        ASSERT_TRUE(compare);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(compare.data()));
        // A click as the window system delivers it: a window the modal history blocks never sees it.
        QCheckBox* box = compare->OnlyDifferencesBox();
        const bool before = box->isChecked();
        // The click goes through windowHandle rather than straight to the widget, so Qt's modal
        // blocking applies as it would to a real click. The point is 8 px in from the box's left
        // edge and halfway down, mapped into the window's coordinates.
        QTest::mouseClick(compare->windowHandle(), Qt::LeftButton, {},
                          box->mapTo(compare.data(), QPoint(8, box->height() / 2)));
        clicked = box->isChecked() != before;
        // Rejecting ends the modal loop, which lets RunCommand below return.
        history->reject();
    });
    // Blocks until the queued work above rejects the history.
    window->RunCommand(MenuCommand::BackupHistory);
    EXPECT_TRUE(clicked) << "the history kept the Compare window from clicks";
    ASSERT_TRUE(compare) << "the Compare window closed with the history";
    EXPECT_TRUE(compare->isVisible());
    // The two backups differ only in the last minute digit, so both labels share this prefix and
    // end in 0 or 1.
    const QString taken = u"2026-12-14 09:3"_qs;
    EXPECT_EQ(compare->LabelA(), u"backup #%1, %2"_qs.arg(ids[0]).arg(taken + u'0'));
    EXPECT_EQ(compare->LabelB(), u"backup #%1, %2"_qs.arg(ids[1]).arg(taken + u'1'));
    compare->close();
}

// Compare Machines takes the first machine selected as A, whatever the rows' order; the sides are named by
// what they are.
TEST_F(MainWindowTraps, CompareMachinesKeepsTheOrderOfSelection)
{
    auto window = Start();
    ASSERT_TRUE(Answer(*window, 3));
    CMachinesListCtrl* local = window->LocalList();
    window->SetCurrentListForTest(local);
    // press-03 is selected first and press-01 is added to it, so the selection order is the
    // reverse of the row order.
    local->SelectRow(RowOf(local, u"press-03"_qs));
    local->SelectRow(RowOf(local, u"press-01"_qs), true);
    // Answers the remote-system question the compare command asks before launching.
    sessionPrompt.QueueRemoteSystem(CRemoteSystemAnswer{u"<multiple>"_qs, u"pw"_qs});
    window->RunCommand(MenuCommand::CompareMachines);
    // NotingLauncher runs nothing further, so no Compare window opens and only the recorded run is
    // checked.
    ASSERT_EQ(launcher.runs.size(), 1);
    ASSERT_EQ(launcher.runs[0].size(), 2);
    EXPECT_EQ(launcher.runs[0][0]->hostName, u"press-03"_qs);
    EXPECT_EQ(launcher.runs[0][1]->hostName, u"press-01"_qs);

    // MachineLabel falls back step by step. With only an address it shows the address; a system id
    // replaces that, and a host name replaces both. Each label is followed by " now".
    CMachine machine(CIpAddress::FromOctets(198, 18, 1, 5), false);
    EXPECT_EQ(CCompareCommand::MachineLabel(machine), u"198.18.1.5 now"_qs);
    machine.systemId = u"00:1B:5C:00:00:05"_qs;
    EXPECT_EQ(CCompareCommand::MachineLabel(machine), u"00:1B:5C:00:00:05 now"_qs);
    machine.hostName = u"press-05"_qs;
    EXPECT_EQ(CCompareCommand::MachineLabel(machine), u"press-05 now"_qs);
    EXPECT_EQ(CCompareCommand::FileLabel(u"/plant/approved/Press 2.0.zlk"_qs), u"Press 2.0.zlk"_qs);
}

// Shift+F10 opens the context menu of the list with the focus; F5 selects again the machines that were
// selected once they answer again.
TEST_F(MainWindowTraps, KeyboardMenuAndTheSelectionAcrossRefresh)
{
    auto window = Start();
    ASSERT_TRUE(Answer(*window, 3));
    CMachinesListCtrl* local = window->LocalList();
    // The window must be active and the list focused for Shift+F10 to reach the list.
    window->activateWindow();
    local->setFocus();
    local->SelectRow(RowOf(local, u"press-02"_qs));
    local->SelectRow(RowOf(local, u"press-03"_qs), true);

    QStringList items;
    // The popup runs its own loop during keyClick, so the timer reads its items and closes it; 50
    // ms gives the popup time to appear.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        for (QAction* action : menu->actions())
            items << action->text();
        menu->close();
    });
    QTest::keyClick(local, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(items.contains(u"Poll for Details"_qs)) << items.join(u'|').toStdString();
    // Opening the menu from the keyboard also makes the focused list the current one.
    EXPECT_EQ(window->CurrentList(), local);

    // Refresh empties the list at once. The earlier selection must carry over until the same
    // machines answer again.
    window->RunCommand(MenuCommand::RefreshLocal);
    EXPECT_EQ(local->RowCount(), 0);
    ASSERT_TRUE(Answer(*window, 3));
    // Lets work still pending after the rows arrive finish before the selection is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(DeviceIds(local, true), (QStringList{u"press-02"_qs, u"press-03"_qs}));
}

// The network list has the same filters as My machines; an empty one says what to do.
TEST_F(MainWindowTraps, TheNetworkListFiltersAndSaysWhatToDoWhenEmpty)
{
    auto window = Start();
    CMachinesListCtrl* local = window->LocalList();
    // The hint is a label on the list's viewport, shown while no machine has answered and hidden
    // once rows arrive.
    auto* hint = local->viewport()->findChild<QLabel*>(u"emptyListHint"_qs);
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(),
              u"No machine answered. Check the adapter in the status bar, then press Refresh (F5)."_qs);
    ASSERT_TRUE(Answer(*window, 3));
    EXPECT_FALSE(hint->isVisible());

    window->SetCurrentListForTest(local);
    // Filters toggles the filter bar of the current list, so the second call below hides it again.
    window->RunCommand(MenuCommand::Filters);
    ASSERT_TRUE(local->IsFilterBarShown());
    local->Header()->SetFilterText(CMachinesListCtrl::ColDeviceId, u"press-02"_qs);
    // The filter may take effect only after events are processed, so it is waited for; filtering
    // on press-02 leaves one row.
    ASSERT_TRUE(WaitFor([&] { return local->RowCount() == 1; })) << local->RowCount();
    local->Header()->SetFilterText(CMachinesListCtrl::ColDeviceId, QString());
    EXPECT_TRUE(WaitFor([&] { return local->RowCount() == 3; })) << "the hidden machines come back";
    window->RunCommand(MenuCommand::Filters);
    EXPECT_FALSE(local->IsFilterBarShown());
    EXPECT_EQ(local->RowCount(), 3);
}

// Select Non-compliant selects the machines that differ in both lists.
TEST_F(MainWindowTraps, SelectNonCompliantSelectsInBothLists)
{
    const QString path = dir.filePath(u"plant.xml"_qs);
    // A baseline with one rule: machines running the application Press should report APPVERSION
    // 2.0.
    WriteAll(path, "<BASELINE><RULE NAME=\"Presses\"><MATCH APPLICATION=\"Press\"/>"
                   "<WANTS APPVERSION=\"2.0\"/></RULE></BASELINE>\n");
    auto window = Start();
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(LoopbackUdp::SendTo(replyPort, Reply(n, "Press", n == 1 ? "2.0" : "1.9")));
    ASSERT_TRUE(WaitFor([&] { return window->LocalList()->RowCount() == 3; }));
    CMachinesListCtrl* local = window->LocalList();
    window->SetCurrentListForTest(local);
    local->SelectRow(RowOf(local, u"press-01"_qs));
    local->SelectRow(RowOf(local, u"press-03"_qs), true);
    // Puts press-01 and press-03 into My machines, taken from the current list's selection.
    window->RunCommand(MenuCommand::AddToMyMachines);
    ASSERT_TRUE(window->LoadBaseline(path));
    window->SetCurrentListForTest(window->UserList());
    // Run with My machines current, yet it selects in both lists: press-03 in My machines, and
    // press-02 and press-03 on the network.
    window->SelectNonCompliant();
    EXPECT_EQ(DeviceIds(window->UserList(), true), QStringList{u"press-03"_qs});
    EXPECT_EQ(DeviceIds(local, true), (QStringList{u"press-02"_qs, u"press-03"_qs}));
}

// Help: F1 opens the shipped manual in the browser (or says it is missing); About names the versions the
// program runs on; the toolbar's buttons say what they do.
TEST_F(MainWindowTraps, HelpMenuManualAboutAndTooltips)
{
    // The file does not exist yet, so the first trigger must report that it is missing.
    manual = dir.filePath(u"manual/index.html"_qs);
    auto window = Start();
    QMenu* help = MenuBarMenu(*window, u"&Help"_qs);
    ASSERT_TRUE(help);
    ASSERT_EQ(help->actions().size(), 2);
    EXPECT_EQ(help->actions()[0]->text(), u"Manual"_qs);
    EXPECT_EQ(help->actions()[0]->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(help->actions()[1]->text(), u"About Toviconf"_qs);

    help->actions()[0]->trigger();
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages[0].startsWith(u"The manual is not installed"_qs));
    QDir().mkpath(QFileInfo(manual).path());
    WriteAll(manual, "<html><body>Manual</body></html>");
    // The window has to be active for the F1 key pressed on the list to reach the Manual shortcut.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window->LocalList(), Qt::Key_F1);
    ASSERT_EQ(opened.size(), 1);
    // Once the file exists, F1 hands it to openUrl as a local-file URL.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(manual));
    // Separately from the test path, the manual installed with the program must exist on disk.
    EXPECT_TRUE(QFileInfo::exists(CtoviconfDlg::ManualPathInstalled()))
        << "the manual the program ships: " << CtoviconfDlg::ManualPathInstalled().toStdString();

    QString about;
    // About shows a modal message box, so the timer reads its text and informative text, saves a
    // picture of it, and accepts it so that trigger returns.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        about = box->text() + u'\n' + box->informativeText();
        box->adjustSize();
        EXPECT_TRUE(SaveScreenshot(*box, u"help-about.png"_qs));
        box->accept();
    });
    help->actions()[1]->trigger();
    EXPECT_TRUE(about.contains(u"Toviconf v5.0r7"_qs)) << about.toStdString();
    // Compared with the Qt version actually running, not a fixed string.
    EXPECT_TRUE(about.contains(u"Qt %1"_qs.arg(QString::fromLatin1(qVersion())))) << about.toStdString();
    EXPECT_TRUE(about.contains(u"OpenSSL 3"_qs)) << about.toStdString();

    // Each toolbar tooltip must be more than 20 characters longer than its button text, so the tip
    // says more than the label.
    for (QAction* action : window->findChild<QToolBar*>()->actions())
        EXPECT_GT(action->toolTip().size(), action->text().size() + 20) << action->text().toStdString();
}

// At 800x500 the status bar's text and the lists' titles are not cut off; the picture is taken at the
// sizes operators use.
TEST_F(MainWindowTraps, NothingIsCutOffAt800x500)
{
    auto window = Start();
    ASSERT_TRUE(Answer(*window, 3));
    // Three sizes, smallest first, applied to the same window one after another.
    for (const QSize size : {QSize(800, 500), QSize(1366, 768), QSize(1920, 1080)}) {
        window->resize(size);
        QCoreApplication::processEvents();
        // Refills the status text after the resize, before the labels are measured.
        window->ShowCounts();
        QCoreApplication::processEvents();
        // One pixel of slack is allowed; a window that cannot shrink to the requested width fails
        // here.
        EXPECT_LE(window->width(), size.width() + 1) << "the window cannot be as narrow as " << size.width();
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // Checks only visible labels with text: the status text, the legend, and labels whose
            // parent's name ends in Pane.
            if (!label->isVisible() || label->text().isEmpty() ||
                !(label->objectName() == u"statusText"_qs || label->objectName() == u"legend"_qs ||
                  label->parentWidget()->objectName().endsWith(u"Pane"_qs)))
                continue;
            // A wrapping label must be tall enough for its text at its current width. Any other
            // label must meet its size hint in both height and width.
            const int needed =
                label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << label->objectName().toStdString() << " at " << size.width();
            if (!label->wordWrap()) {
                EXPECT_GE(label->width(), label->sizeHint().width())
                    << label->objectName().toStdString() << " at " << size.width();
            }
        }
        // The picture is saved only at 800 wide.
        if (size.width() == 800) {
            EXPECT_TRUE(SaveScreenshot(*window, u"main-window-800.png"_qs));
        }
    }
}
