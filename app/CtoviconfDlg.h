#pragma once

#include "app/CContextMenuRules.h"
#include "app/CGSettings.h"
#include "app/CToviConfConfig.h"
#include "discovery/CDiscoveryListener.h"
#include "discovery/DiscoveryProtocol.h"
#include "machines/CBaseline.h"
#include "platform/CNetworkInterfaces.h"

#include "machines/gui/CMachinesListCtrl.h"

#include <QDateTime>
#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class CBroadcastSender;
class CDlgCompare;
class CDlgOperationsJournal;
class CWarningBar;
class CDialogInstallPrompt;
class CInstallPrompt;
class CGSplitter;
class CLogWindow;
class CMessageBoxPrompt;
class COperatorPrompt;
class CSessionLauncher;
class CReconfigureCheck;
class CRunnerWindowLauncher;
class CAppKeys;
class CRecordStore;
class CBackupHistory;
struct CBackupRecord;
class CSessionPrompt;
class QActionGroup;
class QLabel;
class QToolBar;
class QMenu;
class QSocketNotifier;
class CMachineList;

// What a run depends on from outside; tests replace the parts that touch the workstation.
struct MainWindowEnvironment
{
    QString settingsFolder; // empty: the per-user "toviconf" folder
    QString iniPath;        // empty: "<executable name>.ini" in the working folder
    uint16_t replyPort = DiscoveryProtocol::kReplyPort;
    CBroadcastSender* sender = nullptr;              // none: a sender on the query port
    std::function<std::vector<CAdapter>()> adapters; // none: the workstation's adapters
    COperatorPrompt* prompt = nullptr;               // none: message boxes
    CSessionPrompt* sessionPrompt = nullptr;         // none: the session dialogs
    CSessionLauncher* launcher = nullptr;            // none: the modal runner window
    CInstallPrompt* installPrompt = nullptr;         // none: the application browser and install dialog
    std::function<bool(const QUrl&)> openUrl;        // none: the desktop's default browser
    QRect virtualScreen;                             // empty: the bounding rectangle of all screens
    QString reportFolder;                            // empty: the user's Documents folder
    QString manualPath;                              // empty: the manual installed with the program
    // After a reconfigure by broadcast: when the network is asked again, and how long its answers are
    // awaited.
    int reconfigureAskMs = 3000;
    int reconfigureAnswerMs = 2000;
};

// The main window: the user list over the local list, the log window below them, discovery driven by
// two timers, and the context menu that dispatches the commands.
class CtoviconfDlg : public QMainWindow
{
    Q_OBJECT

public:
    using Environment = MainWindowEnvironment;

    static constexpr QStringView kTitleFormat = u"%1 v5.0r7";
    static constexpr int kDrainInterval = 300;
    static constexpr int kAgeInterval = 1000;
    // The most one drain of the listener does before the event loop runs again.
    static constexpr int kDrainBatch = 500;
    static constexpr int kDrainSliceMs = 20;

    explicit CtoviconfDlg(Environment environment = {}, QWidget* parent = nullptr);
    ~CtoviconfDlg() override;

    // Builds the children and reads the branding ini; false (after telling the operator) when the
    // program cannot start.
    bool Create();
    // Adapters, window placement, listener, the user list's rows, the first query and the timers.
    void Initialise();

    // The parts, for the application object and for tests.
    CMachinesListCtrl* UserList() const { return userList; }
    CMachinesListCtrl* LocalList() const { return localList; }
    CLogWindow* LogWindow() const { return logWindow; }
    CGSplitter* OuterSplitter() const { return outerSplitter; }
    CGSplitter* InnerSplitter() const { return innerSplitter; }
    CToviConfConfig& Settings() { return config; }
    CDiscoveryListener& Listener() { return listener; }
    int ChosenAdapter() const { return chosenAdapter; }
    const QString& ProgramName() const { return programName; }
    bool IsDebug() const { return debug; }
    bool IsLogShown() const { return logShown; }
    CMachinesListCtrl* CurrentList() const { return currentList; }
    // What a click report from a list does: that list becomes current (none for anything else).
    void SetCurrentListForTest(QObject* list) { SetCurrentList(list); }

    // The menu's state for the current list, and a command run as if chosen from it.
    MenuContext CurrentMenuContext() const;
    // Builds the context menu for the current list (for showing, and for tests to inspect); the Machine
    // menu of the menu bar holds the same commands.
    std::unique_ptr<QMenu> BuildContextMenu();
    // Shift+F10 and the Menu key: the context menu of the list that has the focus, at its current row.
    void ShowContextMenuFromKeyboard();
    void RunCommand(MenuCommand command);

    // One drain of the listener and one ageing tick, as the timers run them.
    void DrainListener();
    void AgeTick();
    void RefreshLocal();
    void ChooseAdapter(int index);
    // Marks the user records whose address answered in the local list.
    void MarkAnsweredUserRecords();

    // "%s\r\n" of the system ID, as put on the clipboard: at most 63 characters.
    static QString SystemIdClipboardText(const QString& systemId);

    // Program > Fleet Report...: the report of both lists' machines in the Documents folder, opened in the
    // browser. Its path, or empty with the reason.
    QString WriteFleetReport(QString& error);
    void ShowFleetReport();
    // Backup History... for the one selected machine; Restore there installs the stored backup.
    void ShowBackupHistory();
    // Installs a stored backup on the machine as it was taken, after the operator confirms and gives the
    // password. True when the install was started.
    bool RestoreBackup(CMachine& machine, const CBackupRecord& record);
    static QString MachineText(const CMachine& machine);
    // From Backup History: two stored backups compared, or one with what the machine runs now. `over`: the
    // window the comparison is opened over (the history, while it is open).
    void CompareStoredBackups(const CBackupHistory& history, const QList<CBackupRecord>& chosen,
                              CMachine* machine, QWidget* over = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

public:
    // Help (CtoviconfDlgHelp.cpp): the manual in the browser, and what the program is built on.
    static QString ManualPathInstalled();
    void ShowManual();
    static QString AboutText(const QString& copyright);

private:
    void BuildHelpMenu();
    // Add to My machines: the network list's selected machines, as a drag to My machines adds them.
    void AddToMyMachines();
    void FillCommandMenu(QMenu* menu);
    // F5 forgets the network list's rows: the machines that were selected are selected again when they
    // answer (system ID and port, or the address of a machine without one).
    void ReselectAnswered();
    static QString SelectionKey(const CMachine& machine);
    QStringList reselect;
    // The site's application keys; false, with the message shown, when settings.xml's APPKEYS is malformed.
    bool ReadAppKeys(CAppKeys& keys);
    void BuildMenuBar();
    void RestorePlacement();
    void OpenListener();
    void SetCurrentList(QObject* list);
    void MirrorColumnWidth(CMachinesListCtrl* source, int column, int width);
    void SaveState();
    void ShowAbout();
    // Program menu: how many machines the runner serves at once, and how long a restarted machine has to
    // answer again; both kept in the settings.
    void AskParallelSessions();
    void AskRestartWait();
    // The runner window's launcher when it is the one in use; none for a launcher given by the caller of
    // another kind.
    CRunnerWindowLauncher* RunnerLauncher() const;
    void ApplyRunnerSettings();

    // A list with its title above it, as one pane of the splitter.
    QWidget* TitledPane(QWidget* parent, QLabel*& title, const QString& objectName);
    void BuildStatusBar();
    void BuildToolBar();
    // After a reconfigure by broadcast: asks the network again, then tells the operator whether the machine
    // shows the settings sent.
    void ConfirmReconfigure(const CReconfigureCheck& check);
    void ToggleLog();
    void CopySystemId();
    void StartWebInterface();
    // The session commands on the current list's selection.
    void PollSelected();
    void RunSessionCommand(MenuCommand command);
    // Backup, kernel log, firmware and I/O firmware; the firmware folders are remembered.
    void RunFileCommand(MenuCommand command);
    // Install Application on the current list's selection; saves "custominstall" and "appfolder".
    void InstallApplication();
    // Compare With File... and Compare Machines on the current list's selection.
    void CompareSelected(MenuCommand command);
    void ShowRecordsAgain(CMachinesListCtrl* list, const CMachineList& machines);
    void AddMachines();
    void RemoveMachines();
    void ImportMachines();
    void ExportMachines();
    COperatorPrompt& Prompt() const { return *prompt; }
    CSessionPrompt& SessionPrompt() const { return *sessionPrompt; }
    CSessionLauncher& Launcher() const { return *launcher; }

    Environment environment;
    std::unique_ptr<CMessageBoxPrompt> ownPrompt;
    COperatorPrompt* prompt = nullptr;
    std::unique_ptr<CBroadcastSender> ownSender;
    CBroadcastSender* sender = nullptr;
    std::unique_ptr<CSessionPrompt> ownSessionPrompt;
    CSessionPrompt* sessionPrompt = nullptr;
    std::unique_ptr<CSessionLauncher> ownLauncher;
    CSessionLauncher* launcher = nullptr;
    std::unique_ptr<CDialogInstallPrompt> ownInstallPrompt;
    CInstallPrompt* installPrompt = nullptr;

    CToviConfConfig config;
    CGSettings ini;
    CDiscoveryListener listener;
    CGSplitter* outerSplitter = nullptr;
    CGSplitter* innerSplitter = nullptr;
    CMachinesListCtrl* userList = nullptr;
    CMachinesListCtrl* localList = nullptr;
    CLogWindow* logWindow = nullptr;

public:
    QToolBar* ToolBar() const { return toolBar; }
    // The result window of the last comparison, while it is open.
    CDlgCompare* LastCompareWindow() const;
    QString UserTitleText() const;
    QString LocalTitleText() const;
    QString StatusBarText() const;
    // The lists' titles and the status bar, from the lists' records (each second and after each command).
    void ShowCounts();
    // ShowCounts at the end of this event-loop turn, once however many rows changed in it.
    void ShowCountsSoon();

    // The fleet records (CtoviconfDlgRecords.cpp): the journal window, the warning bar over the lists.
    CWarningBar* WarningBar() const { return warningBar; }
    CDlgOperationsJournal* JournalWindow() const;
    void ShowJournal();
    // The baseline (CtoviconfDlgRecords.cpp): the lists' Compliance column, remembered in the settings.
    // Load tells the operator why a file is refused and keeps the baseline in use.
    bool LoadBaseline(const QString& path);
    void ClearBaseline();
    const CBaseline* Baseline() const { return baseline.get(); }
    // Selects the rows of the current list (the local list when none is current) whose machine differs.
    void SelectNonCompliant();
    // "Baseline plant.xml: 3 differ, 1 without a rule" over the machines of both lists.
    QString ComplianceStatusText() const;

private:
    QPointer<QObject> lastCompare; // a CDlgCompare
    void ChooseBaseline();
    void RestoreBaseline();
    void ApplyBaseline();
    std::unique_ptr<CBaseline> baseline;
    QAction* clearBaselineAction = nullptr;
    QAction* selectNonCompliantAction = nullptr;

    // The lists with the warning bar over them, as the central widget.
    QWidget* WithWarningBar(QWidget* lists);
    void AddRecordsMenuItems(QMenu* program);
    // The runner's journal warnings reach the warning bar, once per store.
    void WatchJournalWarnings();
    void ShowJournalWarning(const QString& reason);
    void CheckRecordsSettings();
    CWarningBar* warningBar = nullptr;
    QPointer<QDialog> journalWindow; // a CDlgOperationsJournal while open

    QToolBar* toolBar = nullptr;
    QLabel* userTitle = nullptr;  // "My machines (12)"
    QLabel* localTitle = nullptr; // "On the network (25, 2 address conflicts)"
    QLabel* statusText = nullptr; // adapter, last refresh and counts
    QDateTime lastRefresh;
    bool countsPending = false;
    QList<QPair<MenuCommand, QAction*>> toolActions; // the toolbar's commands
    void UpdateToolBar();
    QPointer<CMachinesListCtrl> currentList;
    bool logShown = false;
    bool logPlaced = false; // the log's first showing has set its default height
    bool debug = false;
    bool stateSaved = false;

    QString programName;
    QString copyright;
    QString title;
    std::vector<CAdapter> adapters;
    int chosenAdapter = -1;
    QMenu* adapterMenu = nullptr;
    QActionGroup* adapterGroup = nullptr;

    QTimer drainTimer;
    // Also drains as soon as datagrams wait: a burst of replies must not overflow the socket's buffer
    // between two ticks of the drain timer.
    std::unique_ptr<QSocketNotifier> readNotifier;
    QTimer ageTimer;
};
