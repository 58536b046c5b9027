// What the recorder makes of a fleet runner's machines: outcomes, files and parameters.

#include "apps/CInstallJob.h"
#include "apps/CRestoreJob.h"
#include "compare/CRunningAppFetch.h"
#include "machines/CMachine.h"
#include "records/CJournalRecorder.h"
#include "records/COperationsJournal.h"
#include "records/CRecordStore.h"
#include "session/CScriptedSessionPrompt.h"
#include "session/CSessionLauncher.h"
#include "session/CSilentSessionRunner.h"
#include "session/CSocketTovi.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "TestPrinters.h"

TEST(JournalRecorder, OutcomesFilesAndParametersOfEachMachine)
{
    QTemporaryDir dir;
    const CRecordsConfig config = CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite")));
    const QString firmware = dir.filePath(QStringLiteral("CPU_5v3r1.tar"));
    WriteAll(firmware, "firmware image");
    const QString backup = dir.filePath(QStringLiteral("S1_backup.zlk"));
    WriteAll(backup, "application");

    // Four machines, one for each ending recorded below.
    CMachine sent(Ip(u"198.18.1.1"), false);
    sent.systemId = QStringLiteral("S1");
    CMachine cancelled(Ip(u"198.18.1.2"), false);
    CMachine skipped(Ip(u"198.18.1.3"), false);
    CMachine cutShort(Ip(u"198.18.1.4"), false);
    {
        CJournalRecorder recorder(config);
        CSilentSessionRunner runner;
        CSocketTovi session(runner);
        session.SetOperation(SessionOperation::Firmware);
        session.SetSourcePath(firmware);
        // The password is set on the session so the loop below can check that it appears nowhere
        // in any record's parameters.
        session.SetPassword(QStringLiteral("secret"));
        recorder.MachineStarted(sent, session);
        // With the flags as passed here, the expected outcomes are ok for false and false,
        // interrupted for true and true, and failed for true and false.
        recorder.MachineEnded(sent, {QStringLiteral("Ok."), false, false, backup});
        recorder.MachineStarted(cancelled, session);
        recorder.MachineEnded(cancelled, {QStringLiteral("Cancelled"), true, true, QString()});
        // A skipped machine is never started but still gets its own record, with outcome skipped.
        recorder.MachineSkipped(skipped, QStringLiteral("Skipped: cancelled"));
        // A download given up leaves no file behind: nothing was received.
        recorder.MachineStarted(cutShort, session);
        // The path passed here does not exist, so no received file is recorded.
        recorder.MachineEnded(cutShort,
                              {QStringLiteral("Timeout"), true, false, dir.filePath(QStringLiteral("gone"))});
        // An empty FailureText means that no store error has happened so far.
        EXPECT_EQ(recorder.FailureText(), QString());
    }

    CRecordStore store(config);
    QString error;
    QList<CJournalEntry> entries;
    ASSERT_TRUE(store.Open(error) && COperationsJournal(store).Find({}, entries, error))
        << error.toStdString();
    ASSERT_EQ(entries.size(), 4);
    QStringList outcomes;
    for (const CJournalEntry& entry : entries) {
        outcomes << entry.address + u' ' + entry.operation + u' ' + CJournalEntry::OutcomeText(entry.outcome);
        EXPECT_FALSE(entry.parameters.contains(QStringLiteral("password")));
        EXPECT_FALSE(QJsonDocument(entry.parameters).toJson().contains("secret"));
    }
    // Newest first, so the machines come back in the reverse of the order they ended.
    EXPECT_EQ(outcomes, (QStringList{"198.18.1.4 firmware failed", "198.18.1.3 firmware skipped",
                                     "198.18.1.2 firmware interrupted", "198.18.1.1 firmware ok"}));
    const CJournalEntry& first = entries[3];
    EXPECT_EQ(first.parameters.value(QStringLiteral("file")).toString(), firmware);
    // The first machine has two files: the firmware from the session's source path, sent, and the
    // path passed to MachineEnded, received.
    ASSERT_EQ(first.files.size(), 2);
    EXPECT_EQ(first.files[0].direction, QStringLiteral("sent"));
    EXPECT_EQ(first.files[0].sha256, CJournalRecorder::FileDigest(firmware));
    EXPECT_EQ(first.files[1].direction, QStringLiteral("received"));
    EXPECT_EQ(first.files[1].name, QStringLiteral("S1_backup.zlk"));
    // The expected digest is computed here from the known content in lowercase hex, independent of
    // FileDigest.
    EXPECT_EQ(
        first.files[1].sha256,
        QString::fromLatin1(QCryptographicHash::hash("application", QCryptographicHash::Sha256).toHex()));
    // cutShort keeps only the firmware it was sent, because its received path did not exist.
    ASSERT_EQ(entries[0].files.size(), 1) << "only the file sent";
    EXPECT_EQ(entries[0].statusText, QStringLiteral("Timeout"));
}

namespace {

// Hands each run's configured session to the recorder, as the runners do, without connecting.
class JournalingLauncher : public CSessionLauncher
{
public:
    explicit JournalingLauncher(CJournalRecorder& recorder) : recorder(recorder) {}
    // Builds one session, applies configure as a real run would, then records a start and an "Ok."
    // end for each machine with the current report, without connecting; it always returns true.
    bool Run(const CMachineList& machines, const QString& password, const Configure& configure) override
    {
        CSilentSessionRunner runner;
        CSocketTovi session(runner);
        session.SetPassword(password);
        configure(session);
        for (CMachine* machine : machines) {
            recorder.MachineStarted(*machine, session);
            recorder.MachineEnded(*machine, {QStringLiteral("Ok."), false, false, QString(), report});
        }
        return true;
    }
    CJournalRecorder& recorder;
    // The report attached to every machine ending; it stays empty until set before the install
    // run, so only that run's record carries it.
    QString report;
};

} // namespace

// The journal names what happened, not the session's kind: a Restore is the restore of its backup, a
// compare's fetch is a fetch for compare, an install keeps its type, dataset and report.
TEST(JournalRecorder, JobsNameWhatHappened)
{
    QTemporaryDir dir;
    const CRecordsConfig config = CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite")));
    const QString stored = dir.filePath(QStringLiteral("backup-12.zlk"));
    WriteAll(stored, "stored application");
    CMachine machine(Ip(u"198.18.1.5"), false);
    machine.systemId = QStringLiteral("S5");
    {
        CJournalRecorder recorder(config);
        JournalingLauncher launcher(recorder);
        CRestoreJob::Settings restore;
        // Backup 12 should be recorded as the operation restore, with backup parameter 12, a file
        // named "backup #12" and the digest of the stored file.
        restore.backupId = 12;
        launcher.Run(CMachineList{&machine}, QStringLiteral("pw"), [&](CSocketTovi& session) {
            session.SetOperation(SessionOperation::InstallApp);
            session.SetSourcePath(stored);
            session.SetJob(std::make_unique<CRestoreJob>(restore));
        });
        // The scripted prompt answers the fetch's one remote-system question; the fetch then runs
        // through the same launcher, and its record is expected as "fetch for compare".
        CScriptedSessionPrompt prompt;
        prompt.QueueRemoteSystem(CRemoteSystemAnswer{machine.address.ToText(), QStringLiteral("pw")});
        CRunningAppFetch(prompt, launcher).Run(CMachineList{&machine}, dir.path());
        CInstallJob::Settings install;
        // The install type is stored by its name rather than the number, as the parameter check
        // below expects.
        install.installType = 10;
        install.datasetName = QStringLiteral("Night");
        launcher.report = QStringLiteral("Install Report\nResult: installed, running Press 2.0\n");
        launcher.Run(CMachineList{&machine}, QStringLiteral("pw"), [&](CSocketTovi& session) {
            session.SetOperation(SessionOperation::InstallApp);
            session.SetSourcePath(stored);
            session.SetJob(std::make_unique<CInstallJob>(install));
        });
        // Flush comes before FailureText so that an error in any pending write would already show.
        recorder.Flush();
        EXPECT_EQ(recorder.FailureText(), QString());
    }

    CRecordStore store(config);
    QString error;
    QList<CJournalEntry> entries;
    ASSERT_TRUE(store.Open(error) && COperationsJournal(store).Find({}, entries, error)) << error.toStdString();
    ASSERT_EQ(entries.size(), 3);
    const CJournalEntry& restored = entries[2];
    EXPECT_EQ(restored.operation, QStringLiteral("restore"));
    EXPECT_EQ(restored.parameters.value(QStringLiteral("backup")).toInteger(), 12);
    EXPECT_EQ(restored.parameters.value(QStringLiteral("file")).toString(), QStringLiteral("backup #12"));
    ASSERT_EQ(restored.files.size(), 1);
    EXPECT_EQ(restored.files[0].name, QStringLiteral("backup #12"));
    EXPECT_EQ(restored.files[0].sha256, CJournalRecorder::FileDigest(stored));
    EXPECT_EQ(entries[1].operation, QStringLiteral("fetch for compare"));
    const CJournalEntry& installed = entries[0];
    EXPECT_EQ(installed.operation, QStringLiteral("install"));
    EXPECT_EQ(installed.parameters.value(QStringLiteral("install type")).toString(), QStringLiteral("Upgrade"));
    EXPECT_EQ(installed.parameters.value(QStringLiteral("dataset")).toString(), QStringLiteral("Night"));
    QString report;
    // The install report is kept apart from the record and read back by the record's id.
    ASSERT_TRUE(COperationsJournal(store).Report(installed.id, report, error)) << error.toStdString();
    EXPECT_EQ(report, QStringLiteral("Install Report\nResult: installed, running Press 2.0\n"));
}

// A store that cannot be opened: one warning, and the machines go on unrecorded.
TEST(JournalRecorder, UnusableStoreWarnsOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.sqlite"));
    WriteAll(path, "plain text");
    CJournalRecorder recorder(CRecordsConfig::Sqlite(path));
    QStringList warnings;
    recorder.SetWarning([&warnings](const QString& text) { warnings << text; });
    CSilentSessionRunner runner;
    CSocketTovi session(runner);
    // Three machines are recorded against the unusable store, yet the checks below expect one
    // warning in total.
    for (int n = 1; n <= 3; ++n) {
        CMachine machine(CIpAddress::FromOctets(198, 18, 1, uint8_t(n)), false);
        recorder.MachineStarted(machine, session);
        recorder.MachineEnded(machine, {QStringLiteral("Up"), false, false, QString()});
    }
    recorder.Flush();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(path)) << warnings[0].toStdString();
    // FailureText returns the same text the warning callback received.
    EXPECT_EQ(recorder.FailureText(), warnings[0]);
    // The file must still hold the same text, so the recorder did not overwrite it.
    EXPECT_EQ(ReadAll(path), QByteArray("plain text"));
}

// The store stops taking records in the middle of a run: the run goes on, and the owner is told once,
// at the latest when the run's records are flushed.
TEST(JournalRecorder, AStoreThatFailsMidRunWarnsOnce)
{
    QTemporaryDir dir;
    const CRecordsConfig config = CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite")));
    CJournalRecorder recorder(config);
    QStringList warnings;
    recorder.SetWarning([&warnings](const QString& text) { warnings << text; });
    CSilentSessionRunner runner;
    CSocketTovi session(runner);
    // A deque keeps references to earlier machines valid as more are emplaced, which a vector
    // could not promise.
    std::deque<CMachine> machines;
    for (int n = 1; n <= 20; ++n) {
        CMachine& machine = machines.emplace_back(CIpAddress::FromOctets(198, 18, 1, uint8_t(n)), false);
        recorder.MachineStarted(machine, session);
        // After the fifth machine starts, its pending records are flushed and the tables are
        // dropped through a second connection, so the store stops accepting records partway
        // through the run.
        if (n == 5) {
            recorder.Flush();
            CRecordStore other(config);
            QString error;
            ASSERT_TRUE(other.Open(error)) << error.toStdString();
            ASSERT_TRUE(QSqlQuery(other.Database()).exec(QStringLiteral("DROP TABLE journal_report")));
            ASSERT_TRUE(QSqlQuery(other.Database()).exec(QStringLiteral("DROP TABLE journal_file")));
            ASSERT_TRUE(QSqlQuery(other.Database()).exec(QStringLiteral("DROP TABLE journal")));
        }
        // Machine 5 and every later machine end with the tables gone, so sixteen endings fail, yet
        // only one warning may result.
        recorder.MachineEnded(machine, {QStringLiteral("Up"), false, false, QString()});
    }
    recorder.Flush();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("journal"))) << warnings[0].toStdString();
    EXPECT_EQ(recorder.FailureText(), warnings[0]);
}

// A second device backed up under a machine's system ID from another address: its journal record says so.
TEST(JournalRecorder, BackupUnderAnotherMachinesSystemIdIsNamedInTheJournal)
{
    QTemporaryDir dir;
    const CRecordsConfig config = CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite")));
    const QString file = dir.filePath(QStringLiteral("received.zlk"));
    CMachine machine(Ip(u"198.18.1.1"), false);
    machine.systemId = QStringLiteral("S1");
    // The impostor reports the same system ID from another address.
    CMachine impostor(Ip(u"198.18.1.9"), false);
    impostor.systemId = QStringLiteral("S1");
    {
        CJournalRecorder recorder(config);
        CSilentSessionRunner runner;
        CSocketTovi session(runner);
        session.SetOperation(SessionOperation::Backup);
        session.SetOutputPath(file);
        for (CMachine* one : {&machine, &impostor}) {
            // The file is rewritten before each backup, so the two received files have different
            // contents and digests.
            WriteAll(file, "application of " + one->address.ToText().toLatin1());
            recorder.MachineStarted(*one, session);
            recorder.MachineReceived(*one, session);
            recorder.MachineEnded(*one, {QStringLiteral("Backup Complete."), false, false, file});
        }
        // The impostor's backup is flagged identityChanged; both calls are made so the flag is
        // read only when Backup returned something.
        ASSERT_TRUE(recorder.Backup(&impostor) && recorder.Backup(&impostor)->record.identityChanged);
    }
    CRecordStore store(config);
    QString error;
    QList<CJournalEntry> entries;
    ASSERT_TRUE(store.Open(error) && COperationsJournal(store).Find({}, entries, error))
        << error.toStdString();
    ASSERT_EQ(entries.size(), 2);
    // Newest first: the impostor's status names the address it took the system ID from, while the
    // first machine's status stays as given.
    EXPECT_EQ(entries[0].statusText, QStringLiteral("Backup Complete. (identity changed: was 198.18.1.1)"));
    EXPECT_EQ(entries[1].statusText, QStringLiteral("Backup Complete."));
}
