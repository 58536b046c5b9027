// Folders only their user may enter, and password files only their user may read.

#include "platform/CPrivateFile.h"
#include "platform/CPrivateFolder.h"
#include "platform/CSecretFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Returns the permission bits of path, including setuid, setgid and sticky, because of the 07777
// mask. A failed stat is recorded as a test failure and yields 0 from the zeroed struct.
mode_t ModeOf(const QString& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Runs with the umask that lets everyone in, as a careless login or service file may set it.
class OpenUmask
{
public:
    // umask returns the previous mask, which the destructor puts back. Inside the scope nothing is
    // masked, so any privacy of new files must come from the code under test.
    OpenUmask() : saved(::umask(0)) {}
    ~OpenUmask() { ::umask(saved); }

private:
    mode_t saved;
};

} // namespace

// "shared" exists beforehand with 0755 and must keep that mode. The two levels Make creates must
// come out 0700 even under umask 0. Calling Make again on a folder that exists succeeds.
TEST(PrivateFolder, MissingFoldersAreMadePrivateWhateverTheUmask)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("shared"))));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("shared"))).constData(), 0755), 0);
    const OpenUmask open;
    QString error;
    ASSERT_TRUE(CPrivateFolder::Make(dir.filePath(QStringLiteral("shared/toviconf/records")), error))
        << error.toStdString();
    EXPECT_EQ(ModeOf(dir.filePath(QStringLiteral("shared"))), 0755u)
        << "a folder that was there keeps its mode";
    EXPECT_EQ(ModeOf(dir.filePath(QStringLiteral("shared/toviconf"))), 0700u);
    EXPECT_EQ(ModeOf(dir.filePath(QStringLiteral("shared/toviconf/records"))), 0700u);
    EXPECT_TRUE(CPrivateFolder::Make(dir.filePath(QStringLiteral("shared/toviconf")), error))
        << "made already";

    QFile file(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // "plain" is a regular file, so "below" cannot be made under it, and the error must name the
    // blocking path.
    EXPECT_FALSE(CPrivateFolder::Make(dir.filePath(QStringLiteral("plain/below")), error));
    EXPECT_TRUE(error.contains(dir.filePath(QStringLiteral("plain")))) << error.toStdString();
}

// From the table: 0600, 0400 and 0620 are read, while 0640, 0604 and 0644 are refused. A read bit
// for group or others refuses the file; group write alone does not.
TEST(SecretFile, OnlyAFileOfItsUserAloneIsRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("password"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A CRLF ending checks that the returned first line drops the "\r" as well as the "\n".
        file.write("s3cret\r\nsecond line\n");
    }
    struct Case
    {
        mode_t mode;
        bool read;
    };
    for (const Case c : {Case{0600, true}, Case{0400, true}, Case{0640, false}, Case{0604, false},
                         Case{0620, true}, Case{0644, false}}) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        QByteArray line;
        QString error;
        EXPECT_EQ(CSecretFile::ReadFirstLine(path, QStringLiteral("key file"), line, error), c.read)
            << std::oct << c.mode;
        if (c.read) {
            EXPECT_EQ(line, QByteArray("s3cret"));
        } else {
            // The path appears twice, once as the file and once in the chmod hint. The line is
            // left empty on refusal.
            EXPECT_EQ(error, QStringLiteral("the key file %1 may be read by other users; make it private "
                                            "(chmod 600 %1)")
                                 .arg(path));
            EXPECT_TRUE(line.isEmpty());
        }
    }
    QByteArray line;
    QString error;
    // A missing file fails with an error built from the label passed in.
    EXPECT_FALSE(CSecretFile::ReadFirstLine(dir.filePath(QStringLiteral("none")), QStringLiteral("key file"),
                                            line, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot read the key file"))) << error.toStdString();
}

// A new backup or export is private whatever the umask; a file that was there keeps the mode its user gave.
TEST(PrivateFile, NewFileIsPrivateAndAnExistingOneKeepsItsMode)
{
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept.csv"));
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The mode is set before OpenUmask takes effect, so it is a mode the user chose.
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0644), 0);
    const OpenUmask open;
    // Both paths go through QSaveFile with CPrivateFile::Open. The new file must end 0600 under
    // umask 0, and the existing one must keep 0644 after commit replaces its contents.
    for (const QString& path : {dir.filePath(QStringLiteral("new.zlk")), kept}) {
        QSaveFile file(path);
        ASSERT_TRUE(CPrivateFile::Open(file, QIODevice::WriteOnly));
        file.write("backup");
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(ModeOf(dir.filePath(QStringLiteral("new.zlk"))), 0600u);
    EXPECT_EQ(ModeOf(kept), 0644u);
}
