// End to end: tovictl install in a "desk" namespace against two tovisim machines of firmware 4.0 and
// 5.1 in a "plant" namespace. The machines run an older version of the app; an Upgrade keeps their values.

#include "apps/CGAppContainer.h"
#include "records/CBackupHistory.h"
#include "records/CRecordStore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SimulatedPlant.h"
#include "TestHelpers.h"
#include "apps/InstallAppFixture.h"

using namespace InstallAppFixture;

namespace {

// Fixture for every test here: each test gets its own temporary folder and private network. SetUp
// writes the shared password file and the two-machine fleet into that folder, and points tovictl's
// data and config folders into it.
class InstallInNamespaces : public testing::Test
{
protected:
    void SetUp() override
    {
        QString reason;
        // A network that cannot be created skips the test with its reason instead of failing it,
        // so hosts without that capability still pass.
        if (!network.Create(reason))
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
        // The simulator and tovictl are both handed this same file, so their logins agree.
        WritePrivate(Path("password"), "secret\n");
        WritePlantOfTwo(dir.path());
        // tovictl's records are the test's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path("config")));
    }

    void TearDown() override
    {
        // Unset so that later tests in the same process do not inherit paths into a temporary
        // folder that is removed once the fixture is destroyed.
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // The fleet, store and password arguments are always passed; each test appends its own
    // simulator switches through extra.
    void StartSim(const QStringList& extra = {})
    {
        QString error;
        ASSERT_TRUE(plant.Start(QStringList{"--fleet", Path("fleet.xml"), "--store", Path("store"),
                                            "--password-file", Path("password")} +
                                    extra,
                                error))
            << error.toStdString();
    }

    // Runs tovictl inside the desk namespace against the simulator's address.
    ProcessRun Tovictl(const QStringList& arguments)
    {
        return Execute(network.ip, network.In(network.desk, QStringLiteral(TOVICTL_PATH), arguments), 60000);
    }

    // The application a machine installed, opened.
    std::unique_ptr<CGAppContainer> Installed(const char* systemId)
    {
        // Opens store/<systemId>/zlrt.zlk. EXPECT rather than ASSERT lets the function still
        // return the container when opening fails, so the caller's checks report what is wrong.
        auto app = std::make_unique<CGAppContainer>();
        EXPECT_TRUE(app->Open(QDir(Path("store")).filePath(QString::fromLatin1(systemId) + u"/zlrt.zlk"_qs)));
        app->SetPassPhrase(kNewId);
        return app;
    }

    // Members are built in declaration order and destroyed in reverse. plant takes network by
    // reference, so network must stay declared before plant, and plant is torn down first.
    PrivateNetwork network;
    QTemporaryDir dir;
    SimulatedPlant plant{network};
};

} // namespace

// Upgrade of both machines at once (--jobs 2), with a report file, a backup folder and records,
// all checked afterwards.
TEST_F(InstallInNamespaces, UpgradeOnFirmware4And5KeepsTheMachinesValues)
{
    StartSim();
    const ProcessRun run = Tovictl({"install",
                                    Path("new.zlk"),
                                    "--type",
                                    "upgrade",
                                    "--dataset",
                                    "DataSet1",
                                    "--target",
                                    "198.18.1.11",
                                    "--target",
                                    "198.18.1.12",
                                    "--jobs",
                                    "2",
                                    "--report",
                                    Path("report.txt"),
                                    "--backup-dir",
                                    Path("backups"),
                                    "--password-file",
                                    Path("password"),
                                    "--timeout",
                                    "10",
                                    "--connect-timeout",
                                    "5"});
    // ASSERT so the store, backup and report checks below never run against a failed install.
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    // Requires one line per target in the order the targets were given, even though the two
    // installs run in parallel.
    EXPECT_EQ(run.out,
              u"198.18.1.11  App Installed. Restarted.\n198.18.1.12  App Installed. Restarted.\n"_qs);

    // Each machine ran the new app with its own values, packed for its firmware.
    for (const char* id : {"S4", "S5"}) {
        // SCOPED_TRACE tags every failure inside the loop with S4 or S5.
        SCOPED_TRACE(id);
        auto app = Installed(id);
        const QString setup = app->GetSectionText(u"setup").value_or(QString());
        // Entries 1 and 5 must keep their values of 10 and 5 after the upgrade.
        EXPECT_TRUE(setup.contains(u"<ENTRY ID=\"1\" VALUE=\"10\"/>")) << setup.toStdString();
        EXPECT_TRUE(setup.contains(u"<ENTRY ID=\"5\" VALUE=\"5\"/>"));
        EXPECT_EQ(app->GetSectionText(u"app"), NewAppDocument());
        // Only S5 may hold the app section unpacked; on S4 it must stay packed, per firmware.
        EXPECT_EQ(app->FindSection(u"app")->Unpacked(), QByteArrayView(id) == "S5");
        // Exactly one backup file whose name begins with the machine's id and an underscore.
        EXPECT_EQ(QDir(Path("backups")).entryList({QString::fromLatin1(id) + u"_*"_qs}, QDir::Files).size(),
                  1);
    }

    // The application each machine ran before is in the backup history, as the backup folder has it.
    CRecordStore store(CRecordsConfig::Sqlite(Path("data/toviconf/records.sqlite")));
    QList<CBackupRecord> history;
    QString error;
    // Short-circuit order: List runs only if Open succeeded, and error holds the message from
    // whichever step failed.
    ASSERT_TRUE(store.Open(error) && CBackupHistory(store).List({}, history, error)) << error.toStdString();
    ASSERT_EQ(history.size(), 2);
    for (const CBackupRecord& backup : history) {
        SCOPED_TRACE(backup.systemId.toStdString());
        EXPECT_EQ(backup.origin, u"install");
        // Each machine's backup must be recorded as a First change with origin install.
        EXPECT_EQ(backup.change, CBackupRecord::Change::First);
        const QStringList kept = QDir(Path("backups")).entryList({backup.systemId + u"_*"_qs}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        // The recorded sha256 must match the file actually kept in the backup folder, tying each
        // record to its file.
        EXPECT_EQ(backup.sha256, CBackupHistory::Digest(ReadAll(QDir(Path("backups")).filePath(kept[0]))));
    }

    // The last runtime controls: Upgrade's code 4, with the 8 option bytes on firmware 5 only.
    plant.process.waitForReadyRead(500);
    const QString log = plant.Log();
    // Checks that the log contains a code-4 restart line whose payload is 16 hex digits, the 8
    // option bytes.
    EXPECT_TRUE(log.contains(u"runtime control 4 (restart), payload 0000000000000000")) << log.toStdString();
    // Counts every code-4 control regardless of payload: exactly one per machine.
    EXPECT_EQ(log.count(u"runtime control 4 ("), 2);

    // Two reports, each naming the pins that went and came.
    const QStringList report = QString::fromUtf8(ReadAll(Path("report.txt"))).split(u"\r\n"_qs);
    EXPECT_EQ(report.count(u"Install Report"_qs), 2);
    EXPECT_EQ(report.count(u"Pins Removed:"_qs), 2);
    EXPECT_EQ(report.count(u"Main.Line1.Pump.Flow"_qs), 2);
    // Only S4's target line is checked by name.
    EXPECT_TRUE(report.contains(u"Target: S4"_qs));

    // The machines now report the new application.
    const ProcessRun poll = Tovictl({"poll", "--target", "198.18.1.11", "--target", "198.18.1.12", "--format",
                                     "json", "--timeout", "10"});
    const QJsonArray machines =
        QJsonDocument::fromJson(poll.out.toUtf8()).object().value("machines").toArray();
    ASSERT_EQ(machines.size(), 2) << poll.out.toStdString();
    for (const QJsonValue& machine : machines)
        EXPECT_EQ(machine.toObject().value("appVersion").toString(), u"2.0");
}

// A rollout that stops at its first failure: the first machine refuses the upload, the second is skipped
// without a session.
TEST_F(InstallInNamespaces, MaxFailuresStopsTheRolloutAndSkipsTheRest)
{
    // Simulator switch that makes a machine refuse the upload, so the first target fails.
    StartSim({"--refuse-upload", "7"});
    // With two targets and --batch 50%, this test expects one machine per batch. --max-failures 1
    // then stops the rollout before the second batch starts.
    const ProcessRun run = Tovictl({"install",         Path("new.zlk"),
                                    "--type",          "upgrade",
                                    "--dataset",       "DataSet1",
                                    "--target",        "198.18.1.11",
                                    "--target",        "198.18.1.12",
                                    "--batch",         "50%",
                                    "--max-failures",  "1",
                                    "--password-file", Path("password"),
                                    "--timeout",       "10",
                                    "--format",        "json"});
    // Exit code 1 marks a rollout with failed machines; the key tests below expect 2 when install
    // does not run at all.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    const QJsonArray machines =
        QJsonDocument::fromJson(run.out.toUtf8()).object().value("machines").toArray();
    ASSERT_EQ(machines.size(), 2) << run.out.toStdString();
    // The default of true means a missing ok key also fails this check, so the key must be present
    // and false.
    EXPECT_FALSE(machines[0].toObject().value("ok").toBool(true));
    // The first machine failed on its own attempt and must not be reported as skipped.
    EXPECT_FALSE(machines[0].toObject().value("status").toString().startsWith(u"Skipped"));
    EXPECT_EQ(machines[1].toObject().value("status").toString(),
              u"Skipped: rollout stopped after 1 failures");
    EXPECT_FALSE(machines[1].toObject().value("ok").toBool(true));
    // Stopping the simulator before reading its log ensures all its output has arrived.
    plant.Stop();
    EXPECT_TRUE(plant.Log().contains(u"198.18.1.11 #"_qs)) << plant.Log().toStdString();
    // No login on .12 under any session number: the skipped machine was never contacted.
    EXPECT_FALSE(QRegularExpression(u"198\\.18\\.1\\.12 #\\d+: login"_qs).match(plant.Log()).hasMatch())
        << plant.Log().toStdString();
}

// At a site with keys of its own, install reads them as app show does: --keys FILE, else the APPKEYS of
// settings.xml. With the built-in keys the file does not read, and nothing is installed.
TEST_F(InstallInNamespaces, SiteKeysFromAKeyFileOrTheSettings)
{
    // The section key is 64 '7' characters and the file key 64 'A' characters. The run of 7s is
    // reused at the end to detect key material in tovictl's output.
    const QByteArray element = "<APPKEYS><SECTIONKEY>" + QByteArray(64, '7') + "</SECTIONKEY><FILEKEY>" +
                               QByteArray(64, 'A') +
                               "</FILEKEY><FIRSTBYTE>1</FIRSTBYTE><NEXTBYTE>0x02</NEXTBYTE></APPKEYS>";
    WriteAll(Path("keys.xml"), element);
    CAppKeys keys;
    QString error;
    ASSERT_TRUE(keys.LoadFile(Path("keys.xml"), error)) << error.toStdString();
    // The fleet is rewritten with these keys before StartSim, so the simulator uses them.
    WritePlantOfTwo(dir.path(), keys);
    StartSim();
    // An empty config folder has no settings.xml, so tovictl falls back to its built-in keys.
    ASSERT_TRUE(QDir().mkpath(Path("empty")));
    ASSERT_TRUE(QDir().mkpath(Path("site/toviconf")));
    // The same APPKEYS element, wrapped in a VZELKOR root, as the site's settings.
    WriteAll(Path("site/toviconf/settings.xml"), "<VZELKOR>" + element + "</VZELKOR>");

    // tovictl with XDG_CONFIG_HOME set to the folder.
    const auto install = [&](const char* config, const char* target, const QStringList& more) {
        // Runs through /usr/bin/env so XDG_CONFIG_HOME applies to this tovictl alone, overriding
        // the fixture's config folder.
        const QStringList arguments = QStringList{QStringLiteral("XDG_CONFIG_HOME=") + Path(config),
                                                  QStringLiteral(TOVICTL_PATH),
                                                  "install",
                                                  Path("new.zlk"),
                                                  "--type",
                                                  "upgrade",
                                                  "--dataset",
                                                  "DataSet1",
                                                  "--target",
                                                  QLatin1String(target),
                                                  "--password-file",
                                                  Path("password"),
                                                  "--timeout",
                                                  "10",
                                                  "--connect-timeout",
                                                  "5",
                                                  "--format",
                                                  "json"} +
                                      more;
        return Execute(network.ip, network.In(network.desk, QStringLiteral("/usr/bin/env"), arguments),
                       60000);
    };
    const auto status = [](const ProcessRun& run) {
        // Status of the first machine in the JSON; returns an empty string if the output does not
        // parse.
        return QJsonDocument::fromJson(run.out.toUtf8())
            .object()
            .value("machines")
            .toArray()
            .at(0)
            .toObject()
            .value("status")
            .toString();
    };

    // Built-in keys cannot read the file: exit code 2 and a top-level ok of false, with nothing
    // installed.
    const ProcessRun builtIn = install("empty", "198.18.1.11", {});
    EXPECT_EQ(builtIn.exitCode, 2) << builtIn.out.toStdString() << builtIn.err.toStdString();
    EXPECT_FALSE(QJsonDocument::fromJson(builtIn.out.toUtf8()).object().value("ok").toBool(true));

    // Targets .11 again after the failed attempt, so that attempt must have left the machine
    // installable.
    const ProcessRun keyFile = install("empty", "198.18.1.11", {"--keys", Path("keys.xml")});
    EXPECT_EQ(keyFile.exitCode, 0) << keyFile.out.toStdString() << keyFile.err.toStdString();
    EXPECT_EQ(status(keyFile), u"App Installed. Restarted."_qs);

    // No --keys option: the keys come from the site's settings.xml.
    const ProcessRun settings = install("site", "198.18.1.12", {});
    EXPECT_EQ(settings.exitCode, 0) << settings.out.toStdString() << settings.err.toStdString();
    EXPECT_EQ(status(settings), u"App Installed. Restarted."_qs);

    // The install went to the two machines only, and no key material reached the terminal.
    plant.Stop();
    // Exactly two restarts, so the built-in-key attempt restarted nothing.
    EXPECT_EQ(plant.Log().count(u"runtime restarted"_qs), 2) << plant.Log().toStdString();
    // None of the three runs may print a run of the section key's 7s on stdout or stderr.
    for (const ProcessRun* run : {&builtIn, &keyFile, &settings})
        EXPECT_FALSE(run->out.contains(u"7777"_qs) || run->err.contains(u"7777"_qs));
}

// install --verify waits for each machine to come back and checks that it runs the application sent.
TEST_F(InstallInNamespaces, VerifyWaitsForTheNewApplicationOnEachMachine)
{
    // Machines take 0.3 s to come back after restart, so --verify has to wait for them.
    StartSim({"--restart-seconds", "0.3"});
    const ProcessRun run =
        Tovictl({"install",  Path("new.zlk"), "--type",   "upgrade",         "--dataset",      "DataSet1",
                 "--target", "198.18.1.11",   "--target", "198.18.1.12",     "--jobs",         "2",
                 "--verify", "--verify-wait", "10",       "--password-file", Path("password"), "--timeout",
                 "10",       "--format",      "json"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QJsonArray machines =
        QJsonDocument::fromJson(run.out.toUtf8()).object().value("machines").toArray();
    ASSERT_EQ(machines.size(), 2) << run.out.toStdString();
    for (const QJsonValue& machine : machines) {
        // Verified status names the running application and version, which must match what was
        // sent.
        EXPECT_EQ(machine.toObject().value("status").toString(), u"Ok. Running Press 2.0.")
            << run.out.toStdString();
        EXPECT_TRUE(machine.toObject().value("ok").toBool());
    }
}

// install --skip-current --baseline: a machine whose application is what its rule wants is not sent the file.
TEST_F(InstallInNamespaces, SkipCurrentWithABaselineInstallsOnlyWhereTheApplicationDiffers)
{
    StartSim();
    WriteAll(Path("plant.xml"),
             "<BASELINE>\n"
             " <RULE NAME=\"Line 1\"><MATCH SYSTEMIDS=\"S5\"/><WANTS DATASET=\"DataSet1\"/></RULE>\n"
             " <RULE NAME=\"Presses\"><WANTS APPLICATION=\"Press\" APPVERSION=\"2.0\"/></RULE>\n"
             "</BASELINE>\n");
    const ProcessRun run =
        Tovictl({"install", Path("new.zlk"), "--type", "upgrade", "--dataset", "DataSet1", "--target",
                 "198.18.1.11", "--target", "198.18.1.12", "--skip-current", "--baseline", Path("plant.xml"),
                 "--password-file", Path("password"), "--timeout", "10", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QJsonArray machines =
        QJsonDocument::fromJson(run.out.toUtf8()).object().value("machines").toArray();
    ASSERT_EQ(machines.size(), 2) << run.out.toStdString();
    // Only .11 gets the file; .12 already matches the baseline and is skipped.
    EXPECT_EQ(machines[0].toObject().value("status").toString(), u"App Installed. Restarted."_qs);
    EXPECT_EQ(machines[1].toObject().value("status").toString(),
              u"Application as the baseline wants: skipped"_qs);
    // A skip that matches the baseline counts as ok.
    EXPECT_TRUE(machines[1].toObject().value("ok").toBool());
    plant.process.waitForReadyRead(500);
    // A single code-4 control, from the one machine that was installed.
    EXPECT_EQ(plant.Log().count(u"runtime control 4 ("), 1) << plant.Log().toStdString();
    EXPECT_FALSE(plant.Log().contains(u"198.18.1.12 #2: begin upload"_qs));

    // --skip-current without --baseline is rejected with exit code 2 and a message naming both
    // options.
    const ProcessRun alone =
        Tovictl({"install", Path("new.zlk"), "--skip-current", "--target", "198.18.1.11"});
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_TRUE(alone.err.contains(u"--skip-current and --baseline go together"_qs))
        << alone.err.toStdString();
}
