#pragma once

// The two halves of a main-window test on a private network. The outer half makes the namespaces, starts
// tovisim in the plant and runs this test program again inside the desk namespace, where the inner half
// drives the real window with the workstation's own adapters and sender.

#include "TestHelpers.h"
#include "app/CtoviconfDlg.h"
#include "machines/gui/CMachinesListCtrl.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include "PrivateNetwork.h"

namespace DeskWindowTest {

// The work folder the outer half hands over; empty when not inside the desk namespace.
inline QString WorkFolder()
{
    return qEnvironmentVariable("TOVICONF_DESK_TEST_DIR");
}

// The branding ini and the settings folder of a window started from the work folder.
inline void PrepareWorkFolder(const QString& work)
{
    WriteAll(QDir(work).filePath(u"toviconf.ini"_qs),
             "[misc]\r\nname=Toviconf\r\ncopyright=Korvane Ltd\r\nadapter=0\r\n");
    QDir(work).mkpath(u"settings"_qs);
}

// The inner half's window: its settings in the work folder, its messages to `prompt`.
inline CtoviconfDlg::Environment Environment(const QString& work, COperatorPrompt* prompt)
{
    CtoviconfDlg::Environment env;
    env.settingsFolder = work + u"/settings"_qs;
    env.iniPath = work + u"/toviconf.ini"_qs;
    env.prompt = prompt;
    return env;
}

// Creates and shows the window as the program does; false when it cannot start.
inline bool Start(CtoviconfDlg& window)
{
    if (!window.Create())
        return false;
    window.Initialise();
    window.show();
    return true;
}

// Runs the event loop until the list shows `rows` machines or the time is up.
inline bool WaitForRows(const CMachinesListCtrl* list, int rows, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (list->RowCount() < rows && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return list->RowCount() >= rows;
}

// Runs the inner test `test` ("Suite.Name") inside the desk namespace; its output comes back in `output`.
// HOME is the work folder, so whatever the window keeps in the user's folders stays there.
inline bool RunInDesk(const PrivateNetwork& network, const QString& work, const QString& test,
                      QString& output, int timeoutMs = 90000)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TOVICONF_DESK_TEST_DIR"_qs, work);
    environment.insert(u"HOME"_qs, work);
    environment.insert(u"XDG_CONFIG_HOME"_qs, work + u"/.config"_qs);
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    QProcess desk;
    desk.setProcessEnvironment(environment);
    desk.setProcessChannelMode(QProcess::MergedChannels);
    desk.start(network.ip, network.In(network.desk, QCoreApplication::applicationFilePath(),
                                      {u"--gtest_filter="_qs + test}));
    const bool finished = desk.waitForFinished(timeoutMs);
    if (!finished) {
        desk.kill();
        desk.waitForFinished();
    }
    output = QString::fromUtf8(desk.readAll());
    return finished && desk.exitStatus() == QProcess::NormalExit && desk.exitCode() == 0 &&
           output.contains(u"[  PASSED  ] 1 test");
}

} // namespace DeskWindowTest
