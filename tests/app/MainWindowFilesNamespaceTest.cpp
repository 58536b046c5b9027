// End to end: the real main window in a "desk" namespace updates the firmware of tovisim machines in a
// "plant" namespace and fetches backups of their running applications, from the "Install/Retrieve Files"
// submenu through the Remote System dialog and the runner window. Only the file and folder choices are
// made in advance; tovisim keeps what the machines receive and serve in a store the test compares against.

#include "DeskNamespace.h"
#include "app/CtoviconfDlg.h"
#include "machines/gui/CMachinesListCtrl.h"
#include "platform/CScriptedPrompt.h"
#include "records/CBackupHistory.h"
#include "records/CRecordStore.h"
#include "session/gui/CRunnerWindowLauncher.h"
#include "sim/CSimMachine.h"
#include "sim/CSimStore.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SimulatedPlant.h"
#include "TestArchives.h"
#include "TestPrinters.h"

namespace {

constexpr int kFleet = 3;
constexpr int kRestartMs = 300; // how long a machine is away after its firmware restart

// tovisim's machine n (from 1) and the file it keeps under the name in the store.
CSimMachine SimMachine(int n)
{
    return CSimMachine::Generated(n - 1, CIpAddress::FromOctets(198, 18, 1, uint8_t(n)));
}
QString Stored(const QString& store, int n, const QString& name)
{
    return QDir(store).filePath(CSimStore::FolderName(SimMachine(n)) + u'/' + name);
}

QStringList Rows(const QString& status)
{
    QStringList rows;
    for (int n = 1; n <= kFleet; ++n)
        rows << QStringLiteral("198.18.1.%1 %2").arg(n).arg(status);
    return rows;
}

} // namespace

// Runs only inside the desk namespace, started by the test below.
TEST(MainWindowFilesInDesk, FirmwareAndBackupFromTheSubmenu)
{
    const QString work = DeskTestFolder();
    if (work.isEmpty())
        GTEST_SKIP() << "runs inside the desk namespace of MainWindowFilesOnAPrivateNetwork";

    const QString store = QDir(work).filePath(u"store"_qs);
    CScriptedPrompt prompt;
    ChoosingPrompt files;
    CRunnerWindowLauncher launcher;
    launcher.SetTimeouts({.reply = 5000, .connect = 3000, .checkPeriod = 100}); // a failure shows in seconds
    CtoviconfDlg::Environment env = DeskWindowEnvironment(work, &prompt);
    env.sessionPrompt = &files;
    env.launcher = &launcher;
    CtoviconfDlg window(env);
    ASSERT_TRUE(StartDeskWindow(window));
    CMachinesListCtrl* local = window.LocalList();
    ASSERT_TRUE(WaitUntil([&] { return local->RowCount() == kFleet; }, 10000)) << local->RowCount();
    window.SetCurrentListForTest(local);
    OperatorAtTheDesk desk;
    desk.password = u"s3cret"_qs;

    // Update Firmware with a controller release: every machine gets the archive byte for byte and restarts.
    const QString firmware = QDir(work).filePath(u"releases/CPU_5v3r1-R.tar"_qs);
    QDir().mkpath(QFileInfo(firmware).absolutePath());
    QByteArray image(150000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 13 + i / 4001); // no 4,000-byte chunk repeats another
    WriteAll(firmware, Tar("CPU_5v3r1-R/rootfs.img", image));
    files.nextFile = firmware;
    window.RunCommand(MenuCommand::SelectAll);
    window.RunCommand(MenuCommand::UpdateFirmware);
    ASSERT_EQ(desk.runnersClosed, 1);
    desk.lastRows.sort(); // the runner keeps the list's row order, newest machines first
    EXPECT_EQ(desk.lastRows, Rows(u"Ok. Running 5v3r1-R."_qs)) << desk.lastRows.join(u'|').toStdString();
    ASSERT_EQ(files.openRequests.size(), 1);
    EXPECT_EQ(files.openRequests[0].caption, u"Update Firmware");
    EXPECT_TRUE(files.openRequests[0].filters.contains(u"Target Firmware (*.tar)"_qs));
    for (int n = 1; n <= kFleet; ++n)
        EXPECT_EQ(ReadAll(Stored(store, n, u"UPDATE"_qs)), ReadAll(firmware)) << n;
    // The file's folder is where the next firmware choice starts, here and in the settings.
    const QString releases = QFileInfo(firmware).absolutePath();
    EXPECT_EQ(local->FirmwareFolder(), releases);
    EXPECT_EQ(window.Settings().Value(u"firmwarefolder"), releases);
    files.nextFile.clear();
    window.RunCommand(MenuCommand::UpdateFirmware);
    ASSERT_EQ(files.openRequests.size(), 2);
    EXPECT_EQ(files.openRequests[1].folder, releases);
    EXPECT_EQ(desk.runnersClosed, 1); // cancelled: no runner

    // Once back, a Poll finds every machine running the release the archive named.
    RunEventsFor(kRestartMs + 300);
    window.RunCommand(MenuCommand::SelectAll);
    window.RunCommand(MenuCommand::PollForDetails);
    ASSERT_EQ(desk.runnersClosed, 2);
    desk.lastRows.sort();
    EXPECT_EQ(desk.lastRows, Rows(u"Up"_qs)) << desk.lastRows.join(u'|').toStdString();
    for (int row = 0; row < local->RowCount(); ++row) {
        const auto* record = local->RecordAt<CMachine>(row);
        EXPECT_EQ(record->FirmwareText(), u"5v3r1-R") << record->address.ToText().toStdString();
        EXPECT_EQ(local->ItemText(row, 5), u"5v3r1-R");
    }

    // Get a Backup into a chosen folder: one file per machine, "<system ID>_<local time>_<application>",
    // holding exactly what the machine serves as its running application.
    const QString backups = QDir(work).filePath(u"backups"_qs);
    QDir().mkpath(backups);
    files.nextFolder = backups;
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    window.RunCommand(MenuCommand::SelectAll);
    window.RunCommand(MenuCommand::GetBackup);
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_EQ(desk.runnersClosed, 3);
    desk.lastRows.sort();
    EXPECT_EQ(desk.lastRows, Rows(u"Backup Complete."_qs)) << desk.lastRows.join(u'|').toStdString();
    EXPECT_EQ(files.folderCaptions, QStringList{u"Get a Backup of the Running Application"_qs});
    const QStringList saved = QDir(backups).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(saved.size(), kFleet) << saved.join(u' ').toStdString();
    for (int n = 1; n <= kFleet; ++n) {
        SCOPED_TRACE(n);
        const CSimMachine machine = SimMachine(n);
        QString systemId = machine.systemId; // "00:50:C2:00:00:01": the colons cannot be in a file name
        systemId.replace(u':', u'_');
        const QRegularExpression name(
            QStringLiteral("^%1_(\\d{14})_%2$")
                .arg(QRegularExpression::escape(systemId), QRegularExpression::escape(machine.config)));
        const QStringList mine = saved.filter(name);
        ASSERT_EQ(mine.size(), 1) << saved.join(u' ').toStdString();
        const QDateTime stamp = QDateTime::fromString(name.match(mine[0]).captured(1), u"yyyyMMddHHmmss"_qs);
        EXPECT_TRUE(stamp >= before && stamp <= after) << mine[0].toStdString();
        const QByteArray served = ReadAll(Stored(store, n, u"zlrt.zlk"_qs));
        EXPECT_GT(served.size(), 100);
        EXPECT_EQ(ReadAll(QDir(backups).filePath(mine[0])), served);
    }

    // Each backup is in the backup history too, as the machine's newest.
    CRecordsConfig recordsConfig;
    QString error;
    ASSERT_TRUE(CRecordsConfig::Load(recordsConfig, error)) << error.toStdString();
    CRecordStore records(recordsConfig);
    ASSERT_TRUE(records.Open(error)) << error.toStdString();
    for (int n = 1; n <= kFleet; ++n) {
        SCOPED_TRACE(n);
        QList<CBackupRecord> newest;
        ASSERT_TRUE(CBackupHistory(records).List({SimMachine(n).systemId, 1}, newest, error))
            << error.toStdString();
        ASSERT_EQ(newest.size(), 1);
        EXPECT_EQ(newest[0].sha256, CBackupHistory::Digest(ReadAll(Stored(store, n, u"zlrt.zlk"_qs))));
        EXPECT_GE(newest[0].taken, before.toUTC());
        EXPECT_EQ(newest[0].origin, u"backup");
    }
    EXPECT_TRUE(files.messages.isEmpty()) << files.messages.join(u'|').toStdString();
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join(u'|').toStdString();
}

TEST(MainWindowFilesOnAPrivateNetwork, UpdatesFirmwareAndFetchesBackupsOfTheSimulatedFleet)
{
    PrivateNetwork network;
    QString reason;
    if (!network.Create(reason))
        GTEST_SKIP() << reason.toStdString();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    PrepareDeskFolder(work.path());
    WriteAll(work.filePath(u"password"_qs), "s3cret\n");

    SimulatedPlant plant(network);
    ASSERT_TRUE(plant.Start({"--count", QString::number(kFleet), "--first-address", "198.18.1.1",
                             "--password-file", work.filePath(u"password"_qs), "--store",
                             work.filePath(u"store"_qs), "--restart-ms", QString::number(kRestartMs)},
                            reason, 60))
        << reason.toStdString();

    const DeskRun desk =
        RunInDesk(network, work.path(), u"MainWindowFilesInDesk.FirmwareAndBackupFromTheSubmenu"_qs);
    EXPECT_TRUE(desk.Passed()) << desk.output.toStdString();

    // Each machine was restarted once after its upload, into the new release.
    plant.Stop();
    EXPECT_EQ(plant.Log().count(u"(restart after firmware): restarting"), kFleet)
        << plant.Log().toStdString();
    EXPECT_EQ(plant.Log().count(u"firmware 5v3r1-R, was 5v2r"), kFleet);
}
