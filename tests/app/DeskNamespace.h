#pragma once

// The main window's end-to-end tests run in two halves: an outer test makes the namespaces, starts
// tovisim in the plant (SimulatedPlant) and runs this test program again inside the desk namespace, where
// an inner test drives the real window. These are the parts both halves share.

#include "app/CtoviconfDlg.h"
#include "session/CRunnerStatusModel.h"
#include "session/gui/CDialogSessionPrompt.h"
#include "session/gui/CDlgConfigureMachine.h"
#include "session/gui/CDlgRunSummary.h"
#include "session/gui/CDlgPassword.h"
#include "session/gui/CDlgSocketTovi.h"
#include "session/gui/CDlgTextEntry.h"
#include "ui/CGBCGPEdit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <functional>

#include "PrivateNetwork.h"
#include "TestHelpers.h"

// The work folder the outer test hands to the inner one; empty outside the desk namespace.
inline QString DeskTestFolder()
{
    return qEnvironmentVariable("TOVICONF_DESK_TEST_DIR");
}

// The branding ini and an empty settings folder, as the inner test's window expects them in `work`.
inline void PrepareDeskFolder(const QString& work)
{
    WriteAll(QDir(work).filePath(QStringLiteral("toviconf.ini")),
             "[misc]\r\nname=Toviconf\r\ncopyright=Korvane Ltd\r\nadapter=0\r\n");
    QDir().mkpath(QDir(work).filePath(QStringLiteral("settings")));
}

// The inner test's window: its settings in the work folder, its messages to `prompt`; default folders go
// to the test locations.
inline CtoviconfDlg::Environment DeskWindowEnvironment(const QString& work, COperatorPrompt* prompt)
{
    QStandardPaths::setTestModeEnabled(true);
    CtoviconfDlg::Environment env;
    env.settingsFolder = work + u"/settings"_qs;
    env.iniPath = work + u"/toviconf.ini"_qs;
    env.prompt = prompt;
    return env;
}

// Creates, initialises and shows the window as the program does; false when it cannot start.
inline bool StartDeskWindow(CtoviconfDlg& window)
{
    if (!window.Create())
        return false;
    window.Initialise();
    window.show();
    return true;
}

struct DeskRun
{
    bool finished = false;
    int exitCode = -1;
    QString output; // standard output and error, merged
    bool Passed() const
    {
        return finished && exitCode == 0 && output.contains(QStringLiteral("[  PASSED  ] 1 test"));
    }
};

// Runs this test program inside the desk namespace with only `testName`, the work folder and the
// offscreen platform. HOME is the work folder, so whatever the window keeps in the user's folders (the
// documents folder, the browser's kept state) stays there.
inline DeskRun RunInDesk(const PrivateNetwork& network, const QString& work, const QString& testName,
                         int timeoutMs = 60000)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOVICONF_DESK_TEST_DIR"), work);
    environment.insert(QStringLiteral("HOME"), work);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(work).filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess desk;
    desk.setProcessEnvironment(environment);
    desk.setProcessChannelMode(QProcess::MergedChannels);
    desk.start(network.ip, network.In(network.desk, QCoreApplication::applicationFilePath(),
                                      {QStringLiteral("--gtest_filter=") + testName}));
    DeskRun run;
    run.finished = desk.waitForFinished(timeoutMs);
    if (!run.finished) {
        desk.kill();
        desk.waitForFinished();
    }
    run.exitCode = desk.exitStatus() == QProcess::NormalExit ? desk.exitCode() : -1;
    run.output = QString::fromUtf8(desk.readAll());
    return run;
}

// Runs the event loop until the condition holds or the time is up; the condition's last value.
template <class Condition> bool WaitUntil(Condition condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

// Runs the event loop for a while: the window's timers and sockets keep working.
inline void RunEventsFor(int ms)
{
    WaitUntil([] { return false; }, ms);
}

// The desktop's session prompt, with the folder and the file "chosen" in advance (none: Cancel). The
// Remote System dialog stays the real one; messages are noted instead of shown.
class ChoosingPrompt : public CDialogSessionPrompt
{
public:
    bool AskFolder(const QString& caption, QString& folder) override
    {
        folderCaptions << caption;
        folder = nextFolder;
        return !folder.isEmpty();
    }
    bool AskOpenFile(const CFileRequest& request, QString& path) override
    {
        openRequests << request;
        path = nextFile;
        return !path.isEmpty();
    }
    void ShowMessage(const QString&, const QString& text) override { messages << text; }

    QString nextFolder;
    QString nextFile;
    QStringList folderCaptions;
    QList<CFileRequest> openRequests;
    QStringList messages;
};

// Answers the dialogs the way the operator would: the admin password into Remote System, the comment
// and password into Configure Machine, `number` into a number question (the Program menu's settings), and
// "OK" on the runner once it has served every machine, noting the rows it ended with ("<address>
// <status>") and its summary line; `beforeClosing` sees the runner just before that "OK".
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
    int number = 0;  // typed into a number question
    std::function<void(CDlgSocketTovi& runner)> beforeClosing;
    QStringList lastRows;
    QString lastSummary;
    int runnersClosed = 0;
    int summariesStarted = 0; // run summaries started as they came

private:
    void Act()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* configure = qobject_cast<CDlgConfigureMachine*>(modal)) {
            configure->CommentField()->SetText(comment);
            configure->PasswordField()->SetText(password);
            configure->OkButton()->click();
        } else if (auto* question = qobject_cast<QInputDialog*>(modal)) {
            question->setIntValue(number);
            question->accept();
        } else if (auto* entry = qobject_cast<CDlgTextEntry*>(modal)) {
            entry->PasswordField()->SetText(password);
            entry->OkButton()->click();
        } else if (auto* summary = qobject_cast<CDlgRunSummary*>(modal)) {
            ++summariesStarted;
            summary->StartButton()->click();
        } else if (auto* asked = qobject_cast<CDlgPassword*>(modal)) {
            asked->PasswordField()->SetText(password);
            asked->OkButton()->click();
        } else if (auto* runner = qobject_cast<CDlgSocketTovi*>(modal)) {
            if (runner->Button()->text() != u"OK")
                return;
            if (beforeClosing)
                beforeClosing(*runner);
            lastSummary = runner->Summary()->text();
            lastRows.clear();
            for (int row = 0; row < runner->Rows().rowCount(); ++row)
                lastRows << runner->Rows().MachineText(row) + u' ' + runner->Rows().Status(row);
            ++runnersClosed;
            runner->Button()->click();
        }
    }

    QTimer hand;
};
