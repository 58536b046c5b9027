// End to end: the real main window in a "desk" namespace installs a new version of an application on two
// tovisim machines of firmware 4.0 and 5.1 in a "plant" namespace, through the Application Browser, the
// install dialog and the runner window. The outer test starts tovisim and runs this program again inside
// the desk namespace, where the inner test drives the window.

#include "DeskNamespace.h"
#include "SimulatedPlant.h"
#include "app/CLogWindow.h"
#include "app/CtoviconfDlg.h"
#include "apps/CAppListModel.h"
#include "apps/CGAppContainer.h"
#include "apps/gui/CDlgAppBrowser.h"
#include "apps/gui/CDlgInstallApp.h"
#include "machines/gui/CMachinesListCtrl.h"
#include "platform/CScriptedPrompt.h"
#include "ui/CGBCGPComboBox.h"
#include "ui/CGBCGPEdit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include "TestPrinters.h"
#include "apps/InstallAppFixture.h"

using namespace InstallAppFixture;

namespace {

constexpr int kFleet = 2;

// Answers the application windows the way the operator would: the app chosen in the browser's folder, and
// Upgrade with the admin password in the install dialog. The runner is OperatorAtTheDesk's.
class OperatorChoosingTheApp
{
public:
    OperatorChoosingTheApp(QString folder, QString file) : folder(std::move(folder)), file(std::move(file))
    {
        QObject::connect(&hand, &QTimer::timeout, [this] { Act(); });
        hand.start(50);
    }

private:
    void Act()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* browser = qobject_cast<CDlgAppBrowser*>(modal)) {
            if (browser->Path() != folder) {
                browser->SelectFolder(folder);
                return;
            }
            if (browser->IsScanning())
                return;
            for (int row = 0; row < browser->Rows()->rowCount(); ++row) {
                if (browser->Rows()->Row(row).path == file) {
                    browser->List()->setCurrentIndex(browser->Rows()->index(row, 0));
                    browser->OkButton()->click();
                    return;
                }
            }
        } else if (auto* install = qobject_cast<CDlgInstallApp*>(modal)) {
            install->PasswordField()->SetText(u"s3cret"_qs);
            install->TypeList()->setCurrentIndex(install->TypeList()->findText(u"Upgrade"_qs));
            install->accept();
        }
    }

    QString folder;
    QString file;
    QTimer hand;
};

} // namespace

// Runs only inside the desk namespace, started by the test below.
TEST(MainWindowInstallInDesk, UpgradeFromTheContextMenu)
{
    const QString work = DeskTestFolder();
    if (work.isEmpty())
        GTEST_SKIP() << "runs inside the desk namespace of MainWindowInstallOnAPrivateNetwork";

    CScriptedPrompt prompt;
    CtoviconfDlg window(DeskWindowEnvironment(work, &prompt));
    ASSERT_TRUE(StartDeskWindow(window));
    CMachinesListCtrl* local = window.LocalList();
    ASSERT_TRUE(WaitUntil([&] { return local->RowCount() == kFleet; }, 10000)) << local->RowCount();

    OperatorChoosingTheApp chooser(work + u"/plant"_qs, work + u"/plant/new.zlk"_qs);
    OperatorAtTheDesk desk;
    window.SetCurrentListForTest(local);
    window.RunCommand(MenuCommand::SelectAll);
    window.RunCommand(MenuCommand::InstallApplication);
    // Upgrade fetches the running applications first (their datasets would be named if any went), then
    // installs: two runs.
    EXPECT_EQ(desk.runnersClosed, 2);
    desk.lastRows.sort(); // the runner keeps the list's row order, newest machines first
    EXPECT_EQ(desk.lastRows, (QStringList{u"198.18.1.11 Ok. Running Press 2.0."_qs,
                                          u"198.18.1.12 Ok. Running Press 2.0."_qs}))
        << desk.lastRows.join(u'|').toStdString();
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join(u'|').toStdString();

    // The log window holds a report per machine naming the pins that went and came.
    const QStringList log = window.LogWindow()->Text().split(u"\r\n"_qs);
    EXPECT_EQ(log.count(u"Install Report"_qs), 2) << log.join(u'|').toStdString();
    EXPECT_EQ(log.count(u"Main.Line1.Valve.Open"_qs), 2);
    EXPECT_EQ(log.count(u"Main.Line1.Pump.Flow"_qs), 2);
    EXPECT_EQ(log.count(u"Result: installed, running Press 2.0"_qs), 2)
        << "each report ends with its outcome";
    EXPECT_EQ(window.Settings().Value(u"appfolder"), work + u"/plant"_qs);

    // Polled again, the machines run the new application.
    window.RunCommand(MenuCommand::SelectAll);
    window.RunCommand(MenuCommand::PollForDetails);
    EXPECT_EQ(desk.runnersClosed, 3);
    for (int row = 0; row < local->RowCount(); ++row)
        EXPECT_EQ(local->RecordAt<CMachine>(row)->appVersion, u"2.0"_qs);
}

TEST(MainWindowInstallOnAPrivateNetwork, InstallsOnFirmware4And5AndKeepsTheMachinesValues)
{
    PrivateNetwork network;
    QString reason;
    if (!network.Create(reason))
        GTEST_SKIP() << reason.toStdString();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QDir dir(work.path());
    PrepareDeskFolder(work.path());
    ASSERT_TRUE(dir.mkpath(u"plant"_qs));
    WriteAll(dir.filePath(u"password"_qs), "s3cret\n");
    WritePlantOfTwo(dir.filePath(u"plant"_qs));

    SimulatedPlant plant(network);
    ASSERT_TRUE(plant.Start({"--fleet", dir.filePath(u"plant/fleet.xml"_qs), "--store",
                             dir.filePath(u"store"_qs), "--password-file", dir.filePath(u"password"_qs)},
                            reason, 90))
        << reason.toStdString();

    const DeskRun desk =
        RunInDesk(network, work.path(), u"MainWindowInstallInDesk.UpgradeFromTheContextMenu"_qs, 90000);
    EXPECT_TRUE(desk.Passed()) << desk.output.toStdString();

    // Each machine received the new app with the values it held, packed for its firmware.
    for (const char* id : {"S4", "S5"}) {
        SCOPED_TRACE(id);
        CGAppContainer app;
        ASSERT_TRUE(app.Open(dir.filePath(u"store/"_qs + QString::fromLatin1(id) + u"/zlrt.zlk"_qs)));
        app.SetPassPhrase(kNewId);
        const QString setup = app.GetSectionText(u"setup").value_or(QString());
        EXPECT_TRUE(setup.contains(u"<ENTRY ID=\"1\" VALUE=\"10\"/>")) << setup.toStdString();
        EXPECT_TRUE(setup.contains(u"<ENTRY ID=\"5\" VALUE=\"5\"/>")) << setup.toStdString();
        EXPECT_EQ(app.GetSectionText(u"app"), NewAppDocument());
        EXPECT_EQ(app.FindSection(u"app")->Unpacked(), QByteArrayView(id) == "S5");
    }
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(u"Documents/Visual Zelkor/temp.zlk"_qs)));

    // The last runtime controls: Upgrade's code 4, with the 8 option bytes on firmware 5 only.
    plant.Stop();
    const QString simLog = plant.Log();
    EXPECT_EQ(simLog.count(u"runtime control 4 ("), 2) << simLog.toStdString();
    EXPECT_TRUE(simLog.contains(u"runtime control 4 (restart), payload 0000000000000000"))
        << simLog.toStdString();
}
