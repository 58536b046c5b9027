// A file written at a path the user gives never goes through a link another user planted in a shared
// sticky folder; "-" and /dev/stdout are standard output.

#include "platform/COutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestHelpers.h"

namespace {

// The test expects this uid to appear in the refusal text as "uid 65534". Giving the folder or
// link to it needs chown, so cases that use it skip unless run as root.
constexpr uid_t kStranger = 65534; // nobody

// One row of the table below. It sets the shared folder's mode and says whether the folder and the
// link are handed to kStranger. refused says whether writing through the link must fail and leave
// the target unchanged.
struct LinkCase
{
    const char* name;
    mode_t folderMode;
    bool strangerOwnsFolder;
    bool strangerOwnsLink;
    bool refused;
};

class OutputFileThroughALink : public testing::TestWithParam<LinkCase>
{
};

// Points standard output at a file while the object lives, and gives what was written to it.
class CapturedStdout
{
public:
    // stdout is flushed first, so text buffered before the redirect still reaches the old target.
    // saved keeps a duplicate of the old descriptor 1. The capture file is duplicated onto
    // descriptor 1 and its own descriptor is closed, leaving descriptor 1 as its only handle.
    explicit CapturedStdout(const QString& path)
    {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~CapturedStdout() { Restore(); }
    // Flushes stdio into the capture file before the saved descriptor goes back; without that,
    // buffered text could end up on the real output. Setting saved to -1 makes a second call, such
    // as the destructor after an explicit Restore, do nothing.
    void Restore()
    {
        if (saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        saved = -1;
    }

private:
    // -1 means nothing to restore.
    int saved = -1;
};

} // namespace

// In the table only StrangersLinkInStickyFolder is refused. There the folder is sticky and
// writable by all, and the link belongs to neither the folder's owner nor the current user. The
// same link is followed when the folder belongs to the link's owner, when the folder is not
// sticky, and when only its owner may write it.
TEST_P(OutputFileThroughALink, FollowsOnlyTheLinksProtectedSymlinksFollows)
{
    const LinkCase& c = GetParam();
    if ((c.strangerOwnsFolder || c.strangerOwnsLink) && ::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(u"target"_qs);
    // The target starts as "kept", so a refused write shows as contents left unchanged.
    WriteAll(target, "kept");
    const QString shared = dir.filePath(u"shared"_qs);
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), c.folderMode), 0);
    if (c.strangerOwnsFolder) {
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), kStranger, kStranger), 0);
    }
    const QString link = shared + u"/report.html"_qs;
    ASSERT_TRUE(QFile::link(target, link));
    if (c.strangerOwnsLink) {
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kStranger, kStranger), 0);
    }

    QString error;
    // The error text is streamed so a failing case shows why WriteAll answered as it did.
    EXPECT_EQ(COutputFile::WriteAll(link, "written", error), !c.refused) << error.toStdString();
    EXPECT_EQ(ReadAll(target), c.refused ? QByteArray("kept") : QByteArray("written"));
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link itself stays";
    // Refusal must give the same verdict as WriteAll, without writing: non-empty exactly when the
    // case is refused.
    EXPECT_EQ(COutputFile::Refusal(link).isEmpty(), !c.refused);
    if (c.refused) {
        EXPECT_TRUE(error.contains(u"symbolic link"_qs)) << error.toStdString();
        EXPECT_TRUE(error.contains(u"another user (uid 65534)"_qs)) << error.toStdString();
        // QDir::Files also lists symlinks, so a count of 1 is the link alone. A refused write must
        // not leave a temporary file beside it.
        EXPECT_EQ(QDir(shared).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1)
            << "no temporary file left";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFileThroughALink,
    testing::Values(LinkCase{"OwnLinkInStickyFolder", 01777, false, false, false},
                    LinkCase{"StrangersLinkInStickyFolder", 01777, false, true, true},
                    LinkCase{"FolderOwnersLinkInStickyFolder", 01777, true, true, false},
                    LinkCase{"StrangersLinkInNonStickyFolder", 0777, false, true, false},
                    LinkCase{"StrangersLinkInStickyFolderOnlyItsOwnerWrites", 01755, false, true, false}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// A committed write replaces the whole file. An object dropped after Open and Write without a
// commit leaves the earlier contents, and the folder still holds one file.
TEST(OutputFile, NewFileIsWrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"new.csv"_qs);
    QString error;
    ASSERT_TRUE(COutputFile::WriteAll(path, "a,b\r\n", error)) << error.toStdString();
    EXPECT_EQ(ReadAll(path), QByteArray("a,b\r\n"));
    {
        COutputFile dropped(path);
        ASSERT_TRUE(dropped.Open(error));
        ASSERT_TRUE(dropped.Write("half", error));
    } // not committed
    EXPECT_EQ(ReadAll(path), QByteArray("a,b\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // The parent folder "missing" does not exist, so the write fails and the error starts with
    // "cannot write ".
    EXPECT_FALSE(COutputFile::WriteAll(dir.filePath(u"missing/x"_qs), "x", error));
    EXPECT_TRUE(error.startsWith(u"cannot write "_qs)) << error.toStdString();
}

TEST(OutputFile, DashAndDevStdoutAreStandardOutput)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each name must reach descriptor 1 instead of creating a file.
    for (const QString& name : {u"-"_qs, u"/dev/stdout"_qs}) {
        const QString captured = dir.filePath(u"captured"_qs);
        QString error;
        bool written = false;
        {
            // The redirect is scoped so Restore runs before the capture file is read.
            CapturedStdout redirect(captured);
            // "before " is still in the stdio buffer. The expected "before page" shows that the
            // buffered text reaches the output ahead of what WriteAll writes.
            std::fputs("before ", stdout);
            written = COutputFile::WriteAll(name, "page", error);
        }
        EXPECT_TRUE(written) << name.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(ReadAll(captured), QByteArray("before page")) << name.toStdString();
        // Checked in the current folder, where a plain open of "-" would have created the file.
        EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(u"-"_qs))) << "no file named -";
    }
}
