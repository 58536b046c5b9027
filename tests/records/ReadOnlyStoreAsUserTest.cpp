// tovictl run as an unprivileged user (nobody, through runuser) on a store that user may read but not write:
// the system's own permission checks, which root, who runs the tests, would pass. journal and history (list
// and export) read it without writing a byte or making a file beside it; a writer is refused; and once the
// owner may write it again, nothing left behind keeps a writer out.

#include "records/CBackupHistory.h"
#include "records/COperationsJournal.h"
#include "records/CRecordStore.h"
#include "sim/CSimApplication.h"
#include "sim/CSimMachine.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestHelpers.h"

namespace {

class ReadOnlyStoreAsUser : public testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run tovictl as another user";
        nobody = ::getpwnam("nobody");
        runuser =
            QStandardPaths::findExecutable(QStringLiteral("runuser"), {"/usr/sbin", "/sbin", "/usr/bin"});
        if (!nobody || runuser.isEmpty())
            GTEST_SKIP() << "no user nobody, or no runuser (util-linux)";
        // A checkout in a folder only root may enter (under /root) holds a tovictl nobody cannot run.
        if (QProcess::execute(
                runuser, {"-u", "nobody", "--", "/usr/bin/test", "-x", QStringLiteral(TOVICTL_PATH)}) != 0)
            GTEST_SKIP() << "nobody may not run " << TOVICTL_PATH
                         << " (the checkout's folders are closed to it)";
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        folder = dir.filePath(QStringLiteral("data/toviconf"));
        path = QDir(folder).filePath(QStringLiteral("records.sqlite"));
        out = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        GiveToNobody(out);
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("config"))));

        CRecordStore store(CRecordsConfig::Sqlite(path));
        QString error;
        ASSERT_TRUE(store.Open(error)) << error.toStdString();
        CJournalEntry entry;
        entry.started = QDateTime::currentDateTimeUtc();
        entry.operatorName = entry.workstation = entry.program = entry.version = QStringLiteral("t");
        entry.operation = QStringLiteral("backup");
        entry.systemId = QStringLiteral("S1");
        entry.address = QStringLiteral("198.18.1.1");
        ASSERT_TRUE(COperationsJournal(store).Start(entry, error)) << error.toStdString();
        const QString app = dir.filePath(QStringLiteral("app.zlk"));
        ASSERT_TRUE(CSimApplication::Generate(CSimMachine::Generated(1, Ip(u"198.18.1.1")), app, error))
            << error.toStdString();
        stored = ReadAll(app);
        CBackupRecord record;
        record.systemId = QStringLiteral("S1");
        record.address = QStringLiteral("198.18.1.1");
        record.origin = QStringLiteral("backup");
        ASSERT_TRUE(CBackupHistory(store).StoreFile(app, record, error)) << error.toStdString();
    }

    void GiveToNobody(const QString& file)
    {
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), nobody->pw_uid, nobody->pw_gid), 0)
            << file.toStdString();
    }

    static void SetMode(const QString& file, mode_t mode)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0) << file.toStdString();
    }

    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    Run AsNobody(const QStringList& arguments)
    {
        QProcess process;
        process.start(runuser, QStringList{"-u", "nobody", "--", "/usr/bin/env", "-i", "HOME=" + dir.path(),
                                           "XDG_DATA_HOME=" + dir.filePath("data"),
                                           "XDG_CONFIG_HOME=" + dir.filePath("config"), "TMPDIR=" + out,
                                           QStringLiteral(TOVICTL_PATH)} +
                                   arguments);
        Run run;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitCode();
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

    // journal, history and history export read the store as it is, and leave it so.
    void ExpectReadAndUntouched()
    {
        const QByteArray before = ReadAll(path);
        Run run = AsNobody({"journal", "--format", "json"});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(run.out).object()["records"].toArray().size(), 1)
            << run.out.toStdString();
        run = AsNobody({"history", "--format", "json"});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(run.out).object()["backups"].toArray().size(), 1)
            << run.out.toStdString();
        const QString exported = QDir(out).filePath(QStringLiteral("exported-%1.zlk").arg(++exports));
        run = AsNobody({"history", "export", "1", "--out", exported});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(ReadAll(exported), stored);
        EXPECT_EQ(ReadAll(path), before);
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-shm")));
    }

    QTemporaryDir dir{QStringLiteral("/tmp/toviconf-ro-XXXXXX")};
    const passwd* nobody = nullptr;
    QString runuser;
    QString folder;
    QString path;
    QString out;
    QByteArray stored;
    int exports = 0;
};

} // namespace

// The store is nobody's own, made read-only (0400) by its owner in its own folder.
TEST_F(ReadOnlyStoreAsUser, OwnStoreMadeReadOnlyIsReadAndLaterWritten)
{
    for (const QString& file : {dir.filePath(QStringLiteral("data")), folder, path})
        GiveToNobody(file);
    SetMode(path, 0400);
    ExpectReadAndUntouched();
    Run run = AsNobody({"history", "prune", "--keep", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("read-only")) << run.err.toStdString();

    SetMode(path, 0600); // as root: the mode of nobody's file
    run = AsNobody({"history", "prune", "--keep", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

// The store is root's, in root's folder: nobody may read both and write neither.
TEST_F(ReadOnlyStoreAsUser, AnotherUsersStoreIsRead)
{
    SetMode(dir.filePath(QStringLiteral("data")), 0755);
    SetMode(folder, 0755);
    SetMode(path, 0644);
    ExpectReadAndUntouched();
    const Run run = AsNobody({"history", "prune", "--keep", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("read-only")) << run.err.toStdString();
}
