// End to end: tovictl backups from a "desk" namespace against tovisim in a "plant" namespace go into the
// backup history, and tovictl history lists, exports and prunes it.

#include "records/CBackupHistory.h"
#include "records/COperationsJournal.h"
#include "records/CRecordStore.h"
#include "sim/CSimApplication.h"
#include "sim/CSimMachine.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SimulatedPlant.h"
#include "TestHelpers.h"
#include "TestPrinters.h"

namespace {

// Each test runs tovictl in the desk namespace against a tovisim plant on one private network. A
// temporary folder holds the password file and tovictl's data, settings and temporary files. Where
// the network cannot be created, the test is skipped.
class HistoryInNamespaces : public testing::Test
{
protected:
    void SetUp() override
    {
        QString reason;
        if (!network.Create(reason))
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
        passwordFile = dir.filePath(QStringLiteral("password"));
        WritePrivate(passwordFile, "secret\n");
        // tovictl inherits these: its store and settings are the test's own.
        data = dir.filePath(QStringLiteral("data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        // Where tovictl's temporary files go, to see that none is left.
        temporary = dir.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(temporary));
        // TMPDIR points into the test folder, so the emptiness check after the first backups looks
        // at a folder that only tovictl writes into.
        qputenv("TMPDIR", QFile::encodeName(temporary));
    }

    void TearDown() override
    {
        // These variables are process-wide, so a later test in the same process would otherwise
        // start tovictl with paths into a removed folder.
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("TMPDIR");
    }

    ProcessRun Tovictl(const QStringList& arguments)
    {
        return Execute(network.ip, network.In(network.desk, QStringLiteral(TOVICTL_PATH), arguments), 90000);
    }

    QJsonArray Machines(const ProcessRun& run)
    {
        // Output that is not JSON, or has no machines key, gives an empty array, so the size
        // checks report it instead of indexing into nothing.
        return QJsonDocument::fromJson(run.out.toUtf8()).object()["machines"].toArray();
    }

    // The tests open this file directly to seed, inspect or damage tovictl's store.
    QString StorePath() const { return QDir(data).filePath(QStringLiteral("toviconf/records.sqlite")); }
    // The application tovisim serves for the machine.
    QString Served(const CSimMachine& machine) const
    {
        // Colons of the system ID become dashes in the folder name: an ID a:b is served from
        // store/a-b/zlrt.zlk.
        return dir.filePath(QStringLiteral("store/") + QString(machine.systemId).replace(u':', u'-') +
                            QStringLiteral("/zlrt.zlk"));
    }

    PrivateNetwork network;
    QTemporaryDir dir;
    QString passwordFile;
    QString data;
    QString temporary;
    // Declared after network, so network is constructed before plant, which is given it at
    // construction.
    SimulatedPlant plant{network};
};

} // namespace

TEST_F(HistoryInNamespaces, BackupsAreStoredWithTheirChangeAndComeBackByteForByte)
{
    QString error;
    // Two machines whose applications are written under the store folder, so Served can read and
    // replace what each one serves.
    ASSERT_TRUE(plant.Start(
        {"--count", "2", "--store", dir.filePath(QStringLiteral("store")), "--password-file", passwordFile},
        error))
        << error.toStdString();
    const CSimMachine first = CSimMachine::Generated(0, Ip(u"198.18.1.1"));
    const QStringList both{"--target",   "198.18.1.1",      "--target",
                           "198.18.1.2", "--password-file", passwordFile};

    // The first backups: no file anywhere, each machine's first in the history.
    ProcessRun run = Tovictl(QStringList{"backup", "--store-only", "--format", "json"} + both);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QJsonArray machines = Machines(run);
    ASSERT_EQ(machines.size(), 2) << run.out.toStdString();
    const QJsonObject history = machines[0].toObject()["history"].toObject();
    EXPECT_TRUE(history["stored"].toBool()) << run.out.toStdString();
    EXPECT_EQ(history["change"].toString(), QStringLiteral("first"));
    EXPECT_EQ(history["application"].toString(), first.config);
    EXPECT_EQ(history["version"].toString(), first.appVersion);
    EXPECT_EQ(history["dataset"].toString(), QStringLiteral("Base"));
    EXPECT_EQ(history["systemId"].toString(), first.systemId);
    // With --store-only the backup goes to the history alone, so the machine's JSON carries no
    // file name.
    EXPECT_FALSE(machines[0].toObject().contains(QStringLiteral("file")));
    EXPECT_TRUE(QDir(temporary).isEmpty()) << "the fetched files went with their jobs";
    // The stored digest must equal the digest of the bytes tovisim serves, which shows the history
    // holds the served file unaltered.
    EXPECT_EQ(history["sha256"].toString(), CBackupHistory::Digest(ReadAll(Served(first))));

    // The first machine runs another application now; the second stays as it was.
    CSimMachine changed = first;
    // The regenerated application differs from the one stored as #1, so the next backup of this
    // machine must be reported as changed.
    changed.appVersion = QStringLiteral("7v7r7");
    ASSERT_TRUE(CSimApplication::Generate(changed, Served(first), error)) << error.toStdString();
    run = Tovictl(QStringList{"backup", "--store-only"} + both);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    // The first run stored #1 and #2. This run stores #3 for the first machine, changed, and #4
    // for the second, unchanged because it serves the same bytes as #2.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("198.18.1.1  Backup Complete.  stored #3, changed (")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" 7v7r7 "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("198.18.1.2  Backup Complete.  stored #4, unchanged")))
        << lines[1].toStdString();

    // A backup into a folder goes into the history too.
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // A third backup of the first machine, also written to out. It is unchanged because the
    // application is the same as in #3.
    run = Tovictl({"backup", "--dir", out, "--target", "198.18.1.1", "--password-file", passwordFile,
                   "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString backupFile = Machines(run)[0].toObject()["file"].toString();
    EXPECT_EQ(Machines(run)[0].toObject()["history"].toObject()["change"].toString(),
              QStringLiteral("unchanged"));

    ProcessRun listed = Tovictl({"history", "--machine", first.systemId, "--format", "json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QJsonArray backups = QJsonDocument::fromJson(listed.out.toUtf8()).object()["backups"].toArray();
    QStringList changes;
    for (const QJsonValue& backup : backups)
        changes << backup.toObject()["change"].toString() + u' ' + backup.toObject()["version"].toString();
    // The listing is newest first: this folder backup, then #3, then #1 with the original version.
    EXPECT_EQ(changes, (QStringList{"unchanged 7v7r7", "changed 7v7r7", "first " + first.appVersion}));
    // newest is the ref of the folder backup and oldestSha the digest of #1; both are exported
    // below.
    const qint64 newest = backups[0].toObject()["ref"].toInteger();
    const QString oldestSha = backups[2].toObject()["sha256"].toString();

    listed = Tovictl({"history", "--format", "csv"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QStringList rows = listed.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One header row and five backups, three of the first machine and two of the second. Rows end
    // in CRLF, hence the split.
    ASSERT_EQ(rows.size(), 6) << listed.out.toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("ref,taken_utc,change,"))) << rows[0].toStdString();
    listed = Tovictl({"history", "--machine", "198.18.1.2"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    // The second machine has #2 and #4, one line each, newest first.
    EXPECT_EQ(listed.out.count(u'\n'), 2) << listed.out.toStdString();
    EXPECT_TRUE(listed.out.startsWith(QStringLiteral("#4 "))) << listed.out.toStdString();

    // Back to files, by number and by the start of the digest.
    const QString exported = dir.filePath(QStringLiteral("exported.zlk"));
    run = Tovictl({"history", "export", QString::number(newest), "--out", exported});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ReadAll(exported), ReadAll(backupFile));
    // Twelve leading characters of the digest name #1, and the exported bytes must hash back to
    // its full digest.
    run = Tovictl({"history", "export", oldestSha.left(12), "--out", exported});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(CBackupHistory::Digest(ReadAll(exported)), oldestSha);
    // The list shows refs with a leading #, so that form must be accepted too.
    run = Tovictl({"history", "export", u'#' + QString::number(newest), "--out", exported});
    ASSERT_EQ(run.exitCode, 0) << "the number as the list shows it: " << run.err.toStdString();
    EXPECT_EQ(ReadAll(exported), ReadAll(backupFile));
    // "-" and /dev/stdout are standard output, which then holds the backup alone.
    for (const char* stdoutName : {"-", "/dev/stdout"}) {
        run = Tovictl({"history", "export", QString::number(newest), "--out", stdoutName});
        ASSERT_EQ(run.exitCode, 0) << stdoutName << ": " << run.err.toStdString();
        EXPECT_EQ(run.out, QString::fromUtf8(ReadAll(backupFile))) << stdoutName;
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("-")));
    // A link another user put in a shared sticky folder is not written through.
    const QString shared = dir.filePath(QStringLiteral("shared"));
    const QString victim = dir.filePath(QStringLiteral("victim"));
    WriteAll(victim, "kept");
    ASSERT_TRUE(QDir().mkdir(shared));
    // Mode 01777 makes the folder world-writable with the sticky bit, like a shared temporary
    // folder.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString planted = shared + QStringLiteral("/backup.zlk");
    ASSERT_TRUE(QFile::link(victim, planted));
    // lchown changes the owner of the link itself, not of victim, to uid 65534, so the link looks
    // as if another user planted it.
    ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    run = Tovictl({"history", "export", QString::number(newest), "--out", planted});
    // Exit 1 and a message naming the link's owner, while victim keeps its old contents.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("symbolic link that another user (uid 65534)")))
        << run.err.toStdString();
    EXPECT_EQ(ReadAll(victim), QByteArray("kept"));

    // The journal names the file each backup received, stored only or not.
    CRecordStore store(CRecordsConfig::Sqlite(StorePath()));
    QList<CJournalEntry> entries;
    COperationsJournal::Filter filter;
    filter.operation = QStringLiteral("backup");
    filter.machine = QStringLiteral("198.18.1.1");
    // The journal is read straight from tovictl's SQLite file, filtered to the backups of
    // 198.18.1.1.
    ASSERT_TRUE(store.Open(error) && COperationsJournal(store).Find(filter, entries, error))
        << error.toStdString();
    // The three backups of the first machine: two store-only and one into out.
    ASSERT_EQ(entries.size(), 3);
    for (const CJournalEntry& entry : entries) {
        ASSERT_EQ(entry.files.size(), 1);
        EXPECT_EQ(entry.files[0].direction, QStringLiteral("received"));
        // Received file names start with the system ID, with colons replaced by underscores.
        EXPECT_TRUE(entry.files[0].name.startsWith(QString(first.systemId).replace(u':', u'_')))
            << entry.files[0].name.toStdString();
    }
    // Entries come newest first, so the last one is #1, and its file digest matches oldestSha.
    EXPECT_EQ(entries[2].files[0].sha256, oldestSha);
    store.Close();

    run = Tovictl({"history", "prune", "--keep", "1", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject removed = QJsonDocument::fromJson(run.out.toUtf8()).object()["removed"].toObject();
    // Keeping one per machine removes #1 and #3 of the first machine and #2 of the second: three
    // in all.
    EXPECT_EQ(removed["backups"].toInt(), 3) << run.out.toStdString();
    // Only the first machine's original application loses all its backups; the second machine's
    // content is still used by #4.
    EXPECT_EQ(removed["contents"].toInt(), 1) << "the first machine's old application";
    // Nothing is removed even with an age of 0, because the two backups left are each machine's
    // newest.
    run = Tovictl({"history", "prune", "--older-than", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("removed 0 backups and 0 stored contents (0 bytes)\n"));
    listed = Tovictl({"history"});
    EXPECT_EQ(listed.out.count(u'\n'), 2) << "each machine's newest stays: " << listed.out.toStdString();

    struct Refused
    {
        QStringList arguments;
        int exitCode;
        const char* says;
    };
    // Usage errors end with exit code 2 and a failure found at run time ends with 1. Each case
    // names text that its message must contain.
    const Refused refused[] = {
        {{"history", "prune"}, 2, "--keep N and --older-than DAYS"},
        {{"history", "prune", "--keep", "0"}, 2, "--keep"},
        {{"history", "export", "--out", exported}, 2, "one REF"},
        {{"history", "export", "1"}, 2, "--out FILE"},
        {{"history", "export", "999", "--out", exported}, 1, "no backup 999"},
        {{"history", "--format", "xml"}, 2, "--format"},
        {{"history", "compare"}, 2, "unknown history command"},
        {{"backup", "--store-only", "--dir", out, "--target", "198.18.1.1"}, 2, "give no --dir"},
        {{"kernel-log", "--store-only", "--out", exported, "--target", "198.18.1.1"}, 2, "belongs to backup"},
    };
    for (const Refused& r : refused) {
        run = Tovictl(r.arguments);
        EXPECT_EQ(run.exitCode, r.exitCode) << r.arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(r.says))) << run.err.toStdString();
    }
}

// A store-only backup that the history cannot take is lost: the machine fails, one warning says why.
TEST_F(HistoryInNamespaces, StoreOnlyBackupWithoutAStoreFails)
{
    QString error;
    ASSERT_TRUE(plant.Start({"--count", "2", "--password-file", passwordFile}, error)) << error.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(StorePath()).absolutePath()));
    // Text that is not a database sits at the store path, so tovictl cannot record into the
    // history.
    WriteAll(StorePath(), "not a database at all\n");
    const QStringList both{"--target",   "198.18.1.1",      "--target",
                           "198.18.1.2", "--password-file", passwordFile};

    ProcessRun run = Tovictl(QStringList{"backup", "--store-only", "--format", "json"} + both);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    // Two machines fail, yet the warning must appear only once.
    EXPECT_EQ(run.err.count(QStringLiteral("warning: not recorded")), 1) << run.err.toStdString();
    for (const QJsonValue& machine : Machines(run)) {
        // toBool(true) counts a missing or non-boolean value as true, so only an explicit false
        // passes.
        EXPECT_FALSE(machine.toObject()["ok"].toBool(true)) << run.out.toStdString();
        EXPECT_FALSE(machine.toObject()["history"].toObject()["stored"].toBool(true));
    }
    // With a folder the backups are kept there: the run succeeds, saying they are not in the history.
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    run = Tovictl(QStringList{"backup", "--dir", out} + both);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Both machines are reported as not stored in the history, and both files are in out.
    EXPECT_EQ(run.out.count(QStringLiteral("not stored in the history")), 2) << run.out.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(ReadAll(StorePath()), QByteArray("not a database at all\n"));
}

// A backup stored under a machine's system ID from another address is marked in every listing.
TEST_F(HistoryInNamespaces, IdentityChangesAreMarkedInTheListings)
{
    {
        // The history is seeded directly, and the block ends the store before tovictl opens the
        // same file.
        CRecordStore store(CRecordsConfig::Sqlite(StorePath()));
        QString error;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(StorePath()).absolutePath()));
        ASSERT_TRUE(store.Open(error)) << error.toStdString();
        CBackupHistory history(store);
        // Two backups with one system ID from different addresses, the second one from 198.18.1.9.
        for (const char* address : {"198.18.1.1", "198.18.1.9"}) {
            CBackupRecord record;
            record.systemId = QStringLiteral("S1");
            record.address = QString::fromLatin1(address);
            record.origin = QStringLiteral("backup");
            ASSERT_TRUE(history.StoreBytes(QByteArray("from ") + address, record, error))
                << error.toStdString();
        }
    }
    const QString mark = QStringLiteral("identity changed: was 198.18.1.1");
    ProcessRun run = Tovictl({"history"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    EXPECT_TRUE(lines[0].endsWith(u"  "_qs + mark)) << lines[0].toStdString();
    EXPECT_FALSE(lines[1].contains(u"identity"_qs)) << lines[1].toStdString();
    run = Tovictl({"history", "--format", "csv"});
    lines = run.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    // The CSV header ends with an identity_changed column, which holds the mark in the newest
    // backup's row.
    EXPECT_TRUE(lines[0].endsWith(u",app_guid,identity_changed"_qs)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(u","_qs + mark)) << lines[1].toStdString();
    run = Tovictl({"history", "--format", "json"});
    const QJsonArray backups = QJsonDocument::fromJson(run.out.toUtf8()).object()["backups"].toArray();
    ASSERT_EQ(backups.size(), 2) << run.out.toStdString();
    EXPECT_EQ(backups[0].toObject()["identityChanged"].toObject()["text"].toString(), mark);
    // For the older backup, identityChanged must be the boolean false; toBool(true) would turn a
    // missing key or an object into true.
    EXPECT_FALSE(backups[1].toObject()["identityChanged"].toBool(true));
}
// A failing disk flips a byte of a stored backup: the next backup of the machine replaces the damaged bytes
// and says so, and tovictl history verify finds damage and, with --repair, removes what cannot be restored.
TEST_F(HistoryInNamespaces, DamagedStoredBackupsAreReplacedAndVerified)
{
    QString error;
    ASSERT_TRUE(plant.Start(
        {"--count", "1", "--store", dir.filePath(QStringLiteral("store")), "--password-file", passwordFile},
        error))
        << error.toStdString();
    // There is only one machine, so the store holds a single content, and the chunk with n = 0
    // that flip finds is that content's first chunk.
    const QStringList one{"--target", "198.18.1.1", "--password-file", passwordFile};
    ProcessRun run = Tovictl(QStringList{"backup", "--store-only"} + one);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // flip changes one bit (0x10) of the middle byte of chunk 0 in place and leaves its sha256
    // column as it was, so the content no longer matches its digest.
    const auto flip = [&] {
        CRecordStore store(CRecordsConfig::Sqlite(StorePath()));
        ASSERT_TRUE(store.Open(error)) << error.toStdString();
        QSqlQuery query(store.Database());
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT sha256, bytes FROM backup_chunk WHERE n = 0")) &&
                    query.next());
        const QString sha256 = query.value(0).toString();
        QByteArray bytes = query.value(1).toByteArray();
        query.finish();
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
        query.prepare(QStringLiteral("UPDATE backup_chunk SET bytes = ? WHERE sha256 = ? AND n = 0"));
        query.addBindValue(bytes);
        query.addBindValue(sha256);
        ASSERT_TRUE(query.exec());
    };
    flip();

    run = Tovictl({"history", "verify"});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("damaged  sha256:"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("#1 (198.18.1.1 "))) << run.out.toStdString();

    run = Tovictl(QStringList{"backup", "--store-only", "--format", "json"} + one);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Fetching the same application again rewrites the damaged content, and the JSON reports this
    // as replacedDamaged.
    EXPECT_TRUE(Machines(run)[0].toObject()["history"].toObject()["replacedDamaged"].toBool())
        << run.out.toStdString();
    run = Tovictl({"history", "verify", "--format", "json"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QString exported = dir.filePath(QStringLiteral("first.zlk"));
    // After the replacement, #1 exports again because it shares the restored content.
    run = Tovictl({"history", "export", "1", "--out", exported});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();

    flip();
    run = Tovictl({"backup", "--store-only", "--target", "198.18.1.1", "--password-file", passwordFile});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("damaged and is replaced"))) << run.out.toStdString();

    flip();
    run = Tovictl({"history", "verify", "--repair", "--format", "json"});
    // A third flip with no new backup: --repair exits 1, reports one damaged content used by all
    // three backups, and removes those three.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    const QJsonObject document = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_FALSE(document["ok"].toBool(true));
    ASSERT_EQ(document["damaged"].toArray().size(), 1) << run.out.toStdString();
    EXPECT_EQ(document["damaged"].toArray()[0].toObject()["backups"].toArray().size(), 3);
    EXPECT_EQ(document["removed"].toObject()["backups"].toInt(), 3);
    run = Tovictl({"history", "verify"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    // After the repair, no contents are left to check and the history lists nothing.
    EXPECT_TRUE(run.out.contains(QStringLiteral("checked 0 stored contents"))) << run.out.toStdString();
    EXPECT_TRUE(Tovictl({"history"}).out.isEmpty());
}
