// End to end: tovictl runs in a "desk" namespace against tovisim in a "plant" namespace go into the
// operations journal, and tovictl journal reads it back.

#include "records/CJournalRecorder.h"
#include "records/COperationsJournal.h"
#include "records/CRecordStore.h"
#include "sim/CSimMachine.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "PostgresCluster.h"
#include "SimulatedPlant.h"
#include "TestArchives.h"
#include "TestHelpers.h"
#include "TestPrinters.h"

namespace {

// Each test gets a private network with a desk and a plant namespace and a temporary folder
// holding a password file and an out folder; tovictl's data and config folders are pointed into
// that same folder.
class JournalInNamespaces : public testing::Test
{
protected:
    void SetUp() override
    {
        QString reason;
        // Tests are skipped, not failed, when the namespaces cannot be made, and the reason is
        // reported.
        if (!network.Create(reason))
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
        passwordFile = dir.filePath(QStringLiteral("password"));
        // The password file holds "secret", which the first test later checks never reaches the
        // store's files.
        WritePrivate(passwordFile, "secret\n");
        out = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        // tovictl inherits these: its store and settings are the test's own.
        data = dir.filePath(QStringLiteral("data"));
        // TearDown unsets both variables, so later tests in the same process do not keep pointing
        // at a temporary folder that is gone.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    }

    void TearDown() override
    {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Runs tovictl inside the desk namespace with a 90000 ms limit, so it reaches the plant only
    // over the private network.
    ProcessRun Tovictl(const QStringList& arguments)
    {
        return Execute(network.ip, network.In(network.desk, QStringLiteral(TOVICTL_PATH), arguments), 90000);
    }

    // This is where tovictl puts its SQLite store under XDG_DATA_HOME; the tests open the same
    // path to read back what it recorded.
    QString StorePath() const { return QDir(data).filePath(QStringLiteral("toviconf/records.sqlite")); }

    // Reads the store directly rather than through tovictl. Failures are EXPECT rather than
    // ASSERT, so the caller goes on with whatever list came back, usually empty.
    QList<CJournalEntry> Journal(const COperationsJournal::Filter& filter = {})
    {
        CRecordStore store(CRecordsConfig::Sqlite(StorePath()));
        QString error;
        QList<CJournalEntry> entries;
        EXPECT_TRUE(store.Open(error) && COperationsJournal(store).Find(filter, entries, error))
            << error.toStdString();
        return entries;
    }

    PrivateNetwork network;
    QTemporaryDir dir;
    QString passwordFile;
    QString out;
    QString data;
    // Declared after network, so network is constructed before plant is given it.
    SimulatedPlant plant{network};
};

} // namespace

TEST_F(JournalInNamespaces, EveryMachineOfARunIsRecordedWithItsFilesAndListed)
{
    QString error;
    ASSERT_TRUE(plant.Start(
        {"--count", "3", "--store", dir.filePath(QStringLiteral("store")), "--password-file", passwordFile},
        error))
        << error.toStdString();
    const QString firmware = QDir(out).filePath(QStringLiteral("CPU_5v3r1-R.tar"));
    WriteAll(firmware, Tar("CPU_5v3r1-R/rootfs.img", QByteArray(20000, 'f')));

    // First command: a poll of two machines, giving the two oldest records.
    ProcessRun run = Tovictl({"poll", "--target", "198.18.1.1", "--target", "198.18.1.2"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = Tovictl({"firmware", firmware, "--target", "198.18.1.1", "--password-file", passwordFile});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The backup's file name is taken from the JSON output at machines[0].file so its digest can
    // be checked against the journal.
    run = Tovictl({"backup", "--dir", out, "--target", "198.18.1.2", "--password-file", passwordFile,
                   "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString backupFile = QJsonDocument::fromJson(run.out.toUtf8())
                                   .object()["machines"]
                                   .toArray()[0]
                                   .toObject()["file"]
                                   .toString();
    ASSERT_FALSE(backupFile.isEmpty()) << run.out.toStdString();
    // A wrong password makes restart exit with 1; its stderr must not mention the journal, meaning
    // the failed run was still recorded without trouble.
    WritePrivate(dir.filePath(QStringLiteral("wrong")), "guess\n");
    run = Tovictl(
        {"restart", "--target", "198.18.1.3", "--password-file", dir.filePath(QStringLiteral("wrong"))});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("journal"))) << run.err.toStdString();

    const QList<CJournalEntry> entries = Journal();
    // This is the identity the simulator gives its machine at index 0 with this address, compared
    // below with what the oldest poll recorded.
    const CSimMachine first = CSimMachine::Generated(0, Ip(u"198.18.1.1"));
    QStringList seen;
    for (const CJournalEntry& entry : entries) {
        seen << entry.operation + u' ' + entry.address + u' ' + CJournalEntry::OutcomeText(entry.outcome);
        EXPECT_EQ(entry.program, QStringLiteral("tovictl"));
        EXPECT_FALSE(entry.operatorName.isEmpty());
        EXPECT_FALSE(entry.workstation.isEmpty());
        EXPECT_TRUE(entry.durationMs.has_value());
    }
    ASSERT_EQ(seen,
              (QStringList{"restart 198.18.1.3 failed", "backup 198.18.1.2 ok", "firmware 198.18.1.1 ok",
                           "poll 198.18.1.1 ok", "poll 198.18.1.2 ok", "poll 198.18.1.1 ok"}))
        << "firmware polls a machine known by its address alone first";
    EXPECT_EQ(entries[0].statusText, QStringLiteral("Bad password"));
    EXPECT_EQ(entries[5].systemId, first.systemId);
    EXPECT_EQ(entries[5].deviceName, first.hostName);
    EXPECT_EQ(entries[5].statusText, QStringLiteral("Up"));
    // entries[2] is the firmware run, with one sent file matching the tar on disk; entries[1] is
    // the backup, with one received file matching the file tovictl reported.
    ASSERT_EQ(entries[2].files.size(), 1);
    EXPECT_EQ(entries[2].files[0].direction, QStringLiteral("sent"));
    EXPECT_EQ(entries[2].files[0].name, QStringLiteral("CPU_5v3r1-R.tar"));
    EXPECT_EQ(entries[2].files[0].sha256, CJournalRecorder::FileDigest(firmware));
    ASSERT_EQ(entries[1].files.size(), 1);
    EXPECT_EQ(entries[1].files[0].direction, QStringLiteral("received"));
    EXPECT_EQ(entries[1].files[0].name, QFileInfo(backupFile).fileName());
    EXPECT_EQ(entries[1].files[0].sha256, CJournalRecorder::FileDigest(backupFile));
    // No password in any record, nor in the database's files.
    QByteArray everything;
    // The -wal file is read too, because SQLite's write-ahead log can hold recent writes that are
    // not yet in the main file.
    for (const char* suffix : {"", "-wal"})
        everything += ReadAll(StorePath() + QLatin1String(suffix));
    EXPECT_FALSE(everything.contains("secret"));
    EXPECT_FALSE(everything.contains("guess"));

    ProcessRun listed = Tovictl({"journal", "--machine", first.systemId, "--format", "json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QJsonArray records = QJsonDocument::fromJson(listed.out.toUtf8()).object()["records"].toArray();
    ASSERT_EQ(records.size(), 3) << listed.out.toStdString();
    EXPECT_EQ(records[0].toObject()["operation"].toString(), QStringLiteral("firmware"));
    EXPECT_EQ(records[0].toObject()["files"].toArray()[0].toObject()["sha256"].toString(),
              CJournalRecorder::FileDigest(firmware));

    listed = Tovictl({"journal", "--outcome", "failed", "--format", "csv"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    // CSV lines end in CRLF, so the split gives the header and exactly one row, the failed
    // restart.
    const QStringList lines = listed.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << listed.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("id,started_utc,")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",failed,restart,"))) << lines[1].toStdString();

    // A one-day range in 2000 matches nothing; without --format the output is then empty, yet the
    // exit code is still 0.
    listed = Tovictl({"journal", "--since", "2000-01-01", "--until", "2000-01-01"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out, QString());
    // Each bad value for --outcome, --since or --format must exit with 2, kept apart from the 1
    // returned when reading the store fails.
    for (const QStringList& wrong : {QStringList{"--outcome", "fine"}, QStringList{"--since", "yesterday"},
                                     QStringList{"--format", "xml"}})
        EXPECT_EQ(Tovictl(QStringList{"journal"} + wrong).exitCode, 2) << wrong.join(u' ').toStdString();
}

// A store that cannot be used: the run goes on, one warning, and the JSON says it was not recorded.
TEST_F(JournalInNamespaces, UnusableStoreNeverHoldsARunUp)
{
    QString error;
    ASSERT_TRUE(plant.Start({"--count", "2", "--password-file", passwordFile}, error)) << error.toStdString();
    // Plain text put where the store goes makes opening the store fail, but it does not stop the
    // poll itself.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(StorePath()).absolutePath()));
    WriteAll(StorePath(), "not a database at all\n");

    ProcessRun run =
        Tovictl({"poll", "--target", "198.18.1.1", "--target", "198.18.1.2", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Two machines are polled, yet there is exactly one warning and it names the store path once.
    EXPECT_EQ(run.err.count(QStringLiteral("warning: not recorded in the operations journal")), 1)
        << run.err.toStdString();
    EXPECT_EQ(run.err.count(StorePath()), 1) << "one warning: " << run.err.toStdString();
    const QJsonObject document = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(document["machines"].toArray().size(), 2);
    // The default of true makes this check fail when the key is missing, not only when it says
    // recorded.
    EXPECT_FALSE(document["journal"].toObject()["recorded"].toBool(true)) << run.out.toStdString();
    // The file is left byte for byte as it was: not replaced, repaired or turned into a new store.
    EXPECT_EQ(ReadAll(StorePath()), QByteArray("not a database at all\n"));

    // Listing the journal cannot go on without the store, so it exits with 1 and names the path.
    ProcessRun listed = Tovictl({"journal"});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_TRUE(listed.err.contains(StorePath())) << listed.err.toStdString();
}

// A settings.xml that does not read: the runs go on and say that they were not recorded, with the line and
// reason, and no SQLite store appears in place of the site's.
TEST_F(JournalInNamespaces, SettingsThatDoNotReadRecordNothingElsewhere)
{
    QString error;
    ASSERT_TRUE(plant.Start({"--count", "1", "--password-file", passwordFile}, error)) << error.toStdString();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("config/toviconf"))));
    WriteAll(dir.filePath(QStringLiteral("config/toviconf/settings.xml")),
             "<VZELKOR>\n<RECORDS>\n<SERVER>db.site</SERVER>\n<DATABASE>fleet</DATABSE>\n<USER>ops</USER>\n"
             "</RECORDS>\n</VZELKOR>\n");
    for (const QStringList& arguments : {QStringList{"poll", "--target", "198.18.1.1", "--format", "json"},
                                         QStringList{"backup", "--store-only", "--target", "198.18.1.1",
                                                     "--password-file", passwordFile, "--format", "json"}}) {
        // SCOPED_TRACE tags every failure in this loop with the command that produced it.
        SCOPED_TRACE(arguments.first().toStdString());
        const ProcessRun run = Tovictl(arguments);
        const QJsonObject document = QJsonDocument::fromJson(run.out.toUtf8()).object();
        EXPECT_EQ(document["machines"].toArray().size(), 1) << run.out.toStdString();
        const QJsonObject journal = document["journal"].toObject();
        EXPECT_FALSE(journal["recorded"].toBool(true)) << run.out.toStdString();
        EXPECT_TRUE(
            journal["error"].toString().contains(QStringLiteral("(Line 4): No match for element DATABASE")))
            << run.out.toStdString();
        // The data folder must not exist at all, so no local SQLite store was made to stand in for
        // the site's store.
        EXPECT_FALSE(QFileInfo::exists(data)) << "nothing made in the data folder";
    }
    // The journal command reports the unreadable settings and exits with 1 rather than reading
    // some other store.
    const ProcessRun listed = Tovictl({"journal"});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_TRUE(listed.err.contains(QStringLiteral("settings.xml does not read")))
        << listed.err.toStdString();
}

// settings.xml names a PostgreSQL store: tovictl records there, and tovictl journal reads it back.
TEST_F(JournalInNamespaces, SiteStoreOnPostgresqlFromSettings)
{
    QString reason;
    bool missing = false;
    // Start sets missing when PostgreSQL is not available; only then is the test skipped, and any
    // other start failure fails it.
    if (!PostgresCluster::Shared().Start(reason, missing)) {
        if (missing)
            GTEST_SKIP() << reason.toStdString();
        FAIL() << reason.toStdString();
    }
    CRecordsConfig site;
    // site is filled with the server, database and user of a newly made database, which the
    // settings file below then names.
    ASSERT_TRUE(PostgresCluster::Shared().NewDatabase(site, reason)) << reason.toStdString();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("config/toviconf"))));
    WriteAll(
        dir.filePath(QStringLiteral("config/toviconf/settings.xml")),
        QStringLiteral("<VZELKOR><RECORDS><SERVER>%1</SERVER><DATABASE>%2</DATABASE><USER>%3</USER></RECORDS>"
                       "</VZELKOR>")
            .arg(site.server, site.database, site.user)
            .toUtf8());
    QString error;
    ASSERT_TRUE(plant.Start({"--count", "2", "--password-file", passwordFile}, error)) << error.toStdString();

    ProcessRun run = Tovictl({"poll", "--target", "198.18.1.2"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("journal"))) << run.err.toStdString();
    // With a site store configured, the local SQLite file must never be created.
    EXPECT_FALSE(QFile::exists(StorePath())) << "nothing goes to the local file";

    // The PostgreSQL store is read directly with the same config, independent of tovictl.
    CRecordStore store(site);
    QList<CJournalEntry> entries;
    ASSERT_TRUE(store.Open(error) && COperationsJournal(store).Find({}, entries, error))
        << error.toStdString();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].address, QStringLiteral("198.18.1.2"));
    EXPECT_EQ(entries[0].outcome, CJournalEntry::Outcome::Ok);

    ProcessRun listed = Tovictl({"journal", "--format", "json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(listed.out.toUtf8()).object()["records"].toArray().size(), 1)
        << listed.out.toStdString();
}

// Two tovictl processes writing one SQLite store at once: every record is there, completed.
TEST_F(JournalInNamespaces, TwoProgramsWritingOneStoreLoseNothing)
{
    QString error;
    ASSERT_TRUE(plant.Start({"--count", "20", "--password-file", passwordFile}, error))
        << error.toStdString();
    QProcess one;
    QProcess two;
    // One process polls .1 to .10 and the other .11 to .20, each with five jobs; both are started
    // before either is waited on, so their writes overlap.
    for (auto [process, first] : {std::pair{&one, 1}, std::pair{&two, 11}}) {
        QStringList arguments{"poll", "--jobs", "5"};
        for (int n = first; n < first + 10; ++n)
            arguments << QStringLiteral("--target") << QStringLiteral("198.18.1.%1").arg(n);
        process->start(network.ip, network.In(network.desk, QStringLiteral(TOVICTL_PATH), arguments));
    }
    for (QProcess* process : {&one, &two}) {
        // Each process gets 90 seconds, the same limit Tovictl uses.
        ASSERT_TRUE(process->waitForFinished(90000));
        const QByteArray err = process->readAllStandardError();
        EXPECT_EQ(process->exitCode(), 0) << err.toStdString();
        // Both programs open the new store at once: neither may give up on it.
        EXPECT_FALSE(err.contains("not recorded")) << err.toStdString();
    }
    const QList<CJournalEntry> entries = Journal();
    QSet<QString> addresses;
    for (const CJournalEntry& entry : entries) {
        addresses.insert(entry.address);
        EXPECT_EQ(entry.outcome, CJournalEntry::Outcome::Ok) << entry.address.toStdString();
    }
    // Twenty records with twenty distinct addresses: nothing lost and nothing written twice.
    EXPECT_EQ(entries.size(), 20);
    EXPECT_EQ(addresses.size(), 20);
}
