/*
 * Runs the main window: the operator's kept machines (machines.xml) and the machines answering on
 * the network, in two lists stacked in splitters above a log. Create builds the widgets and reads
 * the branding ini. Initialise then reads the adapters, restores placement and splitters, opens
 * the broadcast listener and sends the first query, whose answers a read notifier and a timer
 * drain into the local list. Menus, toolbar and shortcuts all go through RunCommand, which acts on
 * currentList and is gated by the same CContextMenuRules that enable their items. Settings are set
 * in config as the operator works, completed by SaveState on close and written by the destructor.
 */
#include "app/CtoviconfDlg.h"

#include "app/CAppIcon.h"
#include "app/CGSplitter.h"
#include "app/CLogWindow.h"
#include "app/CMessageBoxPrompt.h"
#include "app/CWindowPlacement.h"
#include "apps/CAppKeys.h"
#include "apps/CInstallCommand.h"
#include "apps/CInstallTypeMemory.h"
#include "apps/gui/CDialogInstallPrompt.h"
#include "compare/CRestoreCommand.h"
#include "compare/gui/CCompareCommand.h"
#include "compare/gui/CDlgCompare.h"
#include "discovery/BroadcastText.h"
#include "discovery/CBroadcastSender.h"
#include "machines/CAddMachinesSet.h"
#include "machines/CBaseline.h"
#include "machines/CFleetCounts.h"
#include "machines/CMachineList.h"
#include "machines/CMachineListFile.h"
#include "machines/CTextScanner.h"
#include "machines/gui/CDlgAddMachines.h"
#include "machines/gui/CGBCGPHeaderCtrl.h"
#include "machines/gui/CMachinesListCtrl.h"
#include "platform/COutputFile.h"
#include "platform/CRecentFolder.h"
#include "records/CBackupHistory.h"
#include "records/CRecordStore.h"
#include "records/gui/CDlgBackupHistory.h"
#include "report/CFleetReportCollector.h"
#include "report/CFleetReportHtml.h"
#include "session/CBackupCommand.h"
#include "session/CConfigureCommand.h"
#include "session/CFirmwareCommand.h"
#include "session/CIdentCommand.h"
#include "session/CIoFirmwareCommand.h"
#include "session/CKernelLogCommand.h"
#include "session/CPollCommand.h"
#include "session/CRestartCommand.h"
#include "session/CWebInterfaceCommand.h"
#include "session/gui/CDialogSessionPrompt.h"
#include "session/gui/CRunnerWindowLauncher.h"
#include "ui/CEmptyListHint.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryFile>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

namespace {

// The discovery query. It is broadcast once the listener is open in Initialise, and again when a
// reconfigure is checked; the answers arrive through the listener.
constexpr QStringView kQuery = u"Tovi:KnockKnock";
// The fleet report counts the operations of the last days.
constexpr int kFleetReportDays = 30;
// Without a stored place, the user's list takes this share of the lists' height.
constexpr double kDefaultUserShare = 0.4;
// The wait after a restart, in seconds. A saved value is clamped to these bounds in
// ApplyRunnerSettings, and the AskRestartWait dialog offers only this range.
constexpr int kDefaultRestartWait = CRunnerWindowLauncher::kDefaultRestartWaitSeconds;
constexpr int kMinRestartWait = 10;
constexpr int kMaxRestartWait = 3600;
// The file dialog filter shared by Import and Export.
const QString kListFilter = QStringLiteral("Tovilist Files (*.tvl)");
// Import and export share the folder last used for machine-list files.
const QString kListFolderKey = QStringLiteral("machinelists");

struct MenuItem
{
    MenuCommand command;
    const char* text;
    bool checkable;
};

// The context menu: items, separators (a null text) and submenus, in menu order.
struct MenuEntry
{
    const char* submenu; // set: the following items up to the next entry with a submenu go in it
    MenuItem item;
};

} // namespace

// Each of the five collaborators comes from the environment when one is given; otherwise one is
// made here and owned through its own* pointer. The rest of the window uses only the plain
// pointer, so it works the same either way.
CtoviconfDlg::CtoviconfDlg(Environment env, QWidget* parent)
    : QMainWindow(parent), environment(std::move(env)), config(environment.settingsFolder),
      listener(environment.replyPort)
{
    if (environment.prompt) {
        prompt = environment.prompt;
    } else {
        ownPrompt = std::make_unique<CMessageBoxPrompt>(this);
        prompt = ownPrompt.get();
    }
    if (environment.sessionPrompt) {
        sessionPrompt = environment.sessionPrompt;
    } else {
        ownSessionPrompt = std::make_unique<CDialogSessionPrompt>(this);
        sessionPrompt = ownSessionPrompt.get();
    }
    if (environment.launcher) {
        launcher = environment.launcher;
    } else {
        ownLauncher = std::make_unique<CRunnerWindowLauncher>(this);
        launcher = ownLauncher.get();
    }
    if (environment.installPrompt) {
        installPrompt = environment.installPrompt;
    } else {
        ownInstallPrompt = std::make_unique<CDialogInstallPrompt>(this);
        installPrompt = ownInstallPrompt.get();
    }
    if (environment.sender) {
        sender = environment.sender;
    } else {
        ownSender = std::make_unique<CBroadcastSender>();
        sender = ownSender.get();
    }
    // Load needs the prompt chosen above to report a malformed file, and the runner settings below
    // read what it loaded, so this order is required.
    config.Load(prompt);
    ApplyRunnerSettings();
    WatchJournalWarnings();
    // The application's icon, so that the About box and every dialog opened later carry it too.
    QApplication::setWindowIcon(CAppIcon::Icon());
    setWindowIcon(QApplication::windowIcon());
    resize(1100, 640);
    // Both timers start only at the end of Initialise; until then nothing is drained or aged.
    drainTimer.setInterval(kDrainInterval);
    ageTimer.setInterval(kAgeInterval);
    connect(&drainTimer, &QTimer::timeout, this, &CtoviconfDlg::DrainListener);
    connect(&ageTimer, &QTimer::timeout, this, &CtoviconfDlg::AgeTick);
}

CtoviconfDlg::~CtoviconfDlg()
{
    drainTimer.stop();
    ageTimer.stop();
    // The notifier watching the socket is dropped before that socket is closed.
    readNotifier.reset();
    listener.Close();
    // SaveState, run at close, only puts values into config; the settings file is written here.
    config.Save();
    // The lists outlive this part of the window: their rows go when QWidget deletes its children, and
    // nothing of CtoviconfDlg may be called for it.
    for (CMachinesListCtrl* list : {userList, localList}) {
        if (list)
            disconnect(list->Model(), nullptr, this, nullptr);
    }
}

bool CtoviconfDlg::Create()
{
    // No stored log position: the log takes a quarter of the window once shown (see Initialise).
    const int logPane = config.Value(u"splitterlog").isEmpty() ? 0 : config.IntValue(u"splitterlog", 0);
    // A stored position of 0, or a missing or empty setting, means none is stored. With none,
    // Initialise gives the user list kDefaultUserShare of the lists' height.
    const int userPane = config.Value(u"splitter").isEmpty() ? 0 : config.IntValue(u"splitter", 0);

    // The outer splitter holds the lists' splitter over the log, and the inner one holds the user
    // list over the local list. The position 400 is only a start, replaced in Initialise.
    outerSplitter = new CGSplitter(this);
    outerSplitter->SetMinimum(80);
    outerSplitter->SetPosition(400);
    outerSplitter->SetStoredPosition(logPane);
    outerSplitter->SetBarCursor(Qt::SplitVCursor);
    // Extra height goes to the lists; the log keeps the height the operator gave it.
    outerSplitter->SetGrowth(CGSplitterGeometry::Growth::First);
    innerSplitter = new CGSplitter(outerSplitter);
    innerSplitter->SetMinimum(40);
    innerSplitter->SetPosition(400);
    innerSplitter->SetStoredPosition(userPane);
    innerSplitter->SetBarCursor(Qt::SplitVCursor);
    innerSplitter->SetGrowth(CGSplitterGeometry::Growth::Proportional);
    setCentralWidget(WithWarningBar(outerSplitter));

    // Each folder setting falls back to a named folder under the documents-based toviconf folder.
    // The same folders and the saved column widths go to both lists.
    const QString appFolder = config.FolderValue(u"appfolder", u"Applications"_qs);
    const QString firmwareFolder = config.FolderValue(u"firmwarefolder", u"Firmware"_qs);
    const QString ioFolder = config.FolderValue(u"iofolder", u"IOFirmware"_qs);
    const QList<int> widths = config.ColumnWidths();

    QWidget* userFrame = TitledPane(innerSplitter, userTitle, u"userPane"_qs);
    userList = new CMachinesListCtrl(userFrame);
    userFrame->layout()->addWidget(userList);
    userList->setObjectName(u"userList"_qs);
    userList->SetPrompt(prompt);
    userList->SetBroadcastSender(sender);
    // Only the user list has a file, machines.xml in the settings folder; the local list is
    // created with an empty path.
    userList->Create(QDir(config.Folder()).filePath(u"machines.xml"_qs), appFolder, firmwareFolder, ioFolder,
                     true, widths);
    QWidget* localPane = TitledPane(innerSplitter, localTitle, u"localPane"_qs);
    localList = new CMachinesListCtrl(localPane);
    localPane->layout()->addWidget(localList);
    localList->setObjectName(u"localList"_qs);
    localList->SetPrompt(prompt);
    localList->SetBroadcastSender(sender);
    localList->Create(QString(), appFolder, firmwareFolder, ioFolder, false, widths);
    localList->SetPartner(userList);
    localList->SetDragSource(true);
    new CEmptyListHint(
        localList, u"No machine answered. Check the adapter in the status bar, then press Refresh (F5)."_qs);
    innerSplitter->SetPanes(userFrame, localPane);

    logWindow = new CLogWindow(outerSplitter);
    outerSplitter->SetPanes(innerSplitter, logWindow);
    // The status label made here must exist before ShowCounts writes to it, and BuildToolBar ends
    // with a first UpdateToolBar.
    BuildStatusBar();
    BuildToolBar();

    for (CMachinesListCtrl* list : {userList, localList}) {
        // Both lists hand refreshing to this window: a refresh asked from either list runs
        // RefreshLocal, which refreshes the local list.
        list->SetRefreshOwner(true);
        connect(list, &CMachinesListCtrl::refreshRequested, this, &CtoviconfDlg::RefreshLocal);
        // The list asking for a poll becomes current first, because RunCommand checks the command
        // against the current list's context and PollSelected reads that list's selection.
        connect(list, &CMachinesListCtrl::pollRequested, this, [this](CMachinesListCtrl* l) {
            SetCurrentList(l);
            RunCommand(MenuCommand::PollForDetails);
        });
        connect(list, &CGBCGPListCtrl::listClicked, this, [this](CGBCGPListCtrl* l) {
            SetCurrentList(l);
            if (l == localList)
                reselect.clear(); // the operator's own choice from now on
        });
        // The titles and the status bar follow the rows as they come and go, once per event-loop turn.
        for (const auto change : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(list->Model(), change, this, &CtoviconfDlg::ShowCountsSoon);
        connect(list->Model(), &QAbstractItemModel::modelReset, this, &CtoviconfDlg::ShowCountsSoon);
        connect(list->Model(), &QAbstractItemModel::dataChanged, this, &CtoviconfDlg::ShowCountsSoon);
        // A selection change matters only for the list the toolbar currently reflects.
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, list] {
            if (list == currentList)
                UpdateToolBar();
        });
        // Dragging a column edge in one list gives the same column the same width in the other
        // list (see MirrorColumnWidth).
        connect(
            list, &CGBCGPListCtrl::columnWidthChanging, this,
            [this, list](CGBCGPListCtrl*, int column, int width) { MirrorColumnWidth(list, column, width); });
    }
    // The title says at once when the filters hide rows.
    for (CMachinesListCtrl* list : {userList, localList})
        connect(list->Header(), &CGBCGPHeaderCtrl::filterChanged, this, &CtoviconfDlg::ShowCounts,
                Qt::QueuedConnection);
    // Files the user list imports on its own are reported the way the Import menu reports them,
    // after imported records already on the network are marked answered.
    connect(userList, &CMachinesListCtrl::filesImported, this, [this](int imported, int skipped) {
        MarkAnsweredUserRecords();
        Prompt().ShowMessage(CMachineListFile::ImportSummary(imported, skipped));
    });

    // The branding ini: without a program name the program does not start.
    if (environment.iniPath.isEmpty())
        ini.SetFile(CGSettings::IniBaseName(QCoreApplication::applicationFilePath()));
    else
        ini.SetPath(environment.iniPath);
    // An empty name stops here. Create returns false, and InitInstance ends the program with exit
    // code 1 before any window is shown.
    programName = ini.Read(u"name");
    if (programName.isEmpty()) {
        Prompt().ShowCaptionedMessage(u"No ini file found"_qs, u"Unable to start"_qs,
                                      COperatorPrompt::Icon::Error);
        return false;
    }
    title = kTitleFormat.toString().arg(programName);
    // Message boxes carry the program name. It is not made the application's display name: Qt would
    // append that to every window title.
    if (ownPrompt)
        ownPrompt->SetCaption(programName);
    copyright = ini.Read(u"copyright");
    // The adapter index is read before the adapters are known, so Initialise resets it to 0 when
    // it is out of range. The leading digits count, so "2x" gives 2.
    chosenAdapter = CTextScanner::LeadingInt(ini.Read(u"adapter", u"0"));
    return true;
}

void CtoviconfDlg::Initialise()
{
    // The environment can supply the adapters; otherwise the system's interfaces are read.
    adapters = environment.adapters ? environment.adapters() : std::vector<CAdapter>();
    if (!environment.adapters)
        CNetworkInterfaces::ReadAdapters(adapters);
    // An index left over from other hardware falls back to the first adapter: with two adapters, a
    // saved 3 becomes 0. With no adapters it stays 0, and OpenListener is given no adapter.
    if (chosenAdapter < 0 || chosenAdapter >= int(adapters.size()))
        chosenAdapter = 0;
    BuildMenuBar();
    RestorePlacement();
    // The splitters take their stored positions in their real size, before the window is first shown.
    if (QLayout* frame = layout())
        frame->activate();
    // The lists sit in a column below the warning bar: that layout too, so the splitters have their size.
    if (QLayout* column = centralWidget() ? centralWidget()->layout() : nullptr)
        column->activate();

    // The log's visibility is set first, so the layout knows whether the second pane exists. A
    // nonzero stored log position is then applied and laid out again.
    outerSplitter->SetSecondShown(logShown);
    outerSplitter->Layout();
    if (outerSplitter->StoredPosition() != 0) {
        outerSplitter->SetPosition(outerSplitter->StoredPosition());
        outerSplitter->Layout();
    }
    {
        const int stored = innerSplitter->StoredPosition();
        // Without a stored place, the user list gets kDefaultUserShare of the inner splitter: a
        // height of 500 pixels puts the bar at 200.
        innerSplitter->SetPosition(stored != 0 ? stored : int(innerSplitter->height() * kDefaultUserShare));
        innerSplitter->Layout();
    }

    // The listener opens before the first query goes out, so the earliest answers are caught.
    OpenListener();
    // Records that are not kept are dropped, and the rows are rebuilt from what remains.
    userList->RemoveUnkept();
    userList->RebuildRows();
    RestoreBaseline();
    CheckRecordsSettings();
    BroadcastTextWithMessages(kQuery, Prompt(), sender);
    // The refresh time shown in the status bar counts from this first query.
    lastRefresh = QDateTime::currentDateTime();
    ShowCounts();
    drainTimer.start();
    ageTimer.start();
    setWindowTitle(title);
}

void CtoviconfDlg::BuildMenuBar()
{
    menuBar()->clear();
    QMenu* program = menuBar()->addMenu(u"&Program"_qs);
    program->addAction(u"Refresh Local Machines (F5)"_qs, this, &CtoviconfDlg::RefreshLocal);
    program->addSeparator();
    AddRecordsMenuItems(program);
    program->addAction(u"Parallel sessions..."_qs, this, &CtoviconfDlg::AskParallelSessions);
    program->addAction(u"Wait after restart..."_qs, this, &CtoviconfDlg::AskRestartWait);
    program->addSeparator();
    program->addAction(u"Fleet Report..."_qs, this, &CtoviconfDlg::ShowFleetReport);
    program->addSeparator();
    program->addAction(u"E&xit"_qs, this, &QWidget::close);
    // The context menu's commands, for the current list, from the menu bar too.
    QMenu* machine = menuBar()->addMenu(u"&Machine"_qs);
    // The Machine menu is rebuilt each time it opens, so its items match the current list and
    // selection at that moment.
    connect(machine, &QMenu::aboutToShow, this, [this, machine] {
        machine->clear();
        qDeleteAll(machine->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)); // last time's submenus
        FillCommandMenu(machine);
    });

    adapterMenu = nullptr;
    adapterGroup = nullptr;
    // With no adapters there is no adapter menu, and adapterMenu and adapterGroup stay null;
    // ChooseAdapter allows for that.
    if (adapters.empty()) {
        BuildHelpMenu();
        return;
    }
    adapterMenu = menuBar()->addMenu(u"Broadcast Adapter"_qs);
    // A QActionGroup is exclusive by default, so checking one adapter unchecks the rest. The
    // actions are added in adapter order, so an action's place in the group is its adapter index.
    adapterGroup = new QActionGroup(adapterMenu);
    for (int i = 0; i < int(adapters.size()); ++i) {
        QAction* action = adapterMenu->addAction(adapters[size_t(i)].description);
        action->setCheckable(true);
        action->setChecked(i == chosenAdapter);
        adapterGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] { ChooseAdapter(i); });
    }
    BuildHelpMenu();
}

void CtoviconfDlg::RestorePlacement()
{
    const std::optional<QRect> saved = CWindowPlacement::Parse(config.Value(u"rect"));
    if (!saved)
        return;
    // A screen given by the environment comes first. Otherwise the primary screen's virtual
    // geometry is used, which is the area of all monitors.
    QRect screen = environment.virtualScreen;
    if (screen.isEmpty() && QGuiApplication::primaryScreen())
        screen = QGuiApplication::primaryScreen()->virtualGeometry();
    // The same rectangle as saved: the client area in screen coordinates. The frame is the window
    // manager's, unknown before the window is shown, so restoring a frame rectangle as a client size
    // would grow the window by the frame at every start.
    setGeometry(CWindowPlacement::Corrected(*saved, screen));
}

void CtoviconfDlg::OpenListener()
{
    // The previous socket and its notifier go first, so choosing another adapter reopens the
    // listener on it.
    readNotifier.reset();
    listener.Close();
    const CAdapter* adapter = chosenAdapter >= 0 && chosenAdapter < int(adapters.size())
                                  ? &adapters[size_t(chosenAdapter)]
                                  : nullptr;
    // On failure no notifier is made. The drain timer still calls DrainListener, which then skips
    // the drain because the listener is closed.
    if (!listener.Open(adapter)) {
        Prompt().ShowMessage(u"Unable to listen on broadcast port"_qs, COperatorPrompt::Icon::Error);
        return;
    }
    // The notifier starts a drain as soon as the socket has data to read.
    readNotifier = std::make_unique<QSocketNotifier>(listener.Socket()->Handle(), QSocketNotifier::Read);
    connect(readNotifier.get(), &QSocketNotifier::activated, this, &CtoviconfDlg::DrainListener);
}

void CtoviconfDlg::ChooseAdapter(int index)
{
    if (index < 0 || index >= int(adapters.size()))
        return;
    chosenAdapter = index;
    OpenListener();
    // Keeps the menu's check on this adapter when the choice comes from somewhere other than the
    // menu.
    if (adapterGroup && index < adapterGroup->actions().size())
        adapterGroup->actions().at(index)->setChecked(true);
}

void CtoviconfDlg::DrainListener()
{
    // One drain does a bounded amount of work, so a flood of datagrams cannot stop the window; what
    // is left waits for the next event-loop turn, when the read notifier fires again.
    if (listener.IsOpen())
        listener.Drain(*localList, userList, debug ? logWindow : nullptr, {kDrainBatch, kDrainSliceMs});
    // reselect holds the keys of local rows that were selected before the last refresh; it is
    // cleared when the operator clicks the local list.
    ReselectAnswered();
}

void CtoviconfDlg::AgeTick()
{
    // The rows age on the timer, and the titles and status bar are recounted after each tick.
    localList->AgeTick();
    ShowCounts();
}

void CtoviconfDlg::RefreshLocal()
{
    // The keys of the selected local rows go into reselect before the refresh, for the
    // ReselectAnswered call that follows each drain.
    CMachineList selected;
    localList->GetSelectedMachines(selected);
    reselect.clear();
    for (const CMachine* machine : selected)
        reselect << SelectionKey(*machine);
    localList->Refresh(debug ? logWindow : nullptr);
    lastRefresh = QDateTime::currentDateTime();
    ShowCounts();
}

QWidget* CtoviconfDlg::TitledPane(QWidget* parent, QLabel*& title, const QString& objectName)
{
    // title is an output parameter: it receives the pane's bold label, which sits above whatever
    // the caller adds to the pane's layout next.
    auto* pane = new QWidget(parent);
    pane->setObjectName(objectName);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(2);
    title = new QLabel(pane);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setContentsMargins(4, 0, 0, 0);
    column->addWidget(title);
    return pane;
}

void CtoviconfDlg::BuildStatusBar()
{
    statusText = new QLabel(this);
    statusText->setObjectName(u"statusText"_qs);
    // A narrow window wraps the counts onto a second line rather than cutting them off.
    statusText->setWordWrap(true);
    statusBar()->addWidget(statusText, 1);
    // The rows' colours, explained where the operator looks for them.
    const auto swatch = [](QRgb colour, const QString& text) {
        return u"<span style=\"color:#%1\">&#9632;</span>&nbsp;%2"_qs.arg(colour, 6, 16, QChar(u'0'))
            .arg(text);
    };
    auto* legend = new QLabel(this);
    legend->setObjectName(u"legend"_qs);
    legend->setTextFormat(Qt::RichText);
    legend->setText(QStringList{swatch(CMachinesListCtrl::kBlack, u"answered"_qs),
                                swatch(CMachinesListCtrl::kGrey, u"not answered yet"_qs),
                                swatch(CMachinesListCtrl::kOrange, u"address conflict"_qs),
                                swatch(CMachinesListCtrl::kRed, u"ident button pressed"_qs)}
                        .join(u"&nbsp;&nbsp;&nbsp;"_qs));
    legend->setToolTip(u"Black rows answered since the last refresh; grey rows are new or have not answered "
                       u"yet; orange rows share their address with another machine; a row blinking red is a "
                       u"machine whose ident button was pressed."_qs);
    statusBar()->addPermanentWidget(legend);
}

void CtoviconfDlg::BuildToolBar()
{
    toolBar = addToolBar(u"Commands"_qs);
    toolBar->setObjectName(u"commands"_qs);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->setMovable(false);
    struct Tool
    {
        MenuCommand command;
        const char16_t* text;
        const char16_t* themeIcon;
        QStyle::StandardPixmap fallback;
        QKeySequence shortcut;
        const char16_t* tip; // what the button does, for its tooltip
    };
    // Each tool names its command, a theme icon with a style icon for themes that lack it, a
    // shortcut and a tip. The tooltip ends with the shortcut in the platform's own notation, as in
    // "Restart the selected machines (Ctrl+R)".
    const Tool tools[] = {
        {MenuCommand::RefreshLocal, u"Refresh", u"view-refresh", QStyle::SP_BrowserReload,
         QKeySequence(Qt::Key_F5), u"Ask the network again which machines answer"},
        {MenuCommand::PollForDetails, u"Poll", u"network-transmit-receive", QStyle::SP_FileDialogInfoView,
         QKeySequence(Qt::CTRL | Qt::Key_P), u"Read the selected machines' details over a session"},
        {MenuCommand::Restart, u"Restart", u"system-reboot", QStyle::SP_MediaSkipBackward,
         QKeySequence(Qt::CTRL | Qt::Key_R), u"Restart the selected machines"},
        {MenuCommand::GetBackup, u"Get a Backup", u"document-save", QStyle::SP_DialogSaveButton,
         QKeySequence(Qt::CTRL | Qt::Key_B),
         u"Save the application each selected machine runs into a folder and the backup history"},
        {MenuCommand::UpdateFirmware, u"Update Firmware", u"system-software-update", QStyle::SP_ArrowUp,
         QKeySequence(Qt::CTRL | Qt::Key_U), u"Send a firmware release to the selected machines"},
        {MenuCommand::InstallApplication, u"Install Application", u"document-open",
         QStyle::SP_DialogOpenButton, QKeySequence(Qt::CTRL | Qt::Key_I),
         u"Choose an application and install it on the selected machines"},
        {MenuCommand::LogWindow, u"Log", u"text-x-generic", QStyle::SP_FileDialogDetailedView,
         QKeySequence(Qt::CTRL | Qt::Key_L), u"Show or hide the log under the lists"},
    };
    for (const Tool& tool : tools) {
        const QString text = QString::fromUtf16(tool.text);
        QIcon icon = QIcon::fromTheme(QString::fromUtf16(tool.themeIcon));
        if (icon.isNull())
            icon = style()->standardIcon(tool.fallback);
        QAction* action = toolBar->addAction(icon, text);
        action->setShortcut(tool.shortcut);
        action->setToolTip(u"%1 (%2)"_qs.arg(QString::fromUtf16(tool.tip),
                                             tool.shortcut.toString(QKeySequence::NativeText)));
        // Only the Log button toggles, and UpdateToolBar keeps its check equal to logShown.
        action->setCheckable(tool.command == MenuCommand::LogWindow);
        const MenuCommand command = tool.command;
        connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
        // Each action is kept with its command so that UpdateToolBar can enable each button by the
        // menu rules.
        toolActions.append({command, action});
    }
    UpdateToolBar();
}

void CtoviconfDlg::UpdateToolBar()
{
    const MenuContext context = CurrentMenuContext();
    for (const auto& [command, action] : std::as_const(toolActions)) {
        // These are the same rules the menus use, so a button is greyed exactly when its menu item
        // is.
        action->setEnabled(CContextMenuRules::IsEnabled(command, context));
        if (command == MenuCommand::LogWindow)
            action->setChecked(logShown);
    }
}

QString CtoviconfDlg::UserTitleText() const
{
    return userTitle->text();
}

QString CtoviconfDlg::LocalTitleText() const
{
    return localTitle->text();
}

QString CtoviconfDlg::StatusBarText() const
{
    return statusText->text();
}

void CtoviconfDlg::ShowCounts()
{
    // Model signals can arrive while a list is missing; nothing is counted then.
    if (!userList || !localList)
        return;
    const CFleetCounts user = CFleetCounts::Of(userList->Machines());
    const CFleetCounts local = CFleetCounts::Of(localList->Machines());
    // The user title is also given the row count, so it can show that the filters hide some
    // machines.
    userTitle->setText(CFleetCounts::UserTitle(user, userList->RowCount()));
    localTitle->setText(CFleetCounts::LocalTitle(local));
    QStringList parts;
    if (chosenAdapter >= 0 && chosenAdapter < int(adapters.size()))
        parts << u"Adapter: %1"_qs.arg(adapters[size_t(chosenAdapter)].description);
    // The parts are joined with four spaces: the adapter when one is chosen, the last refresh
    // time, the counts, and the compliance text while a baseline is loaded.
    parts << (lastRefresh.isValid() ? u"Refreshed %1"_qs.arg(lastRefresh.toString(u"HH:mm:ss"_qs))
                                    : u"Not refreshed yet"_qs);
    parts << CFleetCounts::StatusText(local, user);
    if (baseline)
        parts << ComplianceStatusText();
    statusText->setText(parts.join(u"    "_qs));
    UpdateToolBar();
}

void CtoviconfDlg::ShowCountsSoon()
{
    // std::exchange sets the flag and returns its old value, so a second change in the same turn
    // finds it set and returns. Ten rows inserted at once give one ShowCounts on the next turn.
    if (std::exchange(countsPending, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            countsPending = false;
            ShowCounts();
        },
        Qt::QueuedConnection);
}

void CtoviconfDlg::MarkAnsweredUserRecords()
{
    // A user record counts as answered when the local list holds a machine with the same key, and
    // its row is redrawn at once.
    for (const auto item : localList->Machines()) {
        if (CMachine* record = userList->Machines().Find(item.key)) {
            record->answerState = CMachine::AnswerAnswered;
            userList->UpdateRecordRow(record);
        }
    }
}

void CtoviconfDlg::SetCurrentList(QObject* list)
{
    // Anything other than the two lists leaves no current list, and CurrentMenuContext then
    // reports no list.
    if (list == userList || list == localList)
        currentList = static_cast<CMachinesListCtrl*>(list);
    else
        currentList = nullptr;
    UpdateToolBar();
}

void CtoviconfDlg::MirrorColumnWidth(CMachinesListCtrl* source, int column, int width)
{
    // The last column fills each list's own width, so it is not mirrored.
    if (source != currentList || width <= 0 || column == source->ColumnCount() - 1)
        return;
    CMachinesListCtrl* other = source == userList ? localList : userList;
    other->SetColumnWidth(column, width);
}

MenuContext CtoviconfDlg::CurrentMenuContext() const
{
    // With no current list, the context carries only the log and debug state.
    MenuContext context;
    context.logShown = logShown;
    context.debug = debug;
    if (!currentList)
        return context;
    context.list = currentList == userList ? MenuContext::List::User : MenuContext::List::Local;
    CMachineList selected;
    currentList->GetSelectedMachines(selected);
    for (CMachine* record : selected)
        context.selected << record;
    context.listHasRows = currentList->RowCount() > 0;
    context.filtersShown = currentList->IsFilterBarShown();
    return context;
}

std::unique_ptr<QMenu> CtoviconfDlg::BuildContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    FillCommandMenu(menu.get());
    return menu;
}

void CtoviconfDlg::FillCommandMenu(QMenu* top)
{
    const MenuContext context = CurrentMenuContext();
    // Every item is enabled, checked and tagged with its command by the same rules. Triggering it
    // goes through RunCommand, which checks the rules again at that moment.
    auto add = [&](QMenu* into, MenuCommand command, const QString& text) {
        QAction* action = into->addAction(text);
        action->setEnabled(CContextMenuRules::IsEnabled(command, context));
        const bool checkable = command == MenuCommand::Filters || command == MenuCommand::LogWindow ||
                               command == MenuCommand::Debug;
        action->setCheckable(checkable);
        action->setChecked(CContextMenuRules::IsChecked(command, context));
        action->setData(int(command));
        connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
    };
    add(top, MenuCommand::PollForDetails, u"Poll for Details"_qs);
    add(top, MenuCommand::SelectAll, u"Select All"_qs);
    add(top, MenuCommand::AddToMyMachines, u"Add to My machines"_qs);
    QMenu* view = top->addMenu(u"View"_qs);
    add(view, MenuCommand::Filters, u"Filters"_qs);
    add(view, MenuCommand::LogWindow, u"Log Window"_qs);
    add(view, MenuCommand::ClearLog, u"Clear Log"_qs);
    add(view, MenuCommand::Debug, u"Debug"_qs);
    QMenu* files = top->addMenu(u"Install/Retrieve Files"_qs);
    add(files, MenuCommand::InstallApplication, u"Install Application"_qs);
    add(files, MenuCommand::GetBackup, u"Get a Backup of the Running Application"_qs);
    add(files, MenuCommand::BackupHistory, u"Backup History..."_qs);
    add(files, MenuCommand::CompareWithFile, u"Compare With File..."_qs);
    add(files, MenuCommand::CompareMachines, u"Compare Machines"_qs);
    add(files, MenuCommand::GetKernelLog, u"Get Kernel Log"_qs);
    add(files, MenuCommand::UpdateFirmware, u"Update Firmware"_qs);
    add(files, MenuCommand::UpdateIoFirmware, u"Update I/O Firmware"_qs);
    top->addSeparator();
    add(top, MenuCommand::StartWebInterface, u"Start Web Interface"_qs);
    add(top, MenuCommand::Configure, u"Configure"_qs);
    add(top, MenuCommand::StrobeIdentLights, u"Strobe Ident Lights"_qs);
    add(top, MenuCommand::Restart, u"Restart"_qs);
    add(top, MenuCommand::CopySystemId, u"Copy System ID"_qs);
    top->addSeparator();
    add(top, MenuCommand::RefreshLocal, u"Refresh Local Machines (F5)"_qs);
    QMenu* manage = top->addMenu(u"Manage Machine List"_qs);
    add(manage, MenuCommand::AddMachines, u"Add"_qs);
    add(manage, MenuCommand::RemoveMachines, u"Remove"_qs);
    add(manage, MenuCommand::ImportMachines, u"Import"_qs);
    add(manage, MenuCommand::ExportMachines, u"Export"_qs);
}

void CtoviconfDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu belongs to the list under the pointer; elsewhere there is none.
    QWidget* under = childAt(mapFromGlobal(event->globalPos()));
    QObject* list = nullptr;
    for (QWidget* w = under; w && w != this; w = w->parentWidget()) {
        if (w == userList || w == localList) {
            list = w;
            break;
        }
    }
    SetCurrentList(list);
    if (!currentList)
        return;
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    menu->exec(event->globalPos());
}

void CtoviconfDlg::RunCommand(MenuCommand command)
{
    // Shortcuts, toolbar buttons and list signals reach here as well as menus. The rules are
    // checked again, so a command whose item would now be disabled does nothing.
    if (!CContextMenuRules::IsEnabled(command, CurrentMenuContext()))
        return;
    switch (command) {
    case MenuCommand::SelectAll:
        currentList->SelectAllRows();
        break;
    case MenuCommand::Filters:
        currentList->SetFilterBarShown(!currentList->IsFilterBarShown());
        break;
    case MenuCommand::LogWindow:
        ToggleLog();
        break;
    case MenuCommand::ClearLog:
        logWindow->Clear();
        break;
    case MenuCommand::Debug:
        debug = !debug;
        break;
    case MenuCommand::StartWebInterface:
        StartWebInterface();
        break;
    case MenuCommand::PollForDetails:
        PollSelected();
        break;
    case MenuCommand::Restart:
    case MenuCommand::Configure:
    case MenuCommand::StrobeIdentLights:
        RunSessionCommand(command);
        break;
    case MenuCommand::GetBackup:
    case MenuCommand::GetKernelLog:
    case MenuCommand::UpdateFirmware:
    case MenuCommand::UpdateIoFirmware:
        RunFileCommand(command);
        break;
    case MenuCommand::InstallApplication:
        InstallApplication();
        break;
    case MenuCommand::CompareWithFile:
    case MenuCommand::CompareMachines:
        CompareSelected(command);
        break;
    case MenuCommand::CopySystemId:
        CopySystemId();
        break;
    case MenuCommand::RefreshLocal:
        RefreshLocal();
        break;
    case MenuCommand::AddMachines:
        AddMachines();
        break;
    case MenuCommand::AddToMyMachines:
        AddToMyMachines();
        break;
    case MenuCommand::RemoveMachines:
        RemoveMachines();
        break;
    case MenuCommand::ImportMachines:
        ImportMachines();
        break;
    case MenuCommand::ExportMachines:
        ExportMachines();
        break;
    case MenuCommand::BackupHistory:
        ShowBackupHistory();
        break;
    default:
        break;
    }
}

void CtoviconfDlg::ToggleLog()
{
    logShown = !logShown;
    // Without a stored position the log first takes a quarter of the space; later the operator's place.
    if (logShown && outerSplitter->StoredPosition() == 0 && !logPlaced) {
        logPlaced = true;
        outerSplitter->SetPosition(outerSplitter->height() * 3 / 4);
    }
    outerSplitter->SetSecondShown(logShown);
    outerSplitter->Layout();
    UpdateToolBar();
}

QString CtoviconfDlg::SystemIdClipboardText(const QString& systemId)
{
    // The ID plus CRLF, cut to 63 characters. A 10-character ID gives 12 characters; an ID longer
    // than 61 characters loses part or all of the line end.
    return (systemId + u"\r\n"_qs).left(63);
}

void CtoviconfDlg::CopySystemId()
{
    CMachineList selected;
    currentList->GetSelectedMachines(selected);
    // Copying works only when exactly one machine is selected.
    if (selected.size() != 1)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        Prompt().ShowMessage(u"Cannot open the Clipboard"_qs);
        return;
    }
    clipboard->setText(SystemIdClipboardText(selected.first()->systemId));
}

void CtoviconfDlg::StartWebInterface()
{
    CMachineList selected;
    currentList->GetSelectedMachines(selected);
    // Run turns the selection into an address; an empty URL means there is nothing to open.
    const QUrl url(CWebInterfaceCommand::Run(selected));
    if (url.isEmpty())
        return;
    // The environment can replace opening the browser; otherwise the desktop's handler opens the
    // URL.
    const bool opened = environment.openUrl ? environment.openUrl(url) : QDesktopServices::openUrl(url);
    if (!opened)
        Prompt().ShowCaptionedMessage(
            u"No web browser could be started. Open this address in a browser:\n\n%1"_qs.arg(url.toString()),
            u"Start Web Interface"_qs, COperatorPrompt::Icon::Warning);
}

QString CtoviconfDlg::WriteFleetReport(QString& error)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The report runs from midnight UTC, kFleetReportDays days before today's UTC date, up to now.
    // At 14:00 UTC it starts at 00:00 thirty days earlier, so the period also includes the elapsed
    // part of today.
    CFleetReportCollector collector(now,
                                    QDateTime(now.date().addDays(-kFleetReportDays), QTime(0, 0), Qt::UTC));
    // The loaded baseline, as the lists' Compliance column shows it.
    if (baseline && !baseline->IsEmpty())
        collector.SetBaseline(QFileInfo(baseline->Path()).fileName(),
                              CFleetReportCollector::ComplianceOf(*baseline));
    // The machines on the network, then the kept ones not among them.
    QSet<quint32> listed;
    // Every local row is reported as answering, and its address is remembered. The user list then
    // adds only machines that are not on the network, answering or not by their answer state.
    for (int row = 0; row < localList->RowCount(); ++row) {
        const auto* machine = localList->RecordAt<CMachine>(row);
        listed.insert(machine->address.Value());
        collector.AddMachine(*machine, true);
    }
    for (int row = 0; row < userList->RowCount(); ++row) {
        const auto* machine = userList->RecordAt<CMachine>(row);
        if (!listed.contains(machine->address.Value()))
            collector.AddMachine(*machine, machine->answerState == CMachine::AnswerAnswered);
    }
    collector.ReadUserRecords();
    // The file goes to the environment's report folder, or else the documents folder. It is named
    // with the local time to the second, so each report gets its own file.
    const QString path =
        QDir(environment.reportFolder.isEmpty() ? CRecentFolder::DocumentsFolder() : environment.reportFolder)
            .filePath(
                u"fleet-report-%1.html"_qs.arg(QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_qs)));
    QString reason;
    if (!COutputFile::WriteAll(path, CFleetReportHtml::Write(collector.Take()), reason)) {
        error = u"The fleet report could not be written: %1"_qs.arg(reason);
        // An empty path with error filled in is how ShowFleetReport learns that writing failed.
        return QString();
    }
    return path;
}

void CtoviconfDlg::ShowFleetReport()
{
    QString error;
    const QString path = WriteFleetReport(error);
    if (path.isEmpty()) {
        Prompt().ShowCaptionedMessage(error, u"Fleet Report"_qs, COperatorPrompt::Icon::Error);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const bool opened = environment.openUrl ? environment.openUrl(url) : QDesktopServices::openUrl(url);
    if (!opened)
        Prompt().ShowCaptionedMessage(
            u"The fleet report is written to\n\n%1\n\nNo web browser could be started: open the file in a browser."_qs
                .arg(path),
            u"Fleet Report"_qs, COperatorPrompt::Icon::Warning);
}

void CtoviconfDlg::ShowBackupHistory()
{
    CMachineList selected;
    currentList->GetSelectedMachines(selected);
    if (selected.size() != 1)
        return;
    CMachine* machine = selected.first();
    QString error;
    QList<CBackupRecord> records;
    CBackupHistory::Filter filter;
    // Backups are looked up by system ID, or by the address text for a machine that has no ID.
    filter.machine = machine->systemId.isEmpty() ? machine->address.ToText() : machine->systemId;
    const std::unique_ptr<CRecordStore> store =
        CRecordStore::OpenUserStore(error, CRecordStore::Access::Read);
    // The store is opened for reading only. A failure to open it or to list its records shows the
    // error, and no dialog opens.
    if (!store || !CBackupHistory(*store).List(filter, records, error)) {
        Prompt().ShowCaptionedMessage(u"The backup history cannot be read: %1"_qs.arg(error),
                                      u"Backup History"_qs, COperatorPrompt::Icon::Error);
        return;
    }
    CBackupHistory history(*store);
    // The dialog's export callback and its comparer use history by reference; both are used only
    // during the modal exec below.
    CDlgBackupHistory dialog(
        MachineText(*machine), records,
        [&history](const CBackupRecord& record, const QString& path, QString& exportError) {
            return history.Export(record.id, path, exportError);
        },
        this);
    dialog.SetComparer([this, &history, machine, &dialog](const QList<CBackupRecord>& chosen) {
        CompareStoredBackups(history, chosen, machine, &dialog);
    });
    const int result = dialog.exec();
    // A comparison opened from the history outlives it.
    for (auto* compare : dialog.findChildren<CDlgCompare*>(Qt::FindDirectChildrenOnly)) {
        // Reparenting to the main window with the compare window's own flags keeps it a separate
        // top-level window after the history dialog is destroyed at the end of this method.
        compare->setParent(this, compare->windowFlags());
        compare->show();
    }
    if (result == CDlgBackupHistory::RestoreRequested)
        RestoreBackup(*machine, dialog.Chosen());
}

void CtoviconfDlg::CompareStoredBackups(const CBackupHistory& history, const QList<CBackupRecord>& chosen,
                                        CMachine* machine, QWidget* over)
{
    CAppKeys keys;
    QString error;
    if (!ReadAppKeys(keys))
        return;
    // Each chosen backup is exported into one temporary folder as stored-<id>.zlk. The folder is
    // handed to the compare, so the files last as long as it does.
    auto folder = std::make_unique<QTemporaryDir>();
    QStringList files;
    QStringList labels;
    for (const CBackupRecord& record : chosen) {
        files << QDir(folder->path()).filePath(u"stored-%1.zlk"_qs.arg(record.id));
        // Labels read "backup #" with the record ID, followed by the local time the backup was
        // taken.
        labels << u"backup #%1, %2"_qs.arg(record.id).arg(
            record.taken.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_qs));
        // A folder that could not be created, or any failed export, stops the whole comparison.
        if (!folder->isValid() || !history.Export(record.id, files.back(), error)) {
            Prompt().ShowCaptionedMessage(u"The stored backup cannot be read: %1"_qs.arg(error),
                                          u"Compare"_qs, COperatorPrompt::Icon::Error);
            return;
        }
    }
    // Over the modal history the result window is its child, or the history would keep it from clicks.
    CCompareCommand compare(SessionPrompt(), Launcher(), over ? over : this, keys);
    // Two backups are compared with each other. One backup is compared with the machine itself,
    // and that machine's record is redrawn afterwards.
    lastCompare = chosen.size() == 2 ? compare.CompareStored(std::move(folder), files[0], labels[0], nullptr,
                                                             files[1], labels[1])
                                     : compare.CompareStored(std::move(folder), files[0], labels[0], machine);
    if (chosen.size() == 1 && currentList)
        ShowRecordsAgain(currentList, CMachineList{machine});
}

QString CtoviconfDlg::MachineText(const CMachine& machine)
{
    const QString address = machine.address.ToText();
    // The host name with the address in brackets, or the address alone when the host name is
    // empty.
    return machine.hostName.isEmpty() ? address : u"%1 (%2)"_qs.arg(machine.hostName, address);
}

bool CtoviconfDlg::RestoreBackup(CMachine& machine, const CBackupRecord& record)
{
    const QString what =
        u"%1 %2%3, stored %4"_qs.arg(record.application, record.version,
                                     record.dataset.isEmpty() ? QString() : u" (%1)"_qs.arg(record.dataset),
                                     record.taken.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_qs));
    // Each step can end the restore before anything runs: a refused confirmation, no password,
    // unreadable keys or an unreadable store all return false.
    if (!Prompt().Confirm(
            u"Restore %1 onto %2?\n\nThe machine's running application is replaced by the stored one "
            "exactly as it was stored, every dataset with it; none of its current values is carried over. "
            "Once it is back, what it runs is compared with the backup."_qs.arg(what, MachineText(machine))))
        return false;
    QString password;
    if (!SessionPrompt().AskPassword(machine.address.ToText(), password))
        return false;

    CAppKeys keys;
    if (!ReadAppKeys(keys))
        return false;
    QString error;
    const std::unique_ptr<CRecordStore> store =
        CRecordStore::OpenUserStore(error, CRecordStore::Access::Read);
    // A store that cannot be opened is treated like a backup that cannot be read.
    const CommandOutcome outcome =
        store
            ? CRestoreCommand(Launcher(), keys).Run(machine, record, CBackupHistory(*store), password, error)
            : CommandOutcome::NothingToDo;
    if (outcome == CommandOutcome::NothingToDo) {
        Prompt().ShowCaptionedMessage(u"The stored backup cannot be read: %1"_qs.arg(error), u"Restore"_qs,
                                      COperatorPrompt::Icon::Error);
        return false;
    }
    ShowRecordsAgain(currentList, CMachineList{&machine});
    return true;
}

void CtoviconfDlg::PollSelected()
{
    // The list is taken before the command runs, so the records are redrawn in the list the
    // command started from even if currentList changes while it runs.
    CMachinesListCtrl* list = currentList;
    CMachineList selected;
    list->GetSelectedMachines(selected);
    CPollCommand(Launcher()).Run(selected);
    ShowRecordsAgain(list, selected);
}

void CtoviconfDlg::RunSessionCommand(MenuCommand command)
{
    CMachinesListCtrl* list = currentList;
    CMachineList selected;
    list->GetSelectedMachines(selected);
    // The ident and configure commands broadcast through the window's sender, with no prompt for
    // failures.
    const CommandBroadcast broadcast = [this](QStringView text) { BroadcastText(text, nullptr, sender); };
    switch (command) {
    case MenuCommand::Restart:
        CRestartCommand(SessionPrompt(), Launcher()).Run(selected);
        break;
    case MenuCommand::Configure: {
        CConfigureCommand configure(SessionPrompt(), Launcher(), broadcast);
        // When the configuration went out by broadcast and the command has a check to make,
        // ConfirmReconfigure confirms the result later.
        if (configure.Run(selected) == CommandOutcome::Broadcast && configure.Check())
            ConfirmReconfigure(*configure.Check());
        break;
    }
    case MenuCommand::StrobeIdentLights:
        CIdentCommand(SessionPrompt(), Launcher(), broadcast).Run(selected);
        break;
    // Any other command returns without redrawing records.
    default:
        return;
    }
    // Every session reads the machine's description into its record.
    ShowRecordsAgain(list, selected);
}

void CtoviconfDlg::RunFileCommand(MenuCommand command)
{
    CMachinesListCtrl* list = currentList;
    CMachineList selected;
    list->GetSelectedMachines(selected);
    switch (command) {
    case MenuCommand::GetBackup:
        CBackupCommand(SessionPrompt(), Launcher()).Run(selected);
        break;
    case MenuCommand::GetKernelLog:
        CKernelLogCommand(SessionPrompt(), Launcher()).Run(selected);
        break;
    case MenuCommand::UpdateFirmware: {
        // The list remembers the folder of the last firmware file, and so do the settings.
        QString folder = list->FirmwareFolder();
        // The folder is passed in and out: the command starts from it and leaves behind the folder
        // it ended in, which the list keeps.
        CFirmwareCommand(SessionPrompt(), Launcher()).Run(selected, folder);
        list->SetFirmwareFolder(folder);
        // An empty folder never overwrites the saved one.
        if (!folder.isEmpty())
            config.Set(u"firmwarefolder", folder);
        break;
    }
    case MenuCommand::UpdateIoFirmware: {
        QString folder = list->IoFolder();
        CIoFirmwareCommand(SessionPrompt(), Launcher()).Run(selected, folder);
        list->SetIoFolder(folder);
        if (!folder.isEmpty())
            config.Set(u"iofolder", folder);
        break;
    }
    default:
        return;
    }
    // Every session reads the machine's description into its record.
    ShowRecordsAgain(list, selected);
}

bool CtoviconfDlg::ReadAppKeys(CAppKeys& keys)
{
    // The section keys are a site setting: a malformed APPKEYS element stops the command rather than reading
    // the apps with other keys.
    QString error;
    if (keys.ReadSettings(config, error))
        return true;
    Prompt().ShowMessage(error);
    return false;
}

void CtoviconfDlg::CompareSelected(MenuCommand command)
{
    CMachinesListCtrl* list = currentList;
    CAppKeys keys;
    if (!ReadAppKeys(keys))
        return;
    // Compare Machines takes the first machine selected as A, wherever its row is.
    CMachineList selected;
    for (const QModelIndex& index : list->selectionModel()->selectedRows()) {
        // Rows without a record are skipped.
        if (CMachine* record = list->RecordAt<CMachine>(index.row()))
            selected << record;
    }
    CCompareCommand compare(SessionPrompt(), Launcher(), this, keys);
    compare.SetFileFolder(CRecentFolder(CRecentFolder::kApplications).Start(list->AppFolder()));
    // The compare window is kept in lastCompare, which LastCompareWindow reads.
    lastCompare = command == MenuCommand::CompareWithFile ? compare.CompareWithFile(selected)
                                                          : compare.CompareMachines(selected);
    ShowRecordsAgain(list, selected);
}

CDlgCompare* CtoviconfDlg::LastCompareWindow() const
{
    // qobject_cast gives null when lastCompare holds nothing or holds something other than a
    // CDlgCompare.
    return qobject_cast<CDlgCompare*>(lastCompare.data());
}

void CtoviconfDlg::InstallApplication()
{
    CMachinesListCtrl* list = currentList;
    CAppKeys keys;
    if (!ReadAppKeys(keys))
        return;
    // Only the window's own install prompt is given the keys; a prompt supplied by the environment
    // is used as it is.
    if (ownInstallPrompt)
        ownInstallPrompt->SetKeys(keys);
    // The custom install options come from the settings and are written back as a number after the
    // install.
    uint64_t customOptions = config.UInt64Value(u"custominstall");
    CMachineList selected;
    list->GetSelectedMachines(selected);
    CInstallCommand command(Prompt(), *installPrompt, Launcher());
    // Applications come from the folder last used for them, from either list or Compare With File.
    const CRecentFolder recent(CRecentFolder::kApplications);
    command.SetAppPath(recent.Start(list->AppFolder()));
    command.SetMachineMap(&list->Machines());
    command.SetKeys(keys);
    const CInstallTypeMemory typeMemory;
    command.SetTypeMemory(&typeMemory);
    command.InstallApplication(selected, logWindow, customOptions, u"toviconf"_qs);
    // The folder the command ended in is kept three ways: as the recent applications folder, as
    // this list's folder and, when not empty, in the settings.
    recent.RememberFolder(command.AppPath());
    list->SetAppFolder(command.AppPath());
    if (!list->AppFolder().isEmpty())
        config.Set(u"appfolder", list->AppFolder());
    config.Set(u"custominstall", QString::number(customOptions));
    ShowRecordsAgain(list, selected);
    outerSplitter->Layout();
}

void CtoviconfDlg::ShowRecordsAgain(CMachinesListCtrl* list, const CMachineList& machines)
{
    for (CMachine* record : machines)
        list->ShowRecord(record);
}

void CtoviconfDlg::AddMachines()
{
    // The dialog starts from the user list's kept addresses. On accept, the kept set is made equal
    // to the dialog's addresses.
    CDlgAddMachines dialog(CAddMachinesSet::KeptAddresses(userList->Machines()), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    userList->Machines().SyncKept(dialog.Addresses());
    userList->RebuildRows();
    // The file is saved with the edited addresses before the refresh, and again once the refresh
    // has updated the records.
    userList->SaveFile();
    userList->Refresh(debug ? logWindow : nullptr);
    userList->SaveFile();
}

void CtoviconfDlg::AddToMyMachines()
{
    // Only rows of the local list can be added to the user list.
    if (currentList != localList)
        return;
    userList->DropRowsFrom(*localList);
    ShowCounts();
}

void CtoviconfDlg::RemoveMachines()
{
    // The operator's own list: nothing goes from it, or from its file, without a yes.
    CMachineList selected;
    userList->GetSelectedMachines(selected);
    if (selected.isEmpty())
        return;
    QString question;
    // A single machine is named, as "Remove host (address) from your list?" or by its address
    // alone; several machines are only counted.
    if (selected.size() == 1) {
        const CMachine& machine = *selected.first();
        const QString address = machine.address.ToText();
        question = machine.hostName.isEmpty()
                       ? u"Remove %1 from your list?"_qs.arg(address)
                       : u"Remove %1 (%2) from your list?"_qs.arg(machine.hostName, address);
    } else {
        question = u"Remove %1 machines from your list?"_qs.arg(selected.size());
    }
    if (!Prompt().Confirm(question))
        return;
    userList->RemoveSelected();
}

void CtoviconfDlg::ImportMachines()
{
    const CRecentFolder folder(kListFolderKey);
    QFileDialog dialog(this, u"Import"_qs, folder.Start(), kListFilter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    // The file's folder becomes the starting folder of the next Import or Export.
    folder.Remember(path);
    int imported = 0;
    int skipped = 0;
    userList->ImportFile(path, imported, skipped);
    Prompt().ShowMessage(CMachineListFile::ImportSummary(imported, skipped));
    // Imported machines already on the network are marked answered after the summary is shown.
    MarkAnsweredUserRecords();
}

void CtoviconfDlg::ExportMachines()
{
    const CRecentFolder folder(kListFolderKey);
    QFileDialog dialog(this, u"Export"_qs, folder.Start(), kListFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix is saved with .tvl added.
    dialog.setDefaultSuffix(u"tvl"_qs);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    folder.Remember(dialog.selectedFiles().first());
    // Only the user list's selected rows are exported.
    CMachineListFile::Export(dialog.selectedFiles().first(), userList->SelectedRowsWithKeys(), Prompt());
}

void CtoviconfDlg::ConfirmReconfigure(const CReconfigureCheck& check)
{
    // No machine answers a broadcast reconfigure: its next discovery answer is the only word on it.
    QTimer::singleShot(environment.reconfigureAskMs, this, [this, check] {
        BroadcastText(kQuery, nullptr, sender);
        QTimer::singleShot(environment.reconfigureAnswerMs, this, [this, check] {
            // The machine is looked up in the local list by system ID and port. Found or not, the
            // result is logged, and a warning shows unless the check confirms it.
            const CMachine* found = localList->Machines().FindBySystemId(check.SystemId(), check.Port());
            const QString text = u"Configure: "_qs + check.Text(found);
            logWindow->AppendLog(text, 1);
            if (!check.Confirmed(found))
                Prompt().ShowCaptionedMessage(check.Text(found), u"Configure"_qs,
                                              COperatorPrompt::Icon::Warning);
        });
    });
}

CRunnerWindowLauncher* CtoviconfDlg::RunnerLauncher() const
{
    // This is null when the launcher is not a CRunnerWindowLauncher; the runner settings and their
    // dialogs are then skipped.
    return dynamic_cast<CRunnerWindowLauncher*>(launcher);
}

void CtoviconfDlg::ApplyRunnerSettings()
{
    CRunnerWindowLauncher* runner = RunnerLauncher();
    if (!runner)
        return;
    // A setting is applied only when present; otherwise the runner keeps its own values.
    if (!config.Value(u"parallelsessions").isEmpty())
        runner->SetParallelSessions(
            config.IntValue(u"parallelsessions", CRunnerWindowLauncher::kDefaultParallelSessions));
    if (!config.Value(u"restartwait").isEmpty()) {
        CRestartProof::Timing timing = runner->RestartProof();
        // The seconds are clamped to the bounds and stored as milliseconds. A saved 5 becomes
        // 10000 ms and 7200 becomes 3600000 ms; text without leading digits reads as 0 and becomes
        // 10000 ms.
        timing.waitMs = 1000 * std::clamp(config.IntValue(u"restartwait", kDefaultRestartWait),
                                          kMinRestartWait, kMaxRestartWait);
        runner->SetRestartProof(timing);
    }
}

void CtoviconfDlg::AskParallelSessions()
{
    CRunnerWindowLauncher* runner = RunnerLauncher();
    if (!runner)
        return;
    bool ok = false;
    const int count = QInputDialog::getInt(
        this, u"Parallel sessions"_qs,
        u"Machines served at once (1 to %1):"_qs.arg(CRunnerWindowLauncher::kMaxParallelSessions),
        runner->ParallelSessions(), 1, CRunnerWindowLauncher::kMaxParallelSessions, 1, &ok);
    if (!ok)
        return;
    runner->SetParallelSessions(count);
    // The runner's value is read back after setting it, so the settings hold what the runner kept.
    config.Set(u"parallelsessions", QString::number(runner->ParallelSessions()));
}

void CtoviconfDlg::AskRestartWait()
{
    CRunnerWindowLauncher* runner = RunnerLauncher();
    if (!runner)
        return;
    bool ok = false;
    CRestartProof::Timing timing = runner->RestartProof();
    const int seconds = QInputDialog::getInt(
        this, u"Wait after restart"_qs,
        u"Seconds a restarted machine has to answer again (%1 to %2):"_qs.arg(kMinRestartWait)
            .arg(kMaxRestartWait),
        (timing.waitMs + 999) / 1000, kMinRestartWait, kMaxRestartWait, 10, &ok);
    if (!ok)
        return;
    timing.waitMs = seconds * 1000;
    runner->SetRestartProof(timing);
    config.Set(u"restartwait", QString::number(seconds));
}

void CtoviconfDlg::ShowAbout()
{
    QMessageBox box(this);
    box.setObjectName(u"about"_qs);
    box.setWindowTitle(programName);
    box.setText(title);
    box.setInformativeText(AboutText(copyright));
    box.setIconPixmap(windowIcon().pixmap(48, 48));
    box.exec();
}

void CtoviconfDlg::SaveState()
{
    // State is collected only once per window, so a second close event puts nothing into config
    // again.
    if (stateSaved)
        return;
    stateSaved = true;
    // geometry() is the client area in screen coordinates, the same thing RestorePlacement gives
    // back.
    config.Set(u"rect", CWindowPlacement::Format(geometry()));
    config.Set(u"splitter", QString::number(innerSplitter->ChosenPosition()));
    config.Set(u"splitterlog", QString::number(outerSplitter->ChosenPosition()));
    QStringList widths;
    // Column widths come from the local list only; Create gives the same widths to both lists.
    for (int column = 0; column < localList->ColumnCount(); ++column)
        widths << QString::number(localList->ColumnWidth(column));
    config.Set(u"colwidths", widths.join(u','));
    // The adapter goes back into the branding ini, where Create read it, not into the settings.
    ini.Write(u"adapter", QString::number(chosenAdapter));
}

void CtoviconfDlg::closeEvent(QCloseEvent* event)
{
    // State is put into config before the close proceeds; the settings file itself is written by
    // the destructor.
    SaveState();
    QMainWindow::closeEvent(event);
}
