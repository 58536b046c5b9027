// The main window headless, with its discovery on loopback: a fake adapter list, a sender whose only
// row is loopback and whose destination is 127.0.0.1, and test ports.

#include "TestHelpers.h"
#include "app/CGSplitter.h"
#include "app/CLogWindow.h"
#include "app/CWarningBar.h"
#include "app/CtoviconfDlg.h"
#include "apps/CInstallPrompt.h"
#include "apps/InstallAppFixture.h"
#include "compare/gui/CDlgCompare.h"
#include "discovery/CBroadcastSender.h"
#include "discovery/LoopbackUdp.h"
#include "machines/CListIpAddresses.h"
#include "machines/CMachineList.h"
#include "machines/gui/CDlgAddMachines.h"
#include "machines/gui/CGBCGPHeaderCtrl.h"
#include "machines/gui/CIpAddressEdit.h"
#include "machines/gui/CMachinesListCtrl.h"
#include "platform/CScriptedPrompt.h"
#include "records/CBackupHistory.h"
#include "records/CRecordStore.h"
#include "records/CRecordsConfig.h"
#include "records/gui/CDlgOperationsJournal.h"
#include "session/CScriptedSessionPrompt.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionLoopRunner.h"
#include "session/CSocketTovi.h"
#include "session/gui/CDlgSocketTovi.h"
#include "session/gui/CRunnerWindowLauncher.h"
#include "session/gui/Screenshot.h"
#include "ui/CGBCGPEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "TestPrinters.h"

namespace {

// Builds the XML datagram a machine sends in answer to discovery: host name, the IP of interface
// 1, an IF of 1, the MAC and a fixed firmware version. The window keeps the MAC as the system ID,
// which is why Copy System ID yields the MAC given here. 5v0r7-B is the firmware the fleet report
// later compares with a baseline.
QByteArray Reply(const char* ip, const char* mac, const char* host)
{
    return QByteArray("<TOVI><HOSTNAME>") + host + "</HOSTNAME><IF1><IP>" + ip +
           "</IP></IF1><IF>1</IF><MAC>" + mac + "</MAC><VERSION>5v0r7-B</VERSION></TOVI>";
}

// Runs the event loop until the condition holds or two seconds pass.
template <typename Condition> bool WaitFor(Condition condition)
{
    // Processes events in slices of at most 20 ms, so replies that reach the listener's socket are
    // handled while waiting.
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The condition is checked once more after the deadline, so one that became true during the
    // last slice still counts.
    return condition();
}

// Searches depth first through submenus and matches only leaf actions, by the MenuCommand stored
// as an int in their data. The first match wins, and nullptr means the menu has no such command.
QAction* FindAction(QMenu* menu, MenuCommand command)
{
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            if (QAction* inner = FindAction(action->menu(), command))
                return inner;
        } else if (action->data().toInt() == int(command)) {
            return action;
        }
    }
    return nullptr;
}

// Records each session a command runs instead of running it; `during` stands in for the session.
class RecordingLauncher : public CSessionLauncher
{
public:
    // What one launched session would have done: the machines, the password, and the operation and
    // command text set by the window's configure step.
    struct Run_
    {
        CMachineList machines;
        QString password;
        SessionOperation operation;
        QString commandText;
    };

    // Runs the window's configure callback on a real CSocketTovi built over a local
    // CSessionLoopRunner, so the recorded operation and command text are the ones a session would
    // get. Nothing else is done with the session. Every call is recorded, then during lets a test
    // change the machines the way the session would, and the run always reports success.
    bool Run(const CMachineList& machines, const QString& password, const Configure& configure) override
    {
        CSessionLoopRunner rows;
        CSocketTovi session(rows);
        configure(session);
        // The command text is taken after configure, once the window has set it.
        runs.append({machines, password, session.GetOperation(), session.TakeCommandText()});
        // during is optional; when it is null, the machines stay as they were.
        if (during)
            during(machines);
        return true;
    }

    QList<Run_> runs;
    std::function<void(const CMachineList&)> during;
};

// The browser and the install dialog with prepared answers.
class ScriptedInstallPrompt : public CInstallPrompt
{
public:
    // Logs each browse as the start path and the folder name joined by '|', so a test can check
    // where the browser opened. An empty chosen path stands for cancel and returns false.
    bool ChooseApplication(const QString& startPath, const QString& folderName, QString& path) override
    {
        browsed << startPath + u'|' + folderName;
        path = chosen;
        return !chosen.isEmpty();
    }
    // Keeps the custom options the window passed in, to show that all 64 bits reach the dialog,
    // then always accepts with the prepared answer.
    bool AskInstall(const CInstallDialogInput& input, CInstallDialogResult& result) override
    {
        askedCustom = input.customOptions;
        result = answer;
        return true;
    }

    QString chosen;
    QStringList browsed;
    uint64_t askedCustom = 0;
    CInstallDialogResult answer;
};

// Each test gets a temporary folder holding the ini and the settings, two free loopback ports, and
// a broadcast sender limited to the loopback interface, so discovery never leaves this host. The
// prompts, the launcher and the install prompt are scripted fakes that the window reaches through
// the Environment.
class MainWindowTest : public ::testing::Test
{
protected:
    // Test mode moves QSettings and the standard locations into test folders. The folders group is
    // removed so that a folder remembered by an earlier test does not change where dialogs start.
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().remove(u"folders"_qs); // no folder remembered from an earlier test
        ASSERT_TRUE(dir.isValid());
        iniPath = dir.filePath(u"toviconf.ini"_qs);
        // adapter=5 names an adapter that does not exist, since the environment lists only one.
        // The start test checks that the window falls back to 0 and writes 0 back.
        WriteAll(iniPath, "[misc]\r\nname=Toviconf\r\ncopyright=(c) Korvane\r\nadapter=5\r\n");
        settings = dir.filePath(u"settings"_qs);
        // Listener and sender use separate ports: the window listens for replies on replyPort, and
        // its queries go to queryPort, where a test socket can read them.
        replyPort = LoopbackUdp::FreePort();
        queryPort = LoopbackUdp::FreePort();
        sender = std::make_unique<CBroadcastSender>(queryPort);
        // Queries go to the loopback address instead of a broadcast address.
        sender->SetDestination(LoopbackUdp::kLoopback);
        // Replaces the host's interface list with a single loopback row that is up, can broadcast
        // and has netmask 255.0.0.0. The sender then has exactly one interface to send on,
        // whatever interfaces the host has.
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

    // Builds a fresh Environment on each call, so a test can change one entry before constructing
    // a window. The URL opener records every URL and returns browserStarts as it stands at the
    // time of the call, so a test can turn the browser off partway through.
    CtoviconfDlg::Environment Environment()
    {
        CtoviconfDlg::Environment env;
        env.settingsFolder = settings;
        env.iniPath = iniPath;
        env.replyPort = replyPort;
        env.sender = sender.get();
        env.prompt = &prompt;
        env.sessionPrompt = &sessionPrompt;
        env.launcher = &launcher;
        env.installPrompt = &installPrompt;
        env.openUrl = [this](const QUrl& url) {
            openedUrls << url.toString();
            return browserStarts;
        };
        // A fixed virtual screen keeps the placement checks independent of the monitors on the
        // host running the tests.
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
        return env;
    }

    // Calls Create, Initialise and show, in that order. A failed Create is only an EXPECT, so the
    // window is still returned and the test goes on.
    std::unique_ptr<CtoviconfDlg> Start()
    {
        auto window = std::make_unique<CtoviconfDlg>(Environment());
        EXPECT_TRUE(window->Create());
        window->Initialise();
        window->show();
        return window;
    }

    // One machine answers discovery; its row in the local list is selected and that list is current.
    bool AnswerAndSelectOneMachine(CtoviconfDlg& window)
    {
        // The send comes first and short-circuits: if it fails, there is no two-second wait. The
        // reply's address, MAC and host name become the one row.
        if (!LoopbackUdp::SendTo(replyPort, Reply("10.0.0.1", "AB:CD", "press-01")) ||
            !WaitFor([&] { return window.LocalList()->RowCount() == 1; }))
            return false;
        // Commands act on the current list, and a headless window does not get one from focus, so
        // it is set here.
        window.SetCurrentListForTest(window.LocalList());
        window.LocalList()->SelectRow(0);
        return true;
    }

    QTemporaryDir dir;
    QString iniPath;
    QString settings;
    uint16_t replyPort = 0;
    uint16_t queryPort = 0;
    std::unique_ptr<CBroadcastSender> sender;
    CScriptedPrompt prompt;
    CScriptedSessionPrompt sessionPrompt;
    // These are fixture fields, so they outlive any window made in a test body, and their recorded
    // state can be read after each command.
    RecordingLauncher launcher;
    ScriptedInstallPrompt installPrompt;
    QStringList openedUrls;
    // Read by the URL opener on each call; false makes opening a page fail.
    bool browserStarts = true;
};

// Receives what the window broadcasts on the query port.
class QueryPortReader
{
public:
    // Binds a UDP socket to loopback at the given port to receive what the window sends there. If
    // the bind fails, the socket is closed and fd becomes -1, which IsOpen reports.
    explicit QueryPortReader(uint16_t port)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(LoopbackUdp::kLoopback);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~QueryPortReader()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool IsOpen() const { return fd >= 0; }
    // The read does not block: with no datagram waiting, recv gives -1, which becomes an empty
    // array. A datagram longer than 2048 bytes is cut to that size.
    QByteArray Next()
    {
        char buffer[2048] = {};
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return QByteArray(buffer, int(std::max<ssize_t>(got, 0)));
    }

private:
    // The socket is created by the member initializer, before the constructor body binds it.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
};

// The user's data folder (where the records store lives) in a temporary folder while it lives: the home
// folder too, as the tests' standard paths are in test mode.
class ScopedDataFolder
{
public:
    // Saves HOME and XDG_DATA_HOME and points both into a temporary folder, so the records store
    // and the records settings path resolve inside it. It must be created before anything reads
    // those paths.
    ScopedDataFolder() : home(qgetenv("HOME")), data(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("HOME", QFile::encodeName(dir.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(u"share"_qs)));
    }
    // The environment is restored in the destructor body, before the temporary folder is removed
    // along with the members.
    ~ScopedDataFolder()
    {
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", data);
    }
    QString Path() const { return dir.path(); }

private:
    QTemporaryDir dir;
    QByteArray home;
    QByteArray data;
};

} // namespace

TEST_F(MainWindowTest, StartsFromTheIniAndSavesItsStateAtClose)
{
    {
        // The window lives in an inner block, so it is closed and destroyed before the ini and the
        // settings are read back.
        auto window = Start();
        EXPECT_EQ(window->windowTitle(), u"Toviconf v5.0r7");
        EXPECT_EQ(window->ChosenAdapter(), 0); // 5 is beyond the one adapter
        EXPECT_FALSE(window->IsLogShown());
        EXPECT_FALSE(window->LogWindow()->isVisible());
        EXPECT_TRUE(window->Listener().IsOpen());
        EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join(u'|').toStdString();

        // The log is toggled through the same command the menu uses, with the local list current.
        window->SetCurrentListForTest(window->LocalList());
        window->RunCommand(MenuCommand::LogWindow);
        EXPECT_TRUE(window->LogWindow()->isVisible());
        // Without a stored position the log takes about a quarter of the space below the toolbar.
        const int space = window->LogWindow()->parentWidget()->height();
        // The tolerance is the splitter bar's thickness plus 2 pixels.
        EXPECT_NEAR(window->LogWindow()->height(), space / 4, CGSplitter::barThickness + 2) << space;
        window->close();
    }
    // The out-of-range adapter from the ini was saved back as the adapter actually chosen.
    EXPECT_TRUE(ReadAll(iniPath).contains("adapter=0\r\n"));
    CToviConfConfig saved(settings);
    saved.Load(nullptr);
    EXPECT_FALSE(saved.Value(u"rect").isEmpty());
    EXPECT_FALSE(saved.Value(u"splitter").isEmpty());
    EXPECT_FALSE(saved.Value(u"splitterlog").isEmpty());
    // The Compliance column is hidden without a baseline: its 0 keeps the list's own width at the next start.
    EXPECT_EQ(saved.ColumnWidths(), (QList<int>{120, 120, 180, 120, 70, 120, 120, 120, 80, 120, 0}));
    EXPECT_TRUE(saved.Value(u"appfolder").isEmpty()); // default folders are not written
}

// The log keeps the height it was given and the lists take what the window gains; shrinking the window and
// growing it again puts every pane back; the last column reaches the list's right edge.
TEST_F(MainWindowTest, ExtraHeightGoesToTheListsAndComesBackAfterShrinking)
{
    auto window = Start();
    // Starts 640 pixels high with the log shown, then grows by 300.
    window->resize(1600, 640);
    window->SetCurrentListForTest(window->LocalList());
    window->RunCommand(MenuCommand::LogWindow);
    QCoreApplication::processEvents();
    const auto heights = [&] {
        return QList<int>{window->UserList()->height(), window->LocalList()->height(),
                          window->LogWindow()->height()};
    };
    const QList<int> before = heights();
    EXPECT_GT(before[0], 100) << "the user's list is more than a row or two high";

    window->resize(1600, 940);
    QCoreApplication::processEvents();
    const QList<int> grown = heights();
    EXPECT_EQ(grown[2], before[2]) << "the log keeps its height";
    EXPECT_GT(grown[0], before[0] + 100);
    EXPECT_GT(grown[1], before[1] + 100);

    // Squeezed to 260 pixels, well below what the panes need, then returned to 640. Every pane
    // must come back to its earlier height, so squeezing must not lose the stored sizes.
    window->resize(1600, 260);
    QCoreApplication::processEvents();
    window->resize(1600, 640);
    QCoreApplication::processEvents();
    EXPECT_EQ(heights(), before) << "shrinking and growing again changes nothing";

    // In both lists the last column must end exactly at the viewport's right edge, leaving no gap
    // after it.
    for (CMachinesListCtrl* list : {window->UserList(), window->LocalList()}) {
        const QHeaderView* header = list->header();
        const int last = header->count() - 1;
        EXPECT_EQ(header->sectionViewportPosition(last) + header->sectionSize(last),
                  header->viewport()->width())
            << list->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, WithoutAProgramNameItDoesNotStart)
{
    // The ini has no name= entry, so Create fails and shows a single message.
    WriteAll(iniPath, "[misc]\r\ncopyright=x\r\n");
    CtoviconfDlg window(Environment());
    EXPECT_FALSE(window.Create());
    EXPECT_EQ(prompt.messages, QStringList{u"No ini file found"_qs});
}

TEST_F(MainWindowTest, SavedPlacementOffTheScreenIsCorrected)
{
    QDir().mkpath(settings);
    // The saved rect text gives x 3000, y 100, right 3800 and bottom 700: an 800 by 600 window
    // starting past the 1920-pixel screen, so x moves to 0 and y stays. The column widths 200,0,50
    // are read by position, and the 0 keeps the list's own width of 120 for column 1.
    WriteAll(
        settings + u"/settings.xml"_qs,
        "<VZELKOR>\r\n <rect>3000,100,3800,700</rect>\r\n <colwidths>200,0,50</colwidths>\r\n</VZELKOR>");
    auto window = Start();
    EXPECT_EQ(window->geometry(), QRect(0, 100, 800, 600));
    for (CMachinesListCtrl* list : {window->UserList(), window->LocalList()}) {
        EXPECT_EQ(list->ColumnWidth(0), 200);
        EXPECT_EQ(list->ColumnWidth(1), 120); // 0 keeps the list's own width
        EXPECT_EQ(list->ColumnWidth(2), 50);
    }
}

TEST_F(MainWindowTest, RepliesReachBothListsAndRefreshAsksAgain)
{
    auto window = Start();
    // A kept machine of the user list, known by its system ID and port.
    CMachineMap& user = window->UserList()->Machines();
    CListIpAddresses kept;
    kept.append(CIpAddress::FromOctets(10, 9, 9, 9));
    user.SyncKept(kept);
    CMachine* keptRecord = user.Find(CIpAddress::FromOctets(10, 9, 9, 9));
    keptRecord->systemId = u"00:50:C2:00:00:02"_qs;
    keptRecord->port = 1;
    user.Reindex(*keptRecord);

    ASSERT_TRUE(LoopbackUdp::SendTo(replyPort, Reply("10.0.0.1", "00:50:C2:00:00:01", "press-01")));
    ASSERT_TRUE(LoopbackUdp::SendTo(replyPort, Reply("10.0.0.2", "00:50:C2:00:00:02", "press-02")));
    ASSERT_TRUE(WaitFor([&] { return window->LocalList()->RowCount() == 2; }));
    EXPECT_EQ(window->LocalList()->ItemText(0, 1), u"press-02"); // new rows go to the top
    EXPECT_EQ(keptRecord->hostName, u"press-02");
    EXPECT_EQ(keptRecord->answerState, CMachine::AnswerAnswered);
    EXPECT_TRUE(keptRecord->kept);
    const int keptRow = window->UserList()->FindItem(keptRecord);
    ASSERT_GE(keptRow, 0);
    EXPECT_EQ(window->UserList()->RowColour(keptRow), CMachinesListCtrl::kBlack);

    // F5: the local list empties and the query goes out again.
    int query = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The test socket is bound before the refresh, so the query is already in its buffer when the
    // non-blocking recv reads it.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(queryPort);
    at.sin_addr.s_addr = htonl(LoopbackUdp::kLoopback);
    ASSERT_EQ(::bind(query, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // Refresh empties the local list at once and sends the query before RunCommand returns.
    window->RunCommand(MenuCommand::RefreshLocal);
    EXPECT_EQ(window->LocalList()->RowCount(), 0);
    char buffer[64] = {};
    const ssize_t got = ::recv(query, buffer, sizeof buffer, MSG_DONTWAIT);
    ::close(query);
    // The query is this fixed text and nothing more.
    EXPECT_EQ(QByteArray(buffer, int(std::max<ssize_t>(got, 0))), QByteArray("Tovi:KnockKnock"));
}

TEST_F(MainWindowTest, ContextMenuCommandsActOnTheCurrentList)
{
    auto window = Start();
    ASSERT_TRUE(AnswerAndSelectOneMachine(*window));
    // AnswerAndSelectOneMachine made the local list current with its only row selected, and the
    // menu is built for that state.
    std::unique_ptr<QMenu> menu = window->BuildContextMenu();
    ASSERT_TRUE(FindAction(menu.get(), MenuCommand::CopySystemId));
    EXPECT_TRUE(FindAction(menu.get(), MenuCommand::CopySystemId)->isEnabled());
    EXPECT_FALSE(FindAction(menu.get(), MenuCommand::RemoveMachines)->isEnabled()); // local list
    EXPECT_TRUE(FindAction(menu.get(), MenuCommand::Filters)->isEnabled());
    FindAction(menu.get(), MenuCommand::CopySystemId)->trigger();
    // The system ID is the reply's MAC, with CRLF appended.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"AB:CD\r\n");

    // Debug is a toggle; one trigger turns it on.
    FindAction(menu.get(), MenuCommand::Debug)->trigger();
    EXPECT_TRUE(window->IsDebug());

    // Widening a column of the current list widens the other list's; the list that is not current does not.
    emit window->LocalList()->columnWidthChanging(window->LocalList(), 3, 222);
    EXPECT_EQ(window->UserList()->ColumnWidth(3), 222);
    // The user list is not current, so its change leaves local column 4 at 70, its width from the
    // start.
    emit window->UserList()->columnWidthChanging(window->UserList(), 4, 99);
    EXPECT_EQ(window->LocalList()->ColumnWidth(4), 70);
    // A null current list is accepted and reported back as null.
    window->SetCurrentListForTest(nullptr);
    EXPECT_EQ(window->CurrentList(), nullptr);
}

// The text is the ID plus CRLF, cut to 63 characters. For example, 70 x's give 63 x's with no line
// end, 62 x's keep only the CR, and an empty ID gives just CRLF.
TEST(MainWindowClipboard, SystemIdTextIsCutAt63Characters)
{
    EXPECT_EQ(CtoviconfDlg::SystemIdClipboardText(QString()), u"\r\n");
    EXPECT_EQ(CtoviconfDlg::SystemIdClipboardText(u"00:11"_qs), u"00:11\r\n");
    EXPECT_EQ(CtoviconfDlg::SystemIdClipboardText(QString(70, u'x')), QString(63, u'x'));
    EXPECT_EQ(CtoviconfDlg::SystemIdClipboardText(QString(62, u'x')), QString(62, u'x') + u'\r');
}

TEST_F(MainWindowTest, KeptMachinesFromTheFileTakeTheirRepliesAndTurnBlack)
{
    QDir().mkpath(settings);
    // Two kept machines; only the first carries a MAC, which becomes its system ID.
    WriteAll(
        settings + u"/machines.xml"_qs,
        "<MACHINES><MACHINE><IF1></IF1><IF2></IF2><IF>1</IF><MAC>AA:01</MAC><KEY>10.0.0.7</KEY></MACHINE>"
        "<MACHINE><IF1></IF1><IF2></IF2><KEY>10.0.0.8</KEY></MACHINE></MACHINES>");
    auto window = Start();
    CMachinesListCtrl* user = window->UserList();
    ASSERT_EQ(user->RowCount(), 2);
    CMachine* kept = user->Machines().Find(CIpAddress::FromOctets(10, 0, 0, 7));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->systemId, u"AA:01");
    // The row stays grey until the machine answers.
    EXPECT_EQ(user->RowColour(user->FindItem(kept)), CMachinesListCtrl::kGrey);
    // The reply adds a local row and also updates the kept record, which turns black.
    ASSERT_TRUE(LoopbackUdp::SendTo(replyPort, Reply("10.0.0.7", "AA:01", "press-07")));
    ASSERT_TRUE(WaitFor([&] { return window->LocalList()->RowCount() == 1; }));
    EXPECT_EQ(kept->hostName, u"press-07");
    EXPECT_EQ(user->RowColour(user->FindItem(kept)), CMachinesListCtrl::kBlack);
}

// Black means answered since the last refresh, in both lists: a refresh greys the kept rows until their
// machines answer again, a machine added by its address turns black when it answers, and the titles and the
// status bar count the rows as they arrive, not at the next tick.
TEST_F(MainWindowTest, RowsAndCountsSayWhoAnsweredSinceTheRefresh)
{
    QDir().mkpath(settings);
    WriteAll(
        settings + u"/machines.xml"_qs,
        "<MACHINES><MACHINE><IF1></IF1><IF2></IF2><IF>1</IF><MAC>AA:07</MAC><KEY>10.0.0.7</KEY></MACHINE>"
        "<MACHINE><IF1></IF1><IF2></IF2><KEY>10.0.0.8</KEY></MACHINE></MACHINES>");
    auto window = Start();
    CMachinesListCtrl* user = window->UserList();
    CMachine* known = user->Machines().Find(CIpAddress::FromOctets(10, 0, 0, 7));
    CMachine* added = user->Machines().Find(CIpAddress::FromOctets(10, 0, 0, 8));
    ASSERT_TRUE(known && added);
    const auto colour = [&](const CMachine* record) { return user->RowColour(user->FindItem(record)); };

    ASSERT_TRUE(LoopbackUdp::SendTo(replyPort, Reply("10.0.0.7", "AA:07", "press-07")));
    ASSERT_TRUE(LoopbackUdp::SendTo(replyPort, Reply("10.0.0.8", "AA:08", "press-08")));
    ASSERT_TRUE(WaitFor([&] { return window->LocalList()->RowCount() == 2; }));
    // After one more turn of the event loop, the title and the status bar must already count both
    // rows.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->LocalTitleText(), u"On the network (2)"_qs);
    EXPECT_EQ(colour(known), CMachinesListCtrl::kBlack);
    EXPECT_EQ(colour(added), CMachinesListCtrl::kBlack) << "added by address, it answered";
    EXPECT_EQ(added->hostName, u"press-08"_qs);
    EXPECT_TRUE(added->kept);
    EXPECT_TRUE(
        window->StatusBarText().contains(u"My machines: 2 answered, 0 silent; network: 2 answered"_qs))
        << window->StatusBarText().toStdString();

    // Refresh greys every kept row and empties the local list before any machine answers again.
    window->RunCommand(MenuCommand::RefreshLocal);
    EXPECT_EQ(colour(known), CMachinesListCtrl::kGrey);
    EXPECT_EQ(colour(added), CMachinesListCtrl::kGrey);
    EXPECT_EQ(window->LocalTitleText(), u"On the network (0)"_qs);
    ASSERT_TRUE(LoopbackUdp::SendTo(replyPort, Reply("10.0.0.7", "AA:07", "press-07")));
    ASSERT_TRUE(WaitFor([&] { return window->LocalList()->RowCount() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->LocalTitleText(), u"On the network (1)"_qs);
    EXPECT_EQ(colour(known), CMachinesListCtrl::kBlack);
    EXPECT_EQ(colour(added), CMachinesListCtrl::kGrey) << "it has not answered since the refresh";
    EXPECT_TRUE(
        window->StatusBarText().contains(u"My machines: 1 answered, 1 silent; network: 1 answered"_qs))
        << window->StatusBarText().toStdString();
}

TEST_F(MainWindowTest, AddMachinesAppliesTheWorkingSetAndSavesTheList)
{
    QDir().mkpath(settings);
    WriteAll(settings + u"/machines.xml"_qs,
             "<MACHINES><MACHINE><IF1></IF1><IF2></IF2><KEY>10.0.0.7</KEY></MACHINE></MACHINES>");
    auto window = Start();
    window->SetCurrentListForTest(window->UserList());
    // The dialog opens with the kept address; the operator adds a range of two and presses OK.
    QTimer::singleShot(0, [] {
        // This callback runs inside the dialog's modal loop once RunCommand opens it. An ASSERT
        // here leaves only the callback.
        auto* dialog = qobject_cast<CDlgAddMachines*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->Addresses().size(), 1);
        dialog->RangeFirstField()->SetAddress(CIpAddress::FromOctets(10, 0, 0, 20));
        dialog->RangeEndEdit()->SetText(u"21"_qs);
        dialog->AddRangeButton()->click();
        dialog->OkButton()->click();
    });
    window->RunCommand(MenuCommand::AddMachines);
    CMachinesListCtrl* user = window->UserList();
    EXPECT_EQ(user->RowCount(), 3);
    for (int row = 0; row < user->RowCount(); ++row)
        EXPECT_EQ(user->RecordAt<CMachine>(row)->answerState, CMachine::AnswerWaiting);
    QCoreApplication::processEvents(); // saves are written when control is back in the event loop
    const QByteArray file = ReadAll(settings + u"/machines.xml"_qs);
    for (const char* key : {"<KEY>10.0.0.7</KEY>", "<KEY>10.0.0.20</KEY>", "<KEY>10.0.0.21</KEY>"})
        EXPECT_TRUE(file.contains(key)) << key;
}

// Remove asks first; a no keeps the machines and the file.
// Backup History... offers the machine's stored backups; Restore installs the stored bytes after the operator
// confirms and gives the password, and asks nothing else.
TEST_F(MainWindowTest, RestoreInstallsTheStoredBackupAfterConfirmAndPassword)
{
    auto window = Start();
    ASSERT_TRUE(AnswerAndSelectOneMachine(*window));
    std::unique_ptr<QMenu> menu = window->BuildContextMenu();
    QAction* history = FindAction(menu.get(), MenuCommand::BackupHistory);
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->isEnabled());
    CMachine* machine = window->LocalList()->RecordAt<CMachine>(0);

    const QString app = dir.filePath(u"stored.zlk"_qs);
    // A backup file as the store keeps it.
    InstallAppFixture::WriteNewApp(app);
    CRecordsConfig config;
    QString error;
    ASSERT_TRUE(CRecordsConfig::Load(config, error)) << error.toStdString();
    CRecordStore store(config);
    ASSERT_TRUE(store.Open(error)) << error.toStdString();
    CBackupRecord record;
    // The system ID differs on each run, so this record cannot be confused with one stored by an
    // earlier run.
    record.systemId = u"RESTORE-TEST-"_qs + QString::number(QDateTime::currentMSecsSinceEpoch());
    record.address = machine->address.ToText();
    record.origin = u"backup"_qs;
    ASSERT_TRUE(CBackupHistory(store).StoreFile(app, record, error)) << error.toStdString();

    // The confirmation is refused, so RestoreBackup returns false and no session starts.
    prompt.QueueAnswer(false); // not confirmed
    EXPECT_FALSE(window->RestoreBackup(*machine, record));
    EXPECT_TRUE(launcher.runs.isEmpty());

    // Confirmed this time; the password comes from the session prompt, and a single InstallApp
    // session runs on this machine alone.
    prompt.QueueAnswer(true);
    sessionPrompt.QueuePassword(u"pw"_qs);
    EXPECT_TRUE(window->RestoreBackup(*machine, record));
    ASSERT_EQ(launcher.runs.size(), 1);
    EXPECT_EQ(launcher.runs[0].operation, SessionOperation::InstallApp);
    EXPECT_EQ(launcher.runs[0].password, u"pw"_qs);
    EXPECT_EQ(launcher.runs[0].machines, CMachineList{machine});
    // Two questions in total over both attempts, and no message: a restore asks for nothing beyond
    // confirmation and password.
    ASSERT_EQ(prompt.questions.size(), 2);
    EXPECT_TRUE(prompt.questions.last().startsWith(u"Restore "_qs)) << prompt.questions.last().toStdString();
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join(u'|').toStdString();

    // From the history, two stored backups open the compare window; one asks the machine for what it runs.
    CBackupHistory stored(store);
    // Two stored backups, here the same record twice, are compared directly without a session. The
    // window they open is kept as the last compare window.
    window->CompareStoredBackups(stored, {record, record}, machine);
    ASSERT_TRUE(window->LastCompareWindow());
    EXPECT_TRUE(window->LastCompareWindow()->LabelA().startsWith(u"backup #%1, "_qs.arg(record.id)))
        << "each side says which stored backup it is";
    window->LastCompareWindow()->close();
    // With one stored backup, the other side must be the machine's running application, so a
    // Backup session runs once the remote-system details are given.
    sessionPrompt.QueueRemoteSystem(CRemoteSystemAnswer{machine->address.ToText(), u"pw"_qs});
    window->CompareStoredBackups(stored, {record}, machine);
    ASSERT_EQ(launcher.runs.size(), 2);
    EXPECT_EQ(launcher.runs[1].operation, SessionOperation::Backup);
}

TEST_F(MainWindowTest, RemoveAsksBeforeTheListAndItsFileChange)
{
    QDir().mkpath(settings);
    WriteAll(settings + u"/machines.xml"_qs,
             "<MACHINES><MACHINE><IF1></IF1><IF2></IF2><KEY>10.0.0.7</KEY></MACHINE>"
             "<MACHINE><IF1></IF1><IF2></IF2><KEY>10.0.0.8</KEY></MACHINE></MACHINES>");
    auto window = Start();
    CMachinesListCtrl* user = window->UserList();
    window->SetCurrentListForTest(user);
    window->RunCommand(MenuCommand::SelectAll);
    // Refused, so both rows stay, and after the event loop runs the saved file still lists them.
    prompt.QueueAnswer(false);
    window->RunCommand(MenuCommand::RemoveMachines);
    EXPECT_EQ(prompt.questions.last(), u"Remove 2 machines from your list?"_qs);
    EXPECT_EQ(user->RowCount(), 2);
    // Saves are written from the event loop, so it has to run before the file is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ReadAll(settings + u"/machines.xml"_qs).contains("<KEY>10.0.0.8</KEY>"));

    // With one machine selected, the question names its address instead of giving a count.
    user->SelectRow(user->FindItem(user->Machines().Find(CIpAddress::FromOctets(10, 0, 0, 8))));
    prompt.QueueAnswer(true);
    window->RunCommand(MenuCommand::RemoveMachines);
    EXPECT_EQ(prompt.questions.last(), u"Remove 10.0.0.8 from your list?"_qs);
    EXPECT_EQ(user->RowCount(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ReadAll(settings + u"/machines.xml"_qs).contains("<KEY>10.0.0.8</KEY>"));
}

TEST_F(MainWindowTest, SessionCommandsAreOfferedOnBothListsAndDispatched)
{
    auto window = Start();
    ASSERT_TRUE(LoopbackUdp::SendTo(replyPort, Reply("10.0.0.1", "AB:CD", "press-01")));
    ASSERT_TRUE(WaitFor([&] { return window->LocalList()->RowCount() == 1; }));
    CMachine* record = window->LocalList()->RecordAt<CMachine>(0);

    // The user list has no rows here, so each session command must be disabled there. On the local
    // list, with its one row, they are enabled.
    for (CMachinesListCtrl* list : {window->UserList(), window->LocalList()}) {
        window->SetCurrentListForTest(list);
        list->SelectRow(0);
        std::unique_ptr<QMenu> menu = window->BuildContextMenu();
        const bool rows = list->RowCount() > 0;
        for (const MenuCommand command :
             {MenuCommand::PollForDetails, MenuCommand::StartWebInterface, MenuCommand::Configure,
              MenuCommand::StrobeIdentLights, MenuCommand::Restart}) {
            QAction* action = FindAction(menu.get(), command);
            ASSERT_TRUE(action) << int(command);
            EXPECT_EQ(action->isEnabled(), rows) << int(command);
        }
    }
    EXPECT_EQ(FindAction(window->BuildContextMenu().get(), MenuCommand::PollForDetails)->text(),
              u"Poll for Details"_qs);

    // Poll: every selected machine in one run without a password; its row is shown again afterwards.
    launcher.during = [](const CMachineList& machines) {
        for (CMachine* machine : machines)
            machine->hostName = u"press-01-polled"_qs;
    };
    // Poll runs every selected machine in one session and asks for no password.
    window->RunCommand(MenuCommand::PollForDetails);
    ASSERT_EQ(launcher.runs.size(), 1);
    EXPECT_EQ(launcher.runs[0].machines, CMachineList{record});
    EXPECT_EQ(launcher.runs[0].operation, SessionOperation::Poll);
    EXPECT_TRUE(launcher.runs[0].password.isEmpty());
    EXPECT_EQ(window->LocalList()->ItemText(0, 1), u"press-01-polled");

    // A double-click on a row polls too.
    launcher.during = nullptr;
    QAbstractItemView* view = window->LocalList();
    const QRect cell = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      cell.center()); // the press a double-click follows
    // A double-click on a row starts the same Poll session.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(launcher.runs.size(), 2);
    EXPECT_EQ(launcher.runs[1].operation, SessionOperation::Poll);

    // Restart asks the Remote System details and runs with the password given.
    sessionPrompt.QueueRemoteSystem(CRemoteSystemAnswer{u"10.0.0.1"_qs, u"s3cret"_qs});
    window->RunCommand(MenuCommand::Restart);
    ASSERT_EQ(launcher.runs.size(), 3);
    // The remote-system prompt was asked for the selected machine's address; its password is the
    // one the Restart session runs with.
    EXPECT_EQ(sessionPrompt.remoteRequests.last().target, u"10.0.0.1"_qs);
    EXPECT_EQ(launcher.runs[2].operation, SessionOperation::Restart);
    EXPECT_EQ(launcher.runs[2].password, u"s3cret"_qs);

    // The web interface opens the machine's address over HTTP through the URL opener, without a
    // session.
    window->RunCommand(MenuCommand::StartWebInterface);
    EXPECT_EQ(openedUrls, QStringList{u"http://10.0.0.1/"_qs});
    const qsizetype shown = prompt.messages.size();
    // No browser: the operator is told, with the address to copy.
    browserStarts = false;
    // The opener now fails, so the operator gets a warning that ends with the URL.
    window->RunCommand(MenuCommand::StartWebInterface);
    ASSERT_EQ(prompt.messages.size(), shown + 1);
    EXPECT_TRUE(prompt.messages.last().endsWith(u"\n\nhttp://10.0.0.1/"_qs))
        << prompt.messages.last().toStdString();
    EXPECT_EQ(prompt.icons.last(), COperatorPrompt::Icon::Warning);
}

// Program > Fleet Report...: the page names every machine of both lists once and opens in the browser;
// without a browser the operator is told where the file is.
TEST_F(MainWindowTest, FleetReportCoversBothListsAndOpensInTheBrowser)
{
    QDir().mkpath(settings);
    // The kept host name is escaped in the XML, and the page must show it escaped again, wrapped
    // in bdi.
    WriteAll(settings + u"/machines.xml"_qs,
             "<MACHINES><MACHINE><HOSTNAME>kept-&lt;b&gt;</HOSTNAME><IF1></IF1><IF2></IF2><KEY>10.0.0.9</KEY>"
             "</MACHINE></MACHINES>");
    auto window = Start();
    ASSERT_TRUE(AnswerAndSelectOneMachine(*window));

    // The report is written to a file and opened through the URL opener, which records its file
    // URL.
    window->ShowFleetReport();
    ASSERT_EQ(openedUrls.size(), 1);
    const QString path = QUrl(openedUrls.first()).toLocalFile();
    const QString page = QString::fromUtf8(ReadAll(path));
    EXPECT_TRUE(page.contains(u"press-01"_qs));
    EXPECT_TRUE(page.contains(u"<bdi>kept-&lt;b&gt;</bdi> (silent)"_qs)) << "a kept machine that did not answer";
    // Exactly two cells begin with that sort key, one for each machine, so no machine appears
    // twice.
    EXPECT_EQ(page.count(u"<td data-sort=\"0100000000"_qs), 2) << "each machine once";

    // With a baseline loaded, the page has the Compliance column the lists show.
    WriteAll(dir.filePath(u"plant.xml"_qs),
             "<BASELINE><RULE><WANTS FIRMWARE=\"5v3r1-R\"/></RULE></BASELINE>");
    // The baseline wants firmware 5v3r1-R, but the answering machine reports the 5v0r7-B from
    // Reply, so the page shows it as differing.
    ASSERT_TRUE(window->LoadBaseline(dir.filePath(u"plant.xml"_qs)));
    window->ShowFleetReport();
    ASSERT_EQ(openedUrls.size(), 2);
    const QString withBaseline = QString::fromUtf8(ReadAll(QUrl(openedUrls.last()).toLocalFile()));
    EXPECT_TRUE(withBaseline.contains(u"Baseline: <bdi>plant.xml</bdi>."_qs));
    EXPECT_TRUE(withBaseline.contains(u"differs:</span> <bdi>firmware 5v0r7-B, wants 5v3r1-R"_qs));

    // Without a browser, the message names the report file instead.
    browserStarts = false;
    const qsizetype shown = prompt.messages.size();
    window->ShowFleetReport();
    ASSERT_EQ(prompt.messages.size(), shown + 1);
    EXPECT_TRUE(prompt.messages.last().contains(u"fleet-report-"_qs)) << prompt.messages.last().toStdString();
    EXPECT_EQ(prompt.icons.last(), COperatorPrompt::Icon::Warning);
}

TEST_F(MainWindowTest, FileCommandsAreDispatchedAndTheFirmwareFoldersRemembered)
{
    auto window = Start();
    ASSERT_TRUE(AnswerAndSelectOneMachine(*window));

    std::unique_ptr<QMenu> menu = window->BuildContextMenu();
    const QList<QPair<MenuCommand, QString>> items = {
        {MenuCommand::GetBackup, u"Get a Backup of the Running Application"_qs},
        {MenuCommand::GetKernelLog, u"Get Kernel Log"_qs},
        {MenuCommand::CompareWithFile, u"Compare With File..."_qs},
        {MenuCommand::UpdateFirmware, u"Update Firmware"_qs},
        {MenuCommand::UpdateIoFirmware, u"Update I/O Firmware"_qs}};
    for (const auto& [command, text] : items) {
        QAction* action = FindAction(menu.get(), command);
        ASSERT_TRUE(action) << int(command);
        EXPECT_EQ(action->text(), text);
        EXPECT_TRUE(action->isEnabled()) << int(command);
    }

    // Files to choose; the folder of each choice must be remembered.
    const QString firmware = dir.filePath(u"fw/CPU_5v0r7.zip"_qs);
    const QString io = dir.filePath(u"io/board.rbf"_qs);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"fw"_qs)) && QDir().mkpath(dir.filePath(u"io"_qs)));
    WriteAll(firmware, "archive");
    WriteAll(io, "image");
    // Read before any choice is made; the first firmware dialog opens here.
    const QString startFolder = window->LocalList()->FirmwareFolder();

    // Each command gets a queued answer for its file or folder and a queued remote-system answer.
    sessionPrompt.QueueOpenFile(firmware);
    sessionPrompt.QueueRemoteSystem(CRemoteSystemAnswer{u"10.0.0.1"_qs, u"pw"_qs});
    window->RunCommand(MenuCommand::UpdateFirmware);
    ASSERT_EQ(launcher.runs.size(), 1);
    EXPECT_EQ(launcher.runs[0].operation, SessionOperation::Firmware);
    EXPECT_EQ(sessionPrompt.openRequests.last().folder, startFolder);
    // The chosen file's folder becomes the list's firmware folder and is also saved in the
    // settings.
    EXPECT_EQ(window->LocalList()->FirmwareFolder(), dir.filePath(u"fw"_qs));
    EXPECT_EQ(window->Settings().Value(u"firmwarefolder"), dir.filePath(u"fw"_qs));

    sessionPrompt.QueueOpenFile(io);
    sessionPrompt.QueueRemoteSystem(CRemoteSystemAnswer{u"10.0.0.1"_qs, u"pw"_qs});
    window->RunCommand(MenuCommand::UpdateIoFirmware);
    ASSERT_EQ(launcher.runs.size(), 2);
    EXPECT_EQ(launcher.runs[1].operation, SessionOperation::IoFirmware);
    EXPECT_EQ(window->Settings().Value(u"iofolder"), dir.filePath(u"io"_qs));

    // Get Backup is answered with a folder to save into.
    sessionPrompt.QueueFolder(dir.path());
    sessionPrompt.QueueRemoteSystem(CRemoteSystemAnswer{u"10.0.0.1"_qs, u"pw"_qs});
    window->RunCommand(MenuCommand::GetBackup);
    ASSERT_EQ(launcher.runs.size(), 3);
    EXPECT_EQ(launcher.runs[2].operation, SessionOperation::Backup);

    // Get Kernel Log is answered with a file to save.
    sessionPrompt.QueueSaveFile(dir.filePath(u"kernel.log"_qs));
    sessionPrompt.QueueRemoteSystem(CRemoteSystemAnswer{u"10.0.0.1"_qs, u"pw"_qs});
    window->RunCommand(MenuCommand::GetKernelLog);
    ASSERT_EQ(launcher.runs.size(), 4);
    EXPECT_EQ(launcher.runs[3].operation, SessionOperation::KernelLog);

    // Compare With File fetches the machine's running application as a backup; this launcher fetches
    // nothing, so no result window opens.
    sessionPrompt.QueueOpenFile(firmware);
    // Compare With File opens its file dialog in the application folder, not the firmware folder.
    sessionPrompt.QueueRemoteSystem(CRemoteSystemAnswer{u"10.0.0.1"_qs, u"pw"_qs});
    window->RunCommand(MenuCommand::CompareWithFile);
    ASSERT_EQ(launcher.runs.size(), 5);
    EXPECT_EQ(launcher.runs[4].operation, SessionOperation::Backup);
    EXPECT_EQ(sessionPrompt.openRequests.last().caption, u"Compare With File"_qs);
    EXPECT_EQ(sessionPrompt.openRequests.last().folder, window->LocalList()->AppFolder());
    EXPECT_EQ(window->LastCompareWindow(), nullptr);
    // The compare run is dropped from the record, so the count after the cancelled choice is
    // checked against the four earlier runs.
    launcher.runs.removeLast();

    // A cancelled choice keeps the remembered folder.
    sessionPrompt.QueueOpenFile(std::nullopt);
    // The file choice is cancelled: no session runs, and the saved firmware folder stays as it
    // was.
    window->RunCommand(MenuCommand::UpdateFirmware);
    EXPECT_EQ(launcher.runs.size(), 4);
    EXPECT_EQ(window->Settings().Value(u"firmwarefolder"), dir.filePath(u"fw"_qs));
}

TEST_F(MainWindowTest, InstallApplicationRunsFromTheBrowserAndKeepsItsSettings)
{
    auto window = Start();
    ASSERT_TRUE(AnswerAndSelectOneMachine(*window));
    std::unique_ptr<QMenu> menu = window->BuildContextMenu();
    QAction* action = FindAction(menu.get(), MenuCommand::InstallApplication);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), u"Install Application");
    // The action sits in the Install/Retrieve Files submenu, which is its parent QMenu.
    ASSERT_TRUE(qobject_cast<QMenu*>(action->parent()));
    EXPECT_EQ(qobject_cast<QMenu*>(action->parent())->title(), u"Install/Retrieve Files");
    EXPECT_TRUE(action->isEnabled());

    const QString startFolder = window->LocalList()->AppFolder();
    const QString appFolder = dir.filePath(u"apps"_qs);
    ASSERT_TRUE(QDir().mkpath(appFolder));
    InstallAppFixture::WriteNewApp(appFolder + u"/press-2.zlk"_qs);
    // A line put in the log before the install, to show that the install leaves it there.
    window->LogWindow()->AppendLog(u"an earlier run", 1);

    // Cancelled in the browser: nothing runs.
    window->RunCommand(MenuCommand::InstallApplication);
    // installPrompt.chosen is still empty, so the browser reports a cancel and nothing runs.
    EXPECT_TRUE(launcher.runs.isEmpty());

    // Options above 2^32 go to the dialog, come back changed and are saved whole; the browser opens next
    // time in the app's folder.
    window->Settings().Set(u"custominstall", u"4294967301");
    installPrompt.chosen = appFolder + u"/press-2.zlk"_qs;
    installPrompt.answer.adminPassword = u"pw"_qs;
    installPrompt.answer.dataset = u"DataSet1"_qs;
    installPrompt.answer.installTypeCode = 8;
    installPrompt.answer.customOptions = 0x1234567890ull;
    window->RunCommand(MenuCommand::InstallApplication);
    // 4294967301 is 2^32 plus 5, and the dialog must receive all of it.
    EXPECT_EQ(installPrompt.askedCustom, 4294967301ull);
    ASSERT_EQ(launcher.runs.size(), 1);
    EXPECT_EQ(launcher.runs[0].operation, SessionOperation::InstallApp);
    EXPECT_EQ(launcher.runs[0].password, u"pw");
    // Reports are never cleared: what the log held before the install is still there.
    EXPECT_TRUE(window->LogWindow()->Text().startsWith(u"an earlier run"_qs))
        << window->LogWindow()->Text().toStdString();
    // The answer 0x1234567890 is saved in decimal as 78187493520.
    EXPECT_EQ(window->Settings().Value(u"custominstall"), u"78187493520");
    EXPECT_EQ(window->Settings().Value(u"appfolder"), appFolder);
    EXPECT_EQ(window->LocalList()->AppFolder(), appFolder);

    // Cleared, so the third browse cancels after the browser opens.
    installPrompt.chosen.clear();
    window->RunCommand(MenuCommand::InstallApplication);
    // The browser opened in the start folder for the cancelled try and for the successful one,
    // then in the application's folder; the folder name is toviconf each time.
    EXPECT_EQ(installPrompt.browsed,
              (QStringList{startFolder + u"|toviconf"_qs, startFolder + u"|toviconf"_qs,
                           appFolder + u"|toviconf"_qs}));
}

TEST_F(MainWindowTest, CommandsForMachinesSeenByDiscoveryAreBroadcast)
{
    auto window = Start();
    // Bound before any command, so the datagrams wait in its buffer until Next reads them.
    QueryPortReader query(queryPort);
    ASSERT_TRUE(query.IsOpen());
    ASSERT_TRUE(AnswerAndSelectOneMachine(*window));

    // A machine seen by discovery is identified by a datagram on the query port, addressed by its
    // MAC, instead of by a session.
    window->RunCommand(MenuCommand::StrobeIdentLights);
    const QByteArray identify = query.Next();
    EXPECT_TRUE(identify.contains("<COMMAND>Identify</COMMAND>")) << identify.constData();
    EXPECT_TRUE(identify.contains("<MAC>AB:CD</MAC>")) << identify.constData();

    // The machine's current settings, with a new comment and the admin password.
    CConfigureSettings settings =
        CConfigureSettings::FromMachine(*window->LocalList()->RecordAt<CMachine>(0));
    settings.comment = u"moved"_qs;
    settings.adminPassword = u"pw"_qs;
    sessionPrompt.QueueConfigure(settings);
    window->RunCommand(MenuCommand::Configure);
    const QByteArray reconfigure = query.Next();
    EXPECT_TRUE(reconfigure.contains("<COMMAND>Reconfigure</COMMAND>")) << reconfigure.constData();
    EXPECT_TRUE(reconfigure.contains("<COMMENT>moved</COMMENT>")) << reconfigure.constData();
    EXPECT_FALSE(reconfigure.contains("pw<")); // only the digest travels
    EXPECT_TRUE(launcher.runs.isEmpty());
}

TEST_F(MainWindowTest, PlacementIsTheSameAfterEveryStart)
{
    QRect first;
    // Three starts: the first sets a geometry, which the window saves at close, and each later
    // start must restore it exactly.
    for (int start = 0; start < 3; ++start) {
        auto window = Start();
        if (start == 0) {
            window->setGeometry(200, 150, 900, 500);
            first = window->geometry();
        }
        EXPECT_EQ(window->geometry(), first) << "start " << start;
        window->close();
    }
    CToviConfConfig saved(settings);
    saved.Load(nullptr);
    // Saved as left, top, right and bottom: 200 plus 900 is 1100, and 150 plus 500 is 650.
    EXPECT_EQ(saved.Value(u"rect"), u"200,150,1100,650");
}

TEST_F(MainWindowTest, AdapterIsReadFromItsLeadingDigits)
{
    // adapter=1x: the leading digits give 1, which is in range now that two adapters are listed.
    WriteAll(iniPath, "[misc]\r\nname=Toviconf\r\nadapter=1x\r\n");
    auto env = Environment();
    env.adapters = [] {
        std::vector<CAdapter> adapters(2);
        adapters[0].description = u"eth0 (198.18.0.1)"_qs;
        adapters[1].description = u"lo (127.0.0.1)"_qs;
        adapters[1].index = LoopbackUdp::LoopbackIndex();
        adapters[1].address = LoopbackUdp::kLoopback;
        return adapters;
    };
    CtoviconfDlg window(env);
    ASSERT_TRUE(window.Create());
    window.Initialise();
    EXPECT_EQ(window.ChosenAdapter(), 1);
}

// Qt appends the application display name to every window title once one is set; the titles must stay
// the ones the program gives, on the main window and on its dialogs. Each of them carries the icon.
TEST_F(MainWindowTest, WindowsCarryTheirOwnTitlesAndTheIcon)
{
    auto window = Start();
    EXPECT_EQ(window->windowTitle(), u"Toviconf v5.0r7");
    // Qt gives a display name equal to the application name when none is set; any other display
    // name would be appended to every title.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName())
        << "a display name would be appended to every title";
    // The icon holds seven sizes and can be drawn at 32 by 32.
    EXPECT_EQ(window->windowIcon().availableSizes().size(), 7);
    EXPECT_FALSE(window->windowIcon().pixmap(32, 32).isNull());

    struct Seen
    {
        QString title;
        bool icon = false;
        bool pixmap = false;
    } about, add;
    // Runs inside the About box's modal loop: it records the title, the icon and the pixmap, then
    // closes the box.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        about = {box->windowTitle(), !box->windowIcon().isNull(), !box->iconPixmap().isNull()};
        box->accept();
    });
    // Help, About.
    window->findChild<QMenuBar*>()->actions().last()->menu()->actions().last()->trigger();
    EXPECT_EQ(about.title, u"Toviconf");
    EXPECT_TRUE(about.icon);
    EXPECT_TRUE(about.pixmap);

    // The same check for Add Machines, rejected so the user list does not change.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CDlgAddMachines*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        add = {dialog->windowTitle(), !dialog->windowIcon().isNull()};
        dialog->reject();
    });
    window->SetCurrentListForTest(window->UserList());
    window->RunCommand(MenuCommand::AddMachines);
    EXPECT_EQ(add.title, u"Add Machines");
    EXPECT_TRUE(add.icon);
}

// Import and export start in the documents folder, then in the folder last used for either.
TEST_F(MainWindowTest, ListFileDialogsStartInDocumentsThenTheLastFolder)
{
    QSettings().remove(u"folders"_qs);
    auto window = Start();
    window->SetCurrentListForTest(window->UserList());
    window->UserList()->SelectAllRows();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(documents);
    const QString chosen = dir.filePath(u"lists"_qs);
    QDir().mkpath(chosen);
    WriteAll(chosen + u"/plant.tvl"_qs, "<MACHINES></MACHINES>");

    QStringList started;
    // Queues the answer for the next file dialog, so it must be called just before each command.
    // The callback records where the dialog started, then accepts the given file, or rejects the
    // dialog when the file is empty.
    const auto answer = [&](const QString& file) {
        QTimer::singleShot(0, [&started, file] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            started << dialog->directory().absolutePath();
            if (file.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(file);
                static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept checks the file
            }
        });
    };
    answer(chosen + u"/plant.tvl"_qs);
    window->RunCommand(MenuCommand::ImportMachines);
    answer(QString());
    window->RunCommand(MenuCommand::ImportMachines);
    ASSERT_EQ(started.size(), 2);
    // The first dialog opens in the documents folder and the second in the folder of the file
    // imported first; neither opens in the settings folder.
    EXPECT_EQ(started[0], QDir(documents).absolutePath());
    EXPECT_EQ(started[1], chosen);
    EXPECT_NE(started[0], QDir(settings).absolutePath());
}

// One drain does a bounded amount of work and the event loop takes up the rest: a flood cannot stop
// the window, and no reply is lost.
TEST_F(MainWindowTest, DrainIsBoundedAndContinuesOnTheNextTurn)
{
    auto window = Start();
    // More replies than one drain handles, each from its own address. The third octet is i divided
    // by 250 and the fourth is i modulo 250 plus 1, so i = 260 comes from 10.0.1.11.
    const int replies = CtoviconfDlg::kDrainBatch + 40;
    for (int i = 0; i < replies; ++i) {
        const QByteArray ip = "10.0." + QByteArray::number(i / 250) + "." + QByteArray::number(i % 250 + 1);
        ASSERT_TRUE(LoopbackUdp::SendTo(replyPort, Reply(ip, QByteArray::number(i), "m")));
    }
    // One direct drain handles at most kDrainBatch replies, and fewer when its time slice runs
    // out. The event loop must then take the rest without losing any.
    window->DrainListener();
    EXPECT_GT(window->LocalList()->RowCount(), 0);
    EXPECT_LE(window->LocalList()->RowCount(), CtoviconfDlg::kDrainBatch); // fewer when the slice ran out
    EXPECT_TRUE(WaitFor([&] { return window->LocalList()->RowCount() == replies; }));
}

// A journal that cannot be written: the operation runs, and the bar over the lists says so once.
TEST_F(MainWindowTest, AnUnwritableJournalIsSaidOnceOverTheLists)
{
    // Created before the store path is read, so the path lies inside the temporary data folder.
    ScopedDataFolder data;
    const QString store = CRecordsConfig::DefaultSqlitePath();
    ASSERT_TRUE(store.startsWith(data.Path())) << store.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(store).path()));
    // A file at the store's path that is not a database, so the journal cannot be written.
    WriteAll(store, "SQLite format 2, or so it says");

    // The real runner window, polling a loopback address where nothing listens.
    CRunnerWindowLauncher runner;
    runner.SetPort(1);
    runner.SetTimeouts({2000, 2000, 50});
    int runs = 0;
    // Each runner window gets a timer, parented to it so it goes with the window, that clicks OK
    // once the run has finished and the button reads OK. The observer also counts the runs.
    runner.SetWindowObserver([&](CDlgSocketTovi& window) {
        ++runs;
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window] {
            if (!window.IsRunning() && window.Button()->text() == u"OK"_qs)
                window.Button()->click();
        });
        poll->start(20);
    });
    CtoviconfDlg::Environment env = Environment();
    env.launcher = &runner;
    CtoviconfDlg window(env);
    ASSERT_TRUE(window.Create());
    window.Initialise();
    window.resize(1366, 560);
    window.show();
    EXPECT_FALSE(window.WarningBar()->isVisible());

    ASSERT_TRUE(LoopbackUdp::SendTo(replyPort, Reply("127.0.0.1", "00:1B:5C:00:00:01", "press-01")));
    ASSERT_TRUE(WaitFor([&] { return window.LocalList()->RowCount() == 1; }));
    window.SetCurrentListForTest(window.LocalList());
    window.LocalList()->SelectRow(0);
    window.RunCommand(MenuCommand::PollForDetails);
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(window.WarningBar()->isVisible());
    EXPECT_TRUE(window.WarningBar()->Text().contains(store)) << window.WarningBar()->Text().toStdString();
    // The bar's bottom lies above the top of the user list, so the bar sits over the lists.
    EXPECT_LT(window.WarningBar()->geometry().bottom(), window.UserList()->mapTo(&window, QPoint(0, 0)).y());
    SaveScreenshot(window, u"journal-warning-bar.png"_qs);

    // Once dismissed, a later run against the same failing journal must not show the bar again.
    window.WarningBar()->DismissButton()->click();
    EXPECT_FALSE(window.WarningBar()->isVisible());
    window.RunCommand(MenuCommand::PollForDetails);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(window.WarningBar()->isVisible()) << "said once";
    // The unreadable file is left exactly as it was.
    EXPECT_EQ(ReadAll(store), QByteArray("SQLite format 2, or so it says"));
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join(u'|').toStdString();
}

// A settings.xml that does not read: the bar says at start that nothing is recorded, with the line and
// reason.
TEST_F(MainWindowTest, SettingsThatDoNotReadAreSaidInTheWarningBarAtStart)
{
    ScopedDataFolder data;
    const QString path = CRecordsConfig::SettingsPath();
    ASSERT_TRUE(path.startsWith(data.Path())) << path.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    WriteAll(path,
             "<VZELKOR>\n<RECORDS><SERVER>db.site</SERVER>\n<DATABASE>f</DATABSE></RECORDS>\n</VZELKOR>\n");
    auto window = Start();
    ASSERT_TRUE(window->WarningBar()->isVisible());
    const QString text = window->WarningBar()->Text();
    EXPECT_TRUE(text.contains(u"not recorded"_qs)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"(Line 3): No match for element DATABASE"_qs)) << text.toStdString();
}

// Program, Operations Journal: the window on the user's store, one at a time.
TEST_F(MainWindowTest, TheJournalWindowOpensFromTheProgramMenu)
{
    ScopedDataFolder data;
    auto window = Start();
    QAction* item = nullptr;
    // The first menu of the menu bar, searched for the item by its text.
    for (QAction* action : window->menuBar()->actions().value(0)->menu()->actions()) {
        if (action->text() == u"Operations Journal..."_qs)
            item = action;
    }
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_NE(window->JournalWindow(), nullptr);
    CDlgOperationsJournal* first = window->JournalWindow();
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(WaitFor([&] { return first->Summary()->text() == u"The journal is empty"_qs; }))
        << first->Summary()->text().toStdString();
    // A second trigger brings back the same window instead of opening another.
    item->trigger();
    EXPECT_EQ(window->JournalWindow(), first);
    // The store file exists afterwards in the temporary data folder.
    EXPECT_TRUE(QFileInfo::exists(CRecordsConfig::DefaultSqlitePath()));
}

namespace {

QByteArray FleetReply(int n, const char* app, const char* version, const char* firmware)
{
    return QStringLiteral(
               "<TOVI><HOSTNAME>press-%1</HOSTNAME><CONFIG>%2.zlk</CONFIG><APPVERSION>%3</APPVERSION>"
               "<SETUP>Line2</SETUP><IF1><IP>198.18.1.%4</IP></IF1><IF>1</IF>"
               "<MAC>00:1B:5C:00:00:%5</MAC><VERSION>%6</VERSION><ALTERA>HW 1.2 SW 3.4</ALTERA></TOVI>")
        .arg(n, 2, 10, QChar(u'0'))
        .arg(QString::fromLatin1(app), QString::fromLatin1(version))
        .arg(10 + n)
        .arg(n, 2, 10, QChar(u'0'))
        .arg(QString::fromLatin1(firmware))
        .toUtf8();
}

} // namespace

// A baseline gives both lists a Compliance column that sorts and filters like every column; the status bar
// counts the machines that differ, Select Non-compliant selects them, and the baseline is remembered.
TEST_F(MainWindowTest, ABaselineShowsComplianceAndSelectsTheMachinesThatDiffer)
{
    const QString path = dir.filePath(u"plant.xml"_qs);
    // Three rules: Mixers wants version 1.4 of Mixer, Spares matches one address and wants
    // nothing, and Presses wants firmware 5v3r1-R, Press 2.0 and dataset Line2. Of the eight
    // machines below, press-02 runs 1.9, press-03 has older firmware, press-07 has both problems,
    // and the rest comply, so three differ.
    WriteAll(path,
             "<BASELINE>\n"
             " <RULE NAME=\"Mixers\"><MATCH APPLICATION=\"Mixer\"/><WANTS APPVERSION=\"1.4\"/></RULE>\n"
             " <RULE NAME=\"Spares\"><MATCH ADDRESSES=\"198.18.1.16\"/></RULE>\n"
             " <RULE NAME=\"Presses\">\n"
             "  <MATCH APPLICATION=\"Press\"/>\n"
             "  <WANTS FIRMWARE=\"5v3r1-R\" APPLICATION=\"Press\" APPVERSION=\"2.0\" DATASET=\"Line2\"/>\n"
             " </RULE>\n"
             "</BASELINE>\n");
    {
        auto window = Start();
        window->resize(1800, 480); // the whole Compliance column in the picture
        const struct
        {
            const char* app;
            const char* version;
            const char* firmware;
        } fleet[] = {{"Press", "2.0", "5v3r1-R"},  {"Press", "1.9", "5v3r1-R"}, {"Press", "2.0", "5v2r14-R"},
                     {"Mixer", "1.4", "5v2r14-R"}, {"Press", "2.0", "5v3r1-R"}, {"Packer", "3.1", "5v3r1-R"},
                     {"Press", "1.2", "4v9r2-R"},  {"Press", "2.0", "5v3r1-R"}};
        for (int n = 0; n < 8; ++n)
            ASSERT_TRUE(LoopbackUdp::SendTo(
                replyPort, FleetReply(n + 1, fleet[n].app, fleet[n].version, fleet[n].firmware)));
        ASSERT_TRUE(WaitFor([&] { return window->LocalList()->RowCount() == 8; }));
        CMachinesListCtrl* local = window->LocalList();
        // The column stays hidden until a baseline is loaded.
        EXPECT_TRUE(local->isColumnHidden(CMachinesListCtrl::ColCompliance)) << "no baseline yet";

        // A missing file leaves no baseline and produces one message, which starts with the
        // reason.
        EXPECT_FALSE(window->LoadBaseline(dir.filePath(u"missing.xml"_qs)));
        ASSERT_EQ(prompt.messages.size(), 1);
        EXPECT_TRUE(
            prompt.messages[0].startsWith(u"The baseline was not loaded: cannot read the baseline"_qs));
        ASSERT_TRUE(window->LoadBaseline(path));
        for (CMachinesListCtrl* list : {window->UserList(), local})
            EXPECT_FALSE(list->isColumnHidden(CMachinesListCtrl::ColCompliance));
        EXPECT_EQ(local->Model()->headerData(CMachinesListCtrl::ColCompliance, Qt::Horizontal).toString(),
                  u"Compliance"_qs);
        QMap<QString, QString> compliance;
        for (int row = 0; row < local->RowCount(); ++row)
            compliance[local->ItemText(row, CMachinesListCtrl::ColDeviceId)] =
                local->ItemText(row, CMachinesListCtrl::ColCompliance);
        EXPECT_EQ(compliance[u"press-01"_qs], u"ok"_qs);
        EXPECT_EQ(compliance[u"press-02"_qs], u"app Press 1.9, wants 2.0"_qs);
        EXPECT_EQ(compliance[u"press-03"_qs], u"firmware 5v2r14-R, wants 5v3r1-R"_qs);
        EXPECT_EQ(compliance[u"press-04"_qs], u"ok"_qs);
        EXPECT_EQ(compliance[u"press-06"_qs], u"ok"_qs) << "a spare";
        // The firmware difference comes before the application difference, joined by a semicolon.
        EXPECT_EQ(compliance[u"press-07"_qs],
                  u"firmware 4v9r2-R, wants 5v3r1-R; app Press 1.2, wants 2.0"_qs);
        window->ShowCounts();
        EXPECT_TRUE(window->StatusBarText().endsWith(u"Baseline plant.xml: 3 differ"_qs))
            << window->StatusBarText().toStdString();

        // Sorted by the column, like every other.
        local->SortByColumn(CMachinesListCtrl::ColCompliance);
        QStringList sorted;
        for (int row = 0; row < local->RowCount(); ++row)
            sorted << local->ItemText(row, CMachinesListCtrl::ColCompliance);
        // Sorting by the column must give ascending text, the same order std::sort gives the
        // column's values.
        QStringList expected = sorted;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);

        // The next command goes to exactly the machines that differ.
        window->SetCurrentListForTest(local);
        // Selects exactly the rows that differ in the current list.
        window->SelectNonCompliant();
        QStringList selected;
        for (const int row : local->SelectedRows())
            selected << local->ItemText(row, CMachinesListCtrl::ColDeviceId);
        selected.sort();
        EXPECT_EQ(selected, (QStringList{u"press-02"_qs, u"press-03"_qs, u"press-07"_qs}));
        SaveScreenshot(*window, u"compliance-column.png"_qs);

        // Filtered like every column (the user list shows the filter bar).
        CMachinesListCtrl* user = window->UserList();
        // The user list gets copies of press-01 to press-03, at .11 to .13. The filter WANTS must
        // match press-02 and press-03, whose text has it in lower case, so the filter ignores
        // case; press-01 reads ok.
        CListIpAddresses kept;
        for (int n = 1; n <= 3; ++n)
            kept.append(CIpAddress::FromOctets(198, 18, 1, uint8_t(10 + n)));
        user->Machines().SyncKept(kept);
        for (const CMachineMap::Item& item : user->Machines()) {
            *item.record = *local->Machines().Find(item.key);
            // Copying the whole record overwrote kept, so kept is set again and the record is
            // reindexed.
            item.record->kept = true;
            user->Machines().Reindex(*item.record);
            user->ShowRecord(item.record);
        }
        user->SetFilterBarShown(true);
        user->Header()->SetFilterText(CMachinesListCtrl::ColCompliance, u"WANTS"_qs);
        ASSERT_TRUE(WaitFor([&] { return user->RowCount() == 2; })) << user->RowCount();
        // Filter and bar are cleared before the window saves its state at close.
        user->Header()->SetFilterText(CMachinesListCtrl::ColCompliance, QString());
        user->SetFilterBarShown(false);
        window->close();
    }
    {
        auto again = Start();
        // The baseline path was saved at close and loaded again at this start.
        ASSERT_NE(again->Baseline(), nullptr) << "remembered";
        EXPECT_EQ(again->Baseline()->Path(), path);
        // Clearing hides the column and the status bar part, and is saved as well, so the next
        // start has no baseline.
        again->ClearBaseline();
        EXPECT_TRUE(again->LocalList()->isColumnHidden(CMachinesListCtrl::ColCompliance));
        EXPECT_FALSE(again->StatusBarText().contains(u"Baseline"_qs));
        again->close();
    }
    {
        auto third = Start();
        EXPECT_EQ(third->Baseline(), nullptr);
        EXPECT_FALSE(third->WarningBar()->isVisible());
        // Loaded again, so the fourth start remembers it.
        ASSERT_TRUE(third->LoadBaseline(path));
        third->close();
    }
    // A remembered baseline that no longer reads: the lists come up without it, and the bar says why.
    WriteAll(path, "<BASELINE>\n <RULE>\n  <WANTS FIRMWARE=\"new\"/>\n </RULE>\n</BASELINE>\n");
    prompt.messages.clear();
    auto fourth = Start();
    EXPECT_EQ(fourth->Baseline(), nullptr);
    EXPECT_TRUE(fourth->WarningBar()->isVisible());
    EXPECT_TRUE(fourth->WarningBar()->Text().contains(path + u": line 3: FIRMWARE new"_qs))
        << fourth->WarningBar()->Text().toStdString();
    EXPECT_TRUE(prompt.messages.isEmpty());
}
