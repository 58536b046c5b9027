// End to end: tovictl's file commands (backup, kernel-log, firmware) in a "desk" namespace against
// tovisim in a "plant" namespace, with the machines' files in a store the test compares against.

#include "sim/CSimMachine.h"
#include "sim/CSimStore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SimulatedPlant.h"
#include "TestArchives.h"
#include "TestHelpers.h"

namespace {

class FileCommandsInNamespaces : public testing::Test
{
protected:
    // Without the right to create the namespaces, the test is skipped rather than failed.
    void SetUp() override
    {
        QString reason;
        if (!network.Create(reason))
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
        passwordFile = dir.filePath(QStringLiteral("password"));
        // Both the simulator and the control tool read this one password file, so their logins
        // agree.
        WritePrivate(passwordFile, "secret\n");
        // store is where the simulator keeps each machine's files. out receives downloads, and the
        // test places firmware files there.
        store = dir.filePath(QStringLiteral("store"));
        out = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
    }

    // Every simulator run gets the shared store and password file appended, so the test can later
    // read what each machine holds.
    void StartSim(const QStringList& arguments)
    {
        QString error;
        ASSERT_TRUE(
            plant.Start(arguments + QStringList{"--store", store, "--password-file", passwordFile}, error))
            << error.toStdString();
    }

    // Every run of the control tool reads the password file and prints JSON, and is given 90000 ms
    // to finish.
    ProcessRun Tovictl(const QStringList& arguments)
    {
        return Execute(
            network.ip,
            network.In(network.desk, QStringLiteral(TOVICTL_PATH),
                       arguments + QStringList{"--password-file", passwordFile, "--format", "json"}),
            90000);
    }

    static QStringList Targets(int count)
    {
        QStringList targets;
        for (int n = 1; n <= count; ++n)
            targets << QStringLiteral("--target") << QStringLiteral("198.18.1.%1").arg(n);
        return targets;
    }

    // Indexes the JSON "machines" array by address. A repeated address keeps its last object, and
    // output that is not JSON gives an empty hash.
    static QHash<QString, QJsonObject> Machines(const ProcessRun& run)
    {
        QHash<QString, QJsonObject> byAddress;
        const QJsonArray list =
            QJsonDocument::fromJson(run.out.toUtf8()).object().value("machines").toArray();
        for (const QJsonValue& value : list)
            byAddress.insert(value.toObject().value("address").toString(), value.toObject());
        return byAddress;
    }

    // A fleet file of machines 198.18.1.1 and on, each with its firmware version and further elements.
    QString WriteFleet(const QList<std::pair<const char*, const char*>>& machines)
    {
        // Machine n gets hostname Mn, address 198.18.1.n and a MAC ending in n padded to two
        // digits, so machine 3 gets 00:50:C2:00:01:03. The pair's second string is inserted into
        // MACHINE as it stands, so callers can add elements such as UPLOADERROR or CONFIG.
        QByteArray text = "<FLEET>";
        for (qsizetype n = 1; n <= machines.size(); ++n)
            text += QStringLiteral("<MACHINE><HOSTNAME>M%1</HOSTNAME><IF1><IP>198.18.1.%1</IP></IF1>"
                                   "<VERSION>%2</VERSION><MAC>00:50:C2:00:01:%3</MAC>%4</MACHINE>")
                        .arg(n)
                        .arg(QLatin1String(machines[n - 1].first))
                        .arg(n, 2, 10, QLatin1Char('0'))
                        .arg(QLatin1String(machines[n - 1].second))
                        .toUtf8();
        const QString path = dir.filePath(QStringLiteral("fleet.xml"));
        WriteAll(path, text + "</FLEET>");
        return path;
    }

    QString WriteFirmware(const char* name)
    {
        const QString path = QDir(out).filePath(QLatin1String(name));
        // chopped(4) drops the extension, so CPU_5v3r1-R.tar holds CPU_5v3r1-R/rootfs.img.
        WriteAll(path, Tar(QByteArray(name).chopped(4) + "/rootfs.img", QByteArray(20000, 'f')));
        return path;
    }

    // What the generated machine n (from 1) holds in the store.
    QString Stored(int n, const char* name) const
    {
        // Rebuilds the simulator's generated machine n at index n - 1 and its address, then asks
        // CSimStore::FolderName for its folder, so the path matches the one the simulator writes.
        const CSimMachine machine =
            CSimMachine::Generated(n - 1, CIpAddress::FromOctets(198, 18, 1, uint8_t(n)));
        return QDir(store).filePath(CSimStore::FolderName(machine) + u'/' + QLatin1String(name));
    }

    PrivateNetwork network;
    QTemporaryDir dir;
    QString passwordFile;
    QString store;
    QString out;
    // Members are built in declaration order, so network exists before plant takes it. They are
    // destroyed in reverse, so the plant goes before the network and the folder.
    SimulatedPlant plant{network};
};

} // namespace

TEST_F(FileCommandsInNamespaces, FirmwareWithFourJobsVerifiesTwentyMachines)
{
    // Twenty machines with a 300 ms restart are served by four jobs below, which is enough for
    // uploads to overlap.
    StartSim({"--count", "20", "--restart-ms", "300"});
    const QString firmware = QDir(out).filePath(QStringLiteral("CPU_5v3r1-R.tar"));
    // Each byte depends on its position through i * 7 + i / 4001, so a byte lost or moved in
    // transfer breaks the comparison with the stored UPDATE file.
    QByteArray image(300000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + i / 4001);
    WriteAll(firmware, Tar("CPU_5v3r1-R/rootfs.img", image));

    ProcessRun run = Tovictl(
        QStringList{"firmware", firmware, "--jobs", "4", "--verify", "--verify-wait", "15"} + Targets(20));
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QHash<QString, QJsonObject> machines = Machines(run);
    ASSERT_EQ(machines.size(), 20);
    for (int n = 1; n <= 20; ++n) {
        const QJsonObject machine = machines.value(QStringLiteral("198.18.1.%1").arg(n));
        SCOPED_TRACE(n);
        EXPECT_EQ(machine["status"].toString(), QStringLiteral("Ok. Running 5v3r1-R."));
        EXPECT_EQ(machine["firmware"].toString(), QStringLiteral("5v3r1-R"));
        EXPECT_TRUE(machine["ok"].toBool());
        // The simulator keeps the upload under the name UPDATE, as its log lines below also show.
        EXPECT_EQ(ReadAll(Stored(n, "UPDATE")), ReadAll(firmware));
    }
    // Progress: each machine's upload shows a few percentages, not one line per chunk.
    EXPECT_TRUE(run.err.contains(QStringLiteral("198.18.1.20  Ok. Restarted.\n"))) << run.err.toStdString();
    EXPECT_LE(run.err.count(QStringLiteral("198.18.1.1  Sending")), 11);

    // Up to four uploads at once, and more than one.
    plant.Stop();
    // The log is read after Stop, so it is complete. An accepted upload raises open, a completed
    // one lowers it, and most keeps the peak. At least 2 shows uploads ran in parallel, and at
    // most 4 shows the --jobs limit held.
    int open = 0;
    int most = 0;
    for (const QString& line : plant.Log().split(u'\n')) {
        if (line.contains(QStringLiteral("begin upload UPDATE: accepted")))
            most = qMax(most, ++open);
        else if (line.contains(QStringLiteral("upload UPDATE complete")))
            --open;
    }
    EXPECT_GE(most, 2);
    EXPECT_LE(most, 4);
}

TEST_F(FileCommandsInNamespaces, VerifyFailsForAMachineThatStaysAwayOrKeepsItsVersion)
{
    // Three machines: one that updates, one that keeps its version, one that never comes back.
    const QString fleet = dir.filePath(QStringLiteral("fleet.xml"));
    QByteArray text = "<FLEET>";
    // The three entries apply to machines 1, 2 and 3 in turn, and the empty string gives machine 1
    // no fault.
    const char* faults[] = {"", "keepversion", "staydown"};
    for (int n = 1; n <= 3; ++n)
        text += QStringLiteral("<MACHINE><HOSTNAME>M%1</HOSTNAME><IF1><IP>198.18.1.%1</IP></IF1>"
                               "<VERSION>4v9r1-R</VERSION><MAC>00:50:C2:00:01:0%1</MAC>"
                               "<SESSIONFAULT>%2</SESSIONFAULT></MACHINE>")
                    .arg(n)
                    .arg(QLatin1String(faults[n - 1]))
                    .toUtf8();
    WriteAll(fleet, text + "</FLEET>");
    StartSim({"--fleet", fleet, "--restart-ms", "200"});
    const QString firmware = QDir(out).filePath(QStringLiteral("cpu_5v0r2.tar"));
    WriteAll(firmware, Tar("cpu_5v0r2/", "x"));

    ProcessRun run = Tovictl(
        QStringList{"firmware", firmware, "--jobs", "3", "--verify", "--verify-wait", "3"} + Targets(3));
    // One machine updated, but the run still exits 1 because the other two fail verification.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    const QHash<QString, QJsonObject> machines = Machines(run);
    EXPECT_EQ(machines["198.18.1.1"]["status"].toString(), QStringLiteral("Ok. Running 5v0r2-R."));
    EXPECT_EQ(machines["198.18.1.2"]["status"].toString(), QStringLiteral("Still runs 4v9r1-R"));
    // The --verify-wait of 3 seconds appears in the message.
    EXPECT_EQ(machines["198.18.1.3"]["status"].toString(), QStringLiteral("Restarted, not back after 3 s"));
    EXPECT_FALSE(machines["198.18.1.3"]["ok"].toBool());
}

TEST_F(FileCommandsInNamespaces, BackupsAreByteExactAndKernelLogsKeepOnePerMachine)
{
    // --log-size makes each machine's SYSLOG exactly 50000 bytes, the size checked below.
    StartSim({"--count", "3", "--log-size", "50000"});

    ProcessRun backup = Tovictl(QStringList{"backup", "--dir", out, "--jobs", "2"} + Targets(3));
    ASSERT_EQ(backup.exitCode, 0) << backup.out.toStdString() << backup.err.toStdString();
    QHash<QString, QJsonObject> machines = Machines(backup);
    ASSERT_EQ(machines.size(), 3);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const QJsonObject machine = machines.value(QStringLiteral("198.18.1.%1").arg(n));
        EXPECT_EQ(machine["status"].toString(), QStringLiteral("Backup Complete."));
        const QString file = machine["file"].toString();
        const CSimMachine generated =
            CSimMachine::Generated(n - 1, CIpAddress::FromOctets(198, 18, 1, uint8_t(n)));
        // "<system ID>_<yyyyMMddhhmmss>_<application>", the system ID's colons made safe.
        EXPECT_TRUE(
            QRegularExpression(
                QStringLiteral("^[^/:]+_\\d{14}_%1$").arg(QRegularExpression::escape(generated.config)))
                .match(QFileInfo(file).fileName())
                .hasMatch())
            << file.toStdString();
        // The backup lands directly in --dir, not in a folder below it.
        EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(out).absolutePath());
        EXPECT_GT(ReadAll(file).size(), 100);
        // Each backup must equal, byte for byte, the zlrt.zlk file the simulator holds for that
        // machine.
        EXPECT_EQ(ReadAll(file), ReadAll(Stored(n, "zlrt.zlk")));
    }

    const QString log = QDir(out).filePath(QStringLiteral("kernel.log"));
    // --out names one path for three machines.
    ProcessRun logs = Tovictl(QStringList{"kernel-log", "--out", log, "--jobs", "3"} + Targets(3));
    ASSERT_EQ(logs.exitCode, 0) << logs.out.toStdString() << logs.err.toStdString();
    machines = Machines(logs);
    QStringList files;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const QJsonObject machine = machines.value(QStringLiteral("198.18.1.%1").arg(n));
        EXPECT_EQ(machine["status"].toString(), QStringLiteral("Event Log Retrieved."));
        const QString file = machine["file"].toString();
        files << file;
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("kernel_"))) << file.toStdString();
        EXPECT_TRUE(file.endsWith(QStringLiteral(".log")));
        EXPECT_EQ(ReadAll(file).size(), 50000);
        EXPECT_EQ(ReadAll(file), ReadAll(Stored(n, "SYSLOG")));
    }
    // The three machines must get three distinct files, each starting with kernel_ and ending in
    // .log.
    files.removeDuplicates();
    EXPECT_EQ(files.size(), 3);
    // The path given to --out is never written itself.
    EXPECT_FALSE(QFile::exists(log));
}

TEST_F(FileCommandsInNamespaces, DownloadCutHalfWayLeavesNoBackupAndARefusedFileSendsNothing)
{
    // hangupdownload cuts each download short, and --timeout 1 turns that into a Timeout status
    // for both machines.
    StartSim({"--count", "2", "--session-fault", "hangupdownload", "--log-size", "40000"});
    ProcessRun run = Tovictl(QStringList{"backup", "--dir", out, "--timeout", "1"} + Targets(2));
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    for (const QJsonObject& machine : Machines(run))
        EXPECT_EQ(machine["status"].toString(), QStringLiteral("Timeout"));
    // Hidden files are listed too, so a partly written backup left under a hidden name would also
    // fail the check.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(out).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();

    // A firmware file whose name the check refuses: the message, exit 2, nothing sent.
    const QString shortName = QDir(out).filePath(QStringLiteral("CPU_4v.zip"));
    WriteAll(shortName, "x");
    // A firmware file that cannot be read, a name the check refuses, and --verify for a name without a whole
    // version ("CPU_5v9-final.zip": a machine still on its old version would pass): exit 2, one JSON document
    // with the reason, nothing sent.
    const QString noVersion = QDir(out).filePath(QStringLiteral("CPU_5v9-final.zip"));
    WriteAll(noVersion, "x");
    const struct
    {
        QStringList arguments;
        const char* error;
    } refusals[] = {
        {{"firmware", QDir(out).filePath(QStringLiteral("CPU_5v1r1.zip"))}, "Can't get Read Access"},
        {{"firmware", shortName}, "Error. Can only install TÖVI Version 4+ firmware."},
        {{"firmware", noVersion, "--verify"}, "--verify cannot check CPU_5v9-final.zip"},
        {{"firmware", noVersion, "--skip-current"},
         "--skip-current cannot tell which machines run CPU_5v9-final.zip: its name gives no whole version"},
        {{"backup", "--dir", out, "--skip-current"}, "--skip-current belongs to firmware"},
        {{"backup", "--dir", out, "--batch", "0"}, "--batch needs a number"},
        {{"backup", "--dir", out, "--max-failures", "120%"}, "--max-failures needs a number"},
        {{"backup", "--dir", out, "--pause"}, "--pause needs --batch"},
        // The test's standard input is no terminal: nobody could press Enter.
        {{"backup", "--dir", out, "--batch", "1", "--pause"}, "--pause needs a terminal on standard input"},
    };
    // Each refusal is checked three ways: exit code 2, a JSON document whose ok is false and whose
    // error holds the reason, and the same reason on standard error. toBool(true) makes a missing
    // ok field fail the check.
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.error);
        ProcessRun refused = Tovictl(refusal.arguments + Targets(1));
        EXPECT_EQ(refused.exitCode, 2);
        const QJsonObject result = QJsonDocument::fromJson(refused.out.toUtf8()).object();
        EXPECT_FALSE(result.value("ok").toBool(true)) << refused.out.toStdString();
        EXPECT_TRUE(result.value("error").toString().contains(QString::fromUtf8(refusal.error)))
            << refused.out.toStdString();
        EXPECT_TRUE(refused.err.contains(QString::fromUtf8(refusal.error))) << refused.err.toStdString();
    }
    plant.Stop();
    // The log is read after Stop, and no upload began during the timed-out backup or any of the
    // refusals.
    EXPECT_FALSE(plant.Log().contains(QStringLiteral("begin upload")));
}

// Six machines in batches of two, two at once; the first and third refuse the upload. The second failure
// stops the rollout: the batch under way ends, the last batch is never started.
TEST_F(FileCommandsInNamespaces, RolloutServesBatchesInTurnAndStopsAtMaxFailures)
{
    // The test's comment above says machines given this element refuse the upload; here they are
    // machines 1 and 3.
    const char* refuses = "<UPLOADERROR>3</UPLOADERROR>";
    const QString fleet = WriteFleet({{"5v2r14-R", refuses},
                                      {"5v2r14-R", "<LATENCY>30</LATENCY>"},
                                      {"5v2r14-R", refuses},
                                      {"5v2r14-R", ""},
                                      {"5v2r14-R", ""},
                                      {"5v2r14-R", ""}});
    StartSim({"--fleet", fleet, "--restart-seconds", "0.2", "--latency", "5"});
    const QString firmware = WriteFirmware("CPU_5v3r1-R.tar");

    // With --batch 2, machines 1 and 2 form the first batch, 3 and 4 the second, and 5 and 6 the
    // third.
    ProcessRun run = Tovictl(
        QStringList{"firmware", firmware, "--jobs", "2", "--batch", "2", "--max-failures", "2"} + Targets(6));
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    const QHash<QString, QJsonObject> machines = Machines(run);
    ASSERT_EQ(machines.size(), 6) << run.out.toStdString();
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        const QJsonObject machine = machines.value(QStringLiteral("198.18.1.%1").arg(n));
        const QString status = machine["status"].toString();
        // Machine 1 fails in the first batch and machine 3 in the second, which reaches
        // --max-failures 2. Machine 4 still finishes in the batch under way, and 5 and 6 are
        // skipped.
        EXPECT_EQ(machine["ok"].toBool(), n == 2 || n == 4) << status.toStdString();
        if (n == 2 || n == 4) {
            EXPECT_EQ(status, QStringLiteral("Ok. Restarted."));
        } else if (n >= 5) {
            EXPECT_EQ(status, QStringLiteral("Skipped: rollout stopped after 2 failures"));
        } else {
            EXPECT_FALSE(status.startsWith(QStringLiteral("Skipped"))) << status.toStdString();
        }
    }
    EXPECT_TRUE(run.err.contains(QStringLiteral("198.18.1.6  Skipped: rollout stopped after 2 failures\n")))
        << run.err.toStdString();

    // Each batch logs in only after the one before has ended; the skipped machines never log in.
    plant.Stop();
    const QStringList log = plant.Log().split(u'\n');
    const auto sessionLines = [&log](int n) {
        QList<qsizetype> at;
        const QString tag = QStringLiteral("198.18.1.%1 #").arg(n);
        for (qsizetype i = 0; i < log.size(); ++i) {
            if (log[i].startsWith(tag) && !log[i].contains(QStringLiteral("info request")))
                at << i;
        }
        return at;
    };
    // last() and first() need lines for machines 1 to 4, which each of them produces by logging
    // in. The second batch's first line must come after the first batch's last.
    const qsizetype firstBatchEnd = qMax(sessionLines(1).last(), sessionLines(2).last());
    EXPECT_GT(qMin(sessionLines(3).first(), sessionLines(4).first()), firstBatchEnd);
    EXPECT_TRUE(sessionLines(5).isEmpty());
    EXPECT_TRUE(sessionLines(6).isEmpty());
}

// --skip-current: the machines on the file's version are not sent it and count as succeeded; the other
// one is updated and verified.
TEST_F(FileCommandsInNamespaces, SkipCurrentSendsOnlyToMachinesOnAnotherVersion)
{
    // Machine 1 already runs the file's version with suffix R, machine 2 runs an older version,
    // and machine 3 runs the same version with suffix B.
    const QString fleet = WriteFleet({{"5v3r1-R", ""}, {"5v2r14-R", ""}, {"5v3r1-B", ""}});
    StartSim({"--fleet", fleet, "--restart-seconds", "0.3"});
    // The file name carries no suffix.
    const QString firmware = WriteFirmware("CPU_5v3r1.tar");

    ProcessRun run = Tovictl(QStringList{"firmware", firmware, "--skip-current", "--verify", "--verify-wait",
                                         "10", "--jobs", "2"} +
                             Targets(3));
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QHash<QString, QJsonObject> machines = Machines(run);
    EXPECT_EQ(machines["198.18.1.1"]["status"].toString(), QStringLiteral("Already runs 5v3r1-R: skipped"));
    EXPECT_EQ(machines["198.18.1.2"]["status"].toString(), QStringLiteral("Ok. Running 5v3r1-R."));
    // A name without a suffix matches any suffix, as --verify has it.
    EXPECT_EQ(machines["198.18.1.3"]["status"].toString(), QStringLiteral("Already runs 5v3r1-B: skipped"));
    for (const QJsonObject& machine : machines)
        EXPECT_TRUE(machine["ok"].toBool());
    plant.Stop();
    // Exactly one upload was accepted, the one to machine 2.
    EXPECT_EQ(plant.Log().count(QStringLiteral("begin upload UPDATE: accepted")), 1)
        << plant.Log().toStdString();
    // Machine 2 is the one that logged in and received the upload.
    EXPECT_TRUE(plant.Log().contains(QStringLiteral("198.18.1.2 #"))) << plant.Log().toStdString();
}

// One machine named three times with three jobs: one row, one upload, one verdict of its own.
TEST_F(FileCommandsInNamespaces, DuplicateTargetsTakeOneUploadEach)
{
    StartSim({"--count", "2", "--restart-ms", "200"});
    const QString firmware = QDir(out).filePath(QStringLiteral("CPU_5v3r1-R.tar"));
    WriteAll(firmware, Tar("CPU_5v3r1-R/rootfs.img", QByteArray(50000, 'f')));
    ProcessRun run =
        Tovictl({"firmware", firmware, "--jobs", "3", "--verify", "--verify-wait", "10", "--target",
                 "198.18.1.1", "--target", "198.18.1.1", "--target", "198.18.1.2", "--target", "198.18.1.1"});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QJsonArray machines =
        QJsonDocument::fromJson(run.out.toUtf8()).object().value("machines").toArray();
    ASSERT_EQ(machines.size(), 2) << run.out.toStdString();
    // The first row is the machine named first.
    EXPECT_EQ(machines[0].toObject()["address"].toString(), QStringLiteral("198.18.1.1"));
    EXPECT_EQ(run.err.count(QStringLiteral("198.18.1.1 is named 3 times: it is served once")), 1)
        << run.err.toStdString();
    plant.Stop();
    EXPECT_EQ(plant.Log().count(QStringLiteral("begin upload UPDATE: accepted")), 2)
        << plant.Log().toStdString();
}

// tovictl compliance: each machine of a tovisim fleet against a baseline, by address (polled first) and by
// discovery; exit 0 when none differs, 1 when some do, 2 on trouble.
TEST_F(FileCommandsInNamespaces, ComplianceSaysWhatDiffersPerMachine)
{
    // Machine 1 meets the Presses rule. Machine 2 differs in both firmware and application
    // version, and machine 3 runs Mixer, which no rule matches.
    const QString fleet = WriteFleet({{"5v3r1-R", "<CONFIG>Press.zlk</CONFIG><APPVERSION>2.0</APPVERSION>"},
                                      {"5v2r14-R", "<CONFIG>Press.zlk</CONFIG><APPVERSION>1.9</APPVERSION>"},
                                      {"5v3r1-R", "<CONFIG>Mixer.zlk</CONFIG><APPVERSION>1.0</APPVERSION>"}});
    StartSim({"--fleet", fleet});
    const QString baseline = dir.filePath(QStringLiteral("plant.xml"));
    WriteAll(baseline, "<BASELINE>\n"
                       " <RULE NAME=\"Presses\"><MATCH APPLICATION=\"Press\"/>\n"
                       "  <WANTS FIRMWARE=\"5v3r1-R\" APPVERSION=\"2.0\"/></RULE>\n"
                       "</BASELINE>\n");
    // Only the baseline and the password file are fixed, so each call picks its own targets and
    // format. Without --format, the output is the plain text checked further down.
    const auto compliance = [&](const QStringList& arguments) {
        return Execute(
            network.ip,
            network.In(network.desk, QStringLiteral(TOVICTL_PATH),
                       QStringList{"compliance", baseline, "--password-file", passwordFile} + arguments),
            90000);
    };

    ProcessRun run = compliance(Targets(3) + QStringList{"--format", "json"});
    // Exit 1 because machine 2 differs, while machine 3, with no rule, still counts as ok.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    QHash<QString, QJsonObject> machines = Machines(run);
    ASSERT_EQ(machines.size(), 3) << run.out.toStdString();
    EXPECT_EQ(machines["198.18.1.1"]["compliance"].toString(), QStringLiteral("ok"));
    EXPECT_EQ(machines["198.18.1.1"]["rule"].toString(), QStringLiteral("Presses"));
    EXPECT_EQ(machines["198.18.1.2"]["compliance"].toString(),
              QStringLiteral("firmware 5v2r14-R, wants 5v3r1-R; app Press 1.9, wants 2.0"));
    EXPECT_EQ(machines["198.18.1.2"]["state"].toString(), QStringLiteral("differs"));
    // Two differences are listed for machine 2: the firmware and the application version.
    EXPECT_EQ(machines["198.18.1.2"]["differences"].toArray().size(), 2);
    EXPECT_FALSE(machines["198.18.1.2"]["ok"].toBool());
    EXPECT_EQ(machines["198.18.1.3"]["compliance"].toString(), QStringLiteral("no rule"));
    EXPECT_TRUE(machines["198.18.1.3"]["ok"].toBool());

    // Found by discovery, as a CSV.
    run = compliance({"--discover", "--wait", "1.5", "--format", "csv"});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    // The rows are split on CR LF and sorted. Digits sort before letters, so the header, which
    // starts with "address", lands last. The compliance cell of machine 2 is quoted because it
    // contains a comma.
    QStringList lines = run.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    lines.sort();
    EXPECT_EQ(lines,
              (QStringList{"198.18.1.1,M1,00:50:C2:00:01:01,ok,Presses,ok",
                           "198.18.1.2,M2,00:50:C2:00:01:02,differs,Presses,\"firmware 5v2r14-R, wants "
                           "5v3r1-R; app Press 1.9, wants 2.0\"",
                           "198.18.1.3,M3,00:50:C2:00:01:03,no rule,,no rule",
                           "address,device_name,system_id,state,rule,compliance"}));

    // All that have a rule comply: 0, one line per machine as text.
    run = compliance({"--target", "198.18.1.1", "--target", "198.18.1.3"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The text form separates address, device name, system ID and verdict with two spaces. No
    // machine differs, so the exit code is 0.
    EXPECT_EQ(run.out, QStringLiteral("198.18.1.1  M1  00:50:C2:00:01:01  ok\n"
                                      "198.18.1.3  M3  00:50:C2:00:01:03  no rule\n"));

    // A machine that cannot be read is trouble, and so is a baseline that does not read.
    run = compliance(
        {"--target", "198.18.1.1", "--target", "198.18.1.9", "--connect-timeout", "2", "--timeout", "2"});
    EXPECT_EQ(run.exitCode, 2) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("198.18.1.9"))) << run.out.toStdString();
    // The MATCH with BOARD="K909" sits on the baseline's third line, the line the message names.
    // Nothing goes to standard output.
    WriteAll(baseline, "<BASELINE>\n <RULE>\n  <MATCH BOARD=\"K909\"/>\n </RULE>\n</BASELINE>\n");
    run = compliance(Targets(1));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(baseline + QStringLiteral(": line 3: BOARD K909 is not")))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
}

// A machine that answers without telling its firmware, where its rule wants one: unknown, and it differs
// (exit 1) in tovictl compliance and in the report's non-compliant count; without a rule it differs from
// nothing.
TEST_F(FileCommandsInNamespaces, AMachineThatAnswersWithoutFirmwareDiffers)
{
    const QString fleet = dir.filePath(QStringLiteral("fleet.xml"));
    // The machine has only an address, so it reports no firmware version.
    WriteAll(fleet, "<FLEET><MACHINE><IF1><IP>198.18.1.1</IP></IF1></MACHINE></FLEET>");
    StartSim({"--fleet", fleet});
    const QString baseline = dir.filePath(QStringLiteral("plant.xml"));
    const auto compliance = [&](const QByteArray& rule, const QStringList& extra = {}) {
        WriteAll(baseline, "<BASELINE><RULE NAME=\"Line 1\">" + rule + "</RULE></BASELINE>");
        return Execute(network.ip,
                       network.In(network.desk, QStringLiteral(TOVICTL_PATH),
                                  QStringList{"compliance", baseline, "--target", "198.18.1.1", "--format",
                                              "json", "--password-file", passwordFile} +
                                      extra),
                       90000);
    };

    ProcessRun run = compliance("<WANTS FIRMWARE=\"5v3r1-R\"/>");
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    QJsonObject machine = Machines(run).value(QStringLiteral("198.18.1.1"));
    EXPECT_EQ(machine["state"].toString(), QStringLiteral("differs"));
    EXPECT_EQ(machine["compliance"].toString(), QStringLiteral("firmware unknown, wants 5v3r1-R"));

    const QString page = dir.filePath(QStringLiteral("report.html"));
    // /usr/bin/env points XDG_DATA_HOME at a folder inside the temporary folder, so the report run
    // writes its data there and not under the user's home.
    run = Execute(network.ip,
                  network.In(network.desk, QStringLiteral("/usr/bin/env"),
                             {"XDG_DATA_HOME=" + dir.filePath(QStringLiteral("data")), TOVICTL_PATH, "report",
                              "--html", page, "--target", "198.18.1.1", "--baseline", baseline}),
                  90000);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The page counts the same machine as non-compliant.
    EXPECT_TRUE(ReadAll(page).contains("<b>1</b>non-compliant"));

    run = compliance("<MATCH ADDRESSES=\"198.18.2.0/24\"/><WANTS FIRMWARE=\"5v3r1-R\"/>");
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    machine = Machines(run).value(QStringLiteral("198.18.1.1"));
    EXPECT_EQ(machine["state"].toString(), QStringLiteral("no rule"));
}

// firmware --skip-current --baseline: the machines whose rule's firmware they already run are skipped.
TEST_F(FileCommandsInNamespaces, SkipCurrentWithABaselineSkipsTheMachinesThatComply)
{
    // Machine 1 runs the wanted firmware, machine 2 an older version, machine 3 the wanted version
    // with suffix B, and machine 4 is the one the Retired rule matches.
    const QString fleet = WriteFleet({{"5v3r1-R", ""}, {"5v2r14-R", ""}, {"5v3r1-B", ""}, {"4v0r0-R", ""}});
    StartSim({"--fleet", fleet, "--restart-seconds", "0.3"});
    const QString baseline = dir.filePath(QStringLiteral("plant.xml"));
    WriteAll(baseline, "<BASELINE>\n"
                       " <RULE NAME=\"Retired\"><MATCH ADDRESSES=\"198.18.1.4\"/></RULE>\n"
                       " <RULE NAME=\"All\"><WANTS FIRMWARE=\"5v3r1-R\"/></RULE>\n"
                       "</BASELINE>\n");
    const QString firmware = WriteFirmware("CPU_5v3r1-R.tar");

    ProcessRun run = Tovictl(QStringList{"firmware", firmware, "--skip-current", "--baseline", baseline,
                                         "--verify", "--verify-wait", "10", "--jobs", "2"} +
                             Targets(4));
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QHash<QString, QJsonObject> machines = Machines(run);
    EXPECT_EQ(machines["198.18.1.1"]["status"].toString(),
              QStringLiteral("Runs 5v3r1-R as the baseline wants: skipped"));
    EXPECT_EQ(machines["198.18.1.2"]["status"].toString(), QStringLiteral("Ok. Running 5v3r1-R."));
    // Another suffix than the rule's is not what the baseline wants.
    EXPECT_EQ(machines["198.18.1.3"]["status"].toString(), QStringLiteral("Ok. Running 5v3r1-R."));
    // A rule that states no firmware does not skip its machines.
    EXPECT_EQ(machines["198.18.1.4"]["status"].toString(), QStringLiteral("Ok. Running 5v3r1-R."));
    plant.Stop();
    // Three uploads were accepted, for machines 2, 3 and 4.
    EXPECT_EQ(plant.Log().count(QStringLiteral("begin upload UPDATE: accepted")), 3)
        << plant.Log().toStdString();

    // --baseline without --skip-current is refused with exit 2.
    ProcessRun refused = Tovictl(QStringList{"firmware", firmware, "--baseline", baseline} + Targets(1));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--baseline goes with --skip-current")))
        << refused.err.toStdString();
}
