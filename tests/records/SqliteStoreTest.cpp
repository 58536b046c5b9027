// What only the SQLite store has: a private file, WAL, and files that are not its own left alone.

#include "records/CRecordStore.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestHelpers.h"

TEST(SqliteStore, NewFileIsPrivateInWalModeInMissingFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("share/toviconf/records.sqlite"));
    CRecordStore store(CRecordsConfig::Sqlite(path));
    QString error;
    ASSERT_TRUE(store.Open(error)) << error.toStdString();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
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

    struct Case
    {
        QString path;
        const char* says;
    };
    for (const Case& c : {Case{foreignPath, "another program"}, Case{damagedPath, "damaged"},
                          Case{textPath, "not an SQLite file"}}) {
        const QByteArray before = ReadAll(c.path);
        CRecordStore store(CRecordsConfig::Sqlite(c.path));
        QString error;
        EXPECT_FALSE(store.Open(error)) << c.says;
        EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
        EXPECT_EQ(ReadAll(c.path), before) << c.says;
        EXPECT_FALSE(QFile::exists(c.path + QStringLiteral("-wal"))) << c.says;
    }
}
