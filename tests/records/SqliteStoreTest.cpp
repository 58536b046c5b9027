// What only the SQLite store has: a private file, WAL, files that are not its own left alone, and a store
// its user may not write read without a byte written.
//
// The tests run as root, whom file modes do not stop. The store takes a file or folder without a single
// write bit as read-only for root too, so the cases here show what it does with such a store; that the
// system itself keeps an unprivileged user from writing is shown by tovictl run as nobody
// (ReadOnlyStoreNamespaceTest).

#include "records/COperationsJournal.h"
#include "records/CRecordStore.h"
#include "records/CSchemaMigrations.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestHelpers.h"

namespace {

mode_t ModeOf(const QString& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

void SetMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

CJournalEntry Entry(const char* systemId)
{
    CJournalEntry entry;
    entry.started = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    entry.operatorName = QStringLiteral("ops");
    entry.workstation = QStringLiteral("desk-1");
    entry.program = QStringLiteral("tovictl");
    entry.version = QStringLiteral("0.1.0");
    entry.operation = QStringLiteral("poll");
    entry.systemId = QString::fromLatin1(systemId);
    entry.address = QStringLiteral("198.18.1.1");
    return entry;
}

QStringList SystemIds(CRecordStore& store)
{
    QList<CJournalEntry> entries;
    QString error;
    EXPECT_TRUE(COperationsJournal(store).Find({}, entries, error)) << error.toStdString();
    QStringList ids;
    for (const CJournalEntry& entry : entries)
        ids << entry.systemId;
    return ids;
}

} // namespace

TEST(SqliteStore, NewFileIsPrivateInWalModeInMissingFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("share/toviconf/records.sqlite"));
    CRecordStore store(CRecordsConfig::Sqlite(path));
    QString error;
    const mode_t umask = ::umask(0); // folders and file are private whatever the umask lets through
    const bool opened = store.Open(error);
    ::umask(umask);
    ASSERT_TRUE(opened) << error.toStdString();
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(dir.filePath(QStringLiteral("share"))), 0700u);
    EXPECT_EQ(ModeOf(dir.filePath(QStringLiteral("share/toviconf"))), 0700u);
    QSqlQuery query(store.Database());
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("wal"));
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA page_size")) && query.next());
    EXPECT_EQ(query.value(0).toInt(), 16384);
}

// Each file is refused with a message naming it, and not one byte of it changes.
TEST(SqliteStore, FileNotOursIsRefusedAndLeftAsItIs)
{
    QTemporaryDir dir;
    const QString foreignPath = dir.filePath(QStringLiteral("foreign.sqlite"));
    {
        CRecordStore made(CRecordsConfig::Sqlite(foreignPath));
        QString error;
        ASSERT_TRUE(made.Open(error));
        QSqlQuery query(made.Database());
        ASSERT_TRUE(query.exec(QStringLiteral("DROP TABLE toviconf_schema")));
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    }
    const QString damagedPath = dir.filePath(QStringLiteral("damaged.sqlite"));
    {
        CRecordStore made(CRecordsConfig::Sqlite(damagedPath));
        QString error;
        ASSERT_TRUE(made.Open(error));
        QSqlQuery query(made.Database());
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
    }
    QByteArray damaged = ReadAll(damagedPath);
    ASSERT_GT(damaged.size(), 4096);
    damaged.replace(100, 4000, QByteArray(4000, '\xff')); // the schema's page after the file header
    WriteAll(damagedPath, damaged);
    const QString textPath = dir.filePath(QStringLiteral("text.sqlite"));
    WriteAll(textPath, "machines,address\nTOVI-1,198.18.1.1\n");
    // A newer program's store in rollback-journal mode: switching it to WAL would change its header.
    const QString newerPath = dir.filePath(QStringLiteral("newer.sqlite"));
    {
        CRecordStore made(CRecordsConfig::Sqlite(newerPath));
        QString error;
        ASSERT_TRUE(made.Open(error));
        QSqlQuery query(made.Database());
        query.prepare(QStringLiteral("INSERT INTO toviconf_schema (version) VALUES (?)"));
        query.addBindValue(CSchemaMigrations::Latest() + 1);
        ASSERT_TRUE(query.exec());
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
    }

    struct Case
    {
        QString path;
        const char* says;
    };
    for (const Case& c : {Case{foreignPath, "another program"}, Case{damagedPath, "damaged"},
                          Case{textPath, "not an SQLite file"}, Case{newerPath, "newer"}}) {
        const QByteArray before = ReadAll(c.path);
        for (const CRecordStore::Access access : {CRecordStore::Access::Write, CRecordStore::Access::Read}) {
            CRecordStore store(CRecordsConfig::Sqlite(c.path));
            QString error;
            EXPECT_FALSE(store.Open(error, access)) << c.says;
            EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
            EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
            EXPECT_EQ(ReadAll(c.path), before) << c.says;
            EXPECT_FALSE(QFile::exists(c.path + QStringLiteral("-wal"))) << c.says;
            EXPECT_FALSE(QFile::exists(c.path + QStringLiteral("-shm"))) << c.says;
        }
    }
}

// A store its user may not write (the file, or the folder that would hold its -wal and -shm files): read
// as it stands, and not a file made or changed; a writer is refused before SQLite touches it. Once the
// owner makes it writable again, nothing left behind keeps a writer out.
TEST(SqliteStore, ReadOnlyStoreIsReadAndNeverWritten)
{
    struct Case
    {
        const char* name;
        mode_t file;
        mode_t folder;
        bool writerOpen; // a writer of the owner's has the store open, its last record still in the log
    };
    for (const Case c : {Case{"file 0400", 0400, 0700, false}, Case{"folder 0500", 0600, 0500, false},
                         Case{"file 0444, folder 0555", 0444, 0555, false},
                         Case{"file 0400 while written", 0400, 0700, true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("toviconf"));
        const CRecordsConfig config =
            CRecordsConfig::Sqlite(QDir(folder).filePath(QStringLiteral("records.sqlite")));
        const QString& path = config.sqlitePath;
        QString error;
        auto writer = std::make_unique<CRecordStore>(config);
        ASSERT_TRUE(writer->Open(error)) << error.toStdString();
        CJournalEntry entry = Entry("S1");
        ASSERT_TRUE(COperationsJournal(*writer).Start(entry, error)) << error.toStdString();
        if (c.writerOpen) {
            // Not copied into the database: only the log holds it.
            QSqlQuery(writer->Database()).exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
            entry = Entry("S2");
            ASSERT_TRUE(COperationsJournal(*writer).Start(entry, error)) << error.toStdString();
        } else {
            writer.reset();
        }
        ASSERT_EQ(QFile::exists(path + QStringLiteral("-wal")), c.writerOpen);
        SetMode(path, c.file);
        SetMode(folder, c.folder);
        const QByteArray before = ReadAll(path);

        for (int reading = 0; reading < 2; ++reading) {
            CRecordStore reader(config);
            ASSERT_TRUE(reader.Open(error, CRecordStore::Access::Read)) << error.toStdString();
            EXPECT_EQ(SystemIds(reader), c.writerOpen ? (QStringList{"S2", "S1"}) : QStringList{"S1"});
            EXPECT_FALSE(QSqlQuery(reader.Database()).exec(QStringLiteral("DELETE FROM journal")));
        }
        CRecordStore refused(config);
        EXPECT_FALSE(refused.Open(error));
        EXPECT_TRUE(error.contains(QStringLiteral("read-only"))) << error.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_EQ(ReadAll(path), before);
        EXPECT_EQ(QFile::exists(path + QStringLiteral("-wal")), c.writerOpen);
        EXPECT_EQ(QFile::exists(path + QStringLiteral("-shm")), c.writerOpen);
        EXPECT_EQ(ModeOf(path), c.file);

        writer.reset();
        SetMode(folder, 0700);
        SetMode(path, 0600);
        CRecordStore again(config);
        ASSERT_TRUE(again.Open(error)) << error.toStdString();
        entry = Entry("S3");
        EXPECT_TRUE(COperationsJournal(again).Start(entry, error)) << error.toStdString();
        for (const char* suffix : {"-wal", "-shm"})
            EXPECT_EQ(ModeOf(path + QLatin1String(suffix)), 0600u) << suffix;
    }
}

// Reading a store that was never made makes nothing: it reads as empty.
TEST(SqliteStore, MissingStoreReadsEmptyAndIsNotMade)
{
    QTemporaryDir dir;
    const CRecordsConfig config =
        CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("share/records.sqlite")));
    CRecordStore reader(config);
    QString error;
    ASSERT_TRUE(reader.Open(error, CRecordStore::Access::Read)) << error.toStdString();
    EXPECT_EQ(SystemIds(reader), QStringList());
    EXPECT_EQ(reader.Location(), config.sqlitePath);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("share"))));
}

// A -wal or -shm file that an earlier program left read-only (it opened the store while the file was) gets
// the database's mode back, instead of keeping every writer out.
TEST(SqliteStore, SideFilesLeftReadOnlyGetTheDatabaseModeBack)
{
    QTemporaryDir dir;
    const CRecordsConfig config = CRecordsConfig::Sqlite(dir.filePath(QStringLiteral("records.sqlite")));
    QString error;
    {
        CRecordStore made(config);
        ASSERT_TRUE(made.Open(error)) << error.toStdString();
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        WriteAll(config.sqlitePath + QLatin1String(suffix), QByteArray());
        SetMode(config.sqlitePath + QLatin1String(suffix), 0400);
    }
    CRecordStore store(config);
    ASSERT_TRUE(store.Open(error)) << error.toStdString();
    CJournalEntry entry = Entry("S1");
    EXPECT_TRUE(COperationsJournal(store).Start(entry, error)) << error.toStdString();
    for (const char* suffix : {"-wal", "-shm"})
        EXPECT_EQ(ModeOf(config.sqlitePath + QLatin1String(suffix)), 0600u) << suffix;
}
