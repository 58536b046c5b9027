// End to end: a Restore from the real main window in a "desk" namespace onto a tovisim machine in a "plant"
// namespace. The machine runs Press 1.0 with two datasets, DataSet1 and Night; its backup is restored and
// must come back whole (a Restore used to send a re-packed copy holding DataSet1 alone), proven by a fetch
// and a comparison once the machine is back, and named in the journal as the restore of that backup.

#include "DeskNamespace.h"
#include "SimulatedPlant.h"
#include "app/CtoviconfDlg.h"
#include "apps/CAppListModel.h"
#include "apps/CGAppFile.h"
#include "apps/gui/CDlgAppBrowser.h"
#include "apps/gui/CDlgInstallApp.h"
#include "apps/gui/CDlgInstallLosses.h"
#include "machines/gui/CMachinesListCtrl.h"
#include "platform/CScriptedPrompt.h"
#include "records/CBackupHistory.h"
#include "records/COperationsJournal.h"
#include "records/CRecordStore.h"
#include "records/CRecordsConfig.h"
#include "ui/CGBCGPComboBox.h"
#include "ui/CGBCGPEdit.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include "TestPrinters.h"
#include "apps/InstallAppFixture.h"

using namespace InstallAppFixture;

namespace {

// Press 1.0 with the datasets DataSet1 and Night, the fleet of one firmware 5.1 machine running it, and
// Press 2.0 ("new.zlk") under the same identifier that has no Night.
void WritePlantWithTwoDatasets(const QString& folder)
{
    const QDir dir(folder);
    WriteApp(
        dir.filePath(u"running.zlk"_qs), kNewId,
        {{u"info"_qs, u"<INFO><NAME>Press</NAME><APPVERSION>1.0</APPVERSION></INFO>"_qs},
         {u"setup"_qs, u"<SETUPS>"_qs + Setup(u"DataSet1"_qs, Entry(1, 0, 10) + Entry(2, 0, 20)) +
                           Setup(u"Night"_qs, Entry(1, 0, 11) + Entry(2, 0, 21)) + kSystem + u"</SETUPS>"_qs},
         {u"app"_qs, OldAppDocument()}});
    WriteApp(dir.filePath(u"new.zlk"_qs), kNewId,
             {{u"info"_qs, u"<INFO><NAME>Press</NAME><APPVERSION>2.0</APPVERSION></INFO>"_qs},
              {u"setup"_qs, NewSetups()},
              {u"app"_qs, NewAppDocument()}});
    WriteAll(
        dir.filePath(u"fleet.xml"_qs),
        QStringLiteral("<FLEET><MACHINE><HOSTNAME>press-05</HOSTNAME><MAC>S5</MAC><IF1><IP>198.18.1.12</IP>"
                       "</IF1><VERSION>5v1r0-std</VERSION><APPFILE>running.zlk</APPFILE><APPGUID>%1</APPGUID>"
                       "<SETUP>DataSet1</SETUP></MACHINE></FLEET>")
            .arg(kNewId)
            .toUtf8());
}

// Installs new.zlk from the plant folder as the operator would: chosen in the browser, the install dialog
// taken as it comes up (the type preselected) with the admin password; the confirmation that names the
// datasets that go is noted and cancelled.
class OperatorInstallingNew
{
public:
    explicit OperatorInstallingNew(QString folder) : folder(std::move(folder))
    {
        QObject::connect(&hand, &QTimer::timeout, [this] { Act(); });
        hand.start(50);
    }

    QString typePreselected;
    QStringList removed;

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
                if (browser->Rows()->Row(row).path == folder + u"/new.zlk"_qs) {
                    browser->List()->setCurrentIndex(browser->Rows()->index(row, 0));
                    browser->OkButton()->click();
                    return;
                }
            }
        } else if (auto* install = qobject_cast<CDlgInstallApp*>(modal)) {
            typePreselected = install->TypeList()->currentText();
            install->PasswordField()->SetText(u"s3cret"_qs);
            install->accept();
        } else if (auto* losses = qobject_cast<CDlgInstallLosses*>(modal)) {
            for (int i = 0; i < losses->Datasets()->count(); ++i)
                removed << losses->Datasets()->item(i)->text();
            losses->CancelButton()->click();
        }
    }

    QString folder;
    QTimer hand;
};

} // namespace

// Runs only inside the desk namespace, started by the test below.
TEST(MainWindowRestoreInDesk, RestoresTheBackupWholeAndProvesIt)
{
    const QString work = DeskTestFolder();
    if (work.isEmpty())
        GTEST_SKIP() << "runs inside the desk namespace of MainWindowRestoreOnAPrivateNetwork";

    CScriptedPrompt prompt;
    CtoviconfDlg window(DeskWindowEnvironment(work, &prompt));
    ASSERT_TRUE(StartDeskWindow(window));
    CMachinesListCtrl* local = window.LocalList();
    ASSERT_TRUE(WaitUntil([&] { return local->RowCount() == 1; }, 10000)) << local->RowCount();
    CMachine* machine = local->RecordAt<CMachine>(0);

    // The backup in the history: the application the machine runs, as a backup stores it.
    CRecordsConfig config;
    QString error;
    ASSERT_TRUE(CRecordsConfig::Load(config, error)) << error.toStdString();
    CRecordStore store(config);
    ASSERT_TRUE(store.Open(error)) << error.toStdString();
    CBackupRecord record;
    record.systemId = machine->systemId;
    record.address = machine->address.ToText();
    record.origin = u"backup"_qs;
    ASSERT_TRUE(CBackupHistory(store).StoreFile(work + u"/plant/running.zlk"_qs, record, error))
        << error.toStdString();
    ASSERT_GT(record.id, 0);

    OperatorAtTheDesk desk;
    desk.password = u"s3cret"_qs;
    prompt.QueueAnswer(true); // "Restore ... onto press-05?"
    window.SetCurrentListForTest(local);
    EXPECT_TRUE(window.RestoreBackup(*machine, record));
    EXPECT_EQ(desk.runnersClosed, 1);
    EXPECT_EQ(desk.lastRows, QStringList{u"198.18.1.12 Ok. Restored backup #%1."_qs.arg(record.id)})
        << desk.lastRows.join(u'|').toStdString();
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join(u'|').toStdString();

    // The journal names what happened: the restore of that backup, not the install of a temporary file.
    COperationsJournal journal(store);
    COperationsJournal::Filter filter;
    filter.operation = u"restore"_qs;
    QList<CJournalEntry> entries;
    ASSERT_TRUE(journal.Find(filter, entries, error)) << error.toStdString();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].outcome, CJournalEntry::Outcome::Ok);
    EXPECT_EQ(entries[0].parameters.value(u"backup"_qs).toInteger(), record.id);
    ASSERT_FALSE(entries[0].files.isEmpty());
    EXPECT_EQ(entries[0].files[0].name, u"backup #%1"_qs.arg(record.id));
    EXPECT_EQ(entries[0].files[0].sha256, record.sha256);

    // An Upgrade to Press 2.0 sends one dataset: before anything is sent, the confirmation names the
    // dataset the machine loses. Cancelled there, nothing is installed.
    OperatorInstallingNew installer(work + u"/plant"_qs);
    window.RunCommand(MenuCommand::SelectAll);
    window.RunCommand(MenuCommand::InstallApplication);
    EXPECT_EQ(installer.typePreselected, u"Upgrade"_qs);
    EXPECT_EQ(installer.removed, QStringList{u"press-05: Night will be removed"_qs});
    EXPECT_EQ(desk.runnersClosed, 2) << "the fetch of the running application, no install";
    EXPECT_EQ(machine->appVersion, u"1.0"_qs);
}

TEST(MainWindowRestoreOnAPrivateNetwork, SendsTheBackupAsStoredWithEveryDataset)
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
    WritePlantWithTwoDatasets(dir.filePath(u"plant"_qs));

    SimulatedPlant plant(network);
    ASSERT_TRUE(plant.Start({"--fleet", dir.filePath(u"plant/fleet.xml"_qs), "--store",
                             dir.filePath(u"store"_qs), "--password-file", dir.filePath(u"password"_qs)},
                            reason, 90))
        << reason.toStdString();

    const DeskRun desk = RunInDesk(network, work.path(),
                                   u"MainWindowRestoreInDesk.RestoresTheBackupWholeAndProvesIt"_qs, 90000);
    EXPECT_TRUE(desk.Passed()) << desk.output.toStdString();

    // The machine received the stored bytes themselves, both datasets in them.
    EXPECT_EQ(ReadAll(dir.filePath(u"store/S5/zlrt.zlk"_qs)), ReadAll(dir.filePath(u"plant/running.zlk"_qs)));
    CGAppFile installed(dir.filePath(u"store/S5/zlrt.zlk"_qs));
    ASSERT_TRUE(installed.OpenApp());
    EXPECT_EQ(installed.SetupNames(), (QStringList{u"DataSet1"_qs, u"Night"_qs}));
    plant.Stop();
    EXPECT_TRUE(plant.Log().contains(u"runtime control 8 (restart with install type 8)"_qs))
        << plant.Log().toStdString();
}
