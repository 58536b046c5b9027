// tovictl stopped by SIGTERM or SIGINT in the middle of a download ends by the signal and leaves nothing
// behind: no fetched application, no empty toviconf-* folder in TMPDIR, no partial file in the folder the
// backups go to.

#include "../discovery/LoopbackUdp.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

#include "TestHelpers.h"

namespace {

// One run of the test: name becomes the test's name through the lambda at the end of the
// instantiation, signal is sent to tovictl once its download has begun, and arguments is the
// command line, where the text OUT stands for the folder the backups go to.
struct InterruptCase
{
    const char* name;
    int signal;
    QStringList arguments; // the sessions' options follow
};

class InterruptedDownload : public testing::TestWithParam<InterruptCase>
{
protected:
    // Everything below the folder, links and hidden files included.
    static QStringList Left(const QString& folder)
    {
        QStringList left;
        // QDir::System brings in entries such as broken links, and NoDotAndDotDot keeps . and ..
        // out, so an empty folder gives an empty list while an empty folder inside it still shows
        // as one entry.
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next();
        return left;
    }
};

} // namespace

TEST_P(InterruptedDownload, LeavesNothingBehindAndEndsByTheSignal)
{
    const InterruptCase& c = GetParam();
    // Everything below dir is removed when it goes out of scope, whatever the result.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tmp = dir.filePath(u"tmp"_qs);
    const QString out = dir.filePath(u"out"_qs);
    // Both folders exist and are empty before tovictl starts, so anything Left finds later was
    // made by it.
    ASSERT_TRUE(QDir().mkpath(tmp) && QDir().mkpath(out));
    const QString password = dir.filePath(u"password"_qs);
    WritePrivate(password, "secret\n");

    // Two machines that send their application 64 bytes at a time, 0.2 s apart.
    const QString session = QString::number(LoopbackUdp::FreePort());
    // tovisim gets the session port tovictl is given and free query and reply ports of its own;
    // the trickle fault paces the download at 320 bytes a second, slow enough for the signal to
    // land in the middle.
    QProcess sim;
    sim.start(QStringLiteral(TOVISIM_PATH), {u"--count"_qs,
                                             u"2"_qs,
                                             u"--first-address"_qs,
                                             u"127.6.1.1"_qs,
                                             u"--session-port"_qs,
                                             session,
                                             u"--query-port"_qs,
                                             QString::number(LoopbackUdp::FreePort()),
                                             u"--reply-port"_qs,
                                             QString::number(LoopbackUdp::FreePort()),
                                             u"--password-file"_qs,
                                             password,
                                             u"--store"_qs,
                                             dir.filePath(u"sim"_qs),
                                             u"--session-fault"_qs,
                                             u"trickle"_qs,
                                             u"--trickle-bytes"_qs,
                                             u"64"_qs,
                                             u"--trickle-ms"_qs,
                                             u"200"_qs,
                                             u"--quiet"_qs,
                                             u"--quit-after"_qs,
                                             u"60"_qs});
    // The first output of tovisim is taken as its sign that it is ready; after 10 s the test stops
    // and shows its standard error.
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With TMPDIR on tmp, any toviconf-* folder lands where Left looks, and the XDG folders keep
    // tovictl's configuration and data inside dir.
    environment.insert(u"TMPDIR"_qs, tmp);
    environment.insert(u"XDG_CONFIG_HOME"_qs, dir.filePath(u"config"_qs));
    environment.insert(u"XDG_DATA_HOME"_qs, dir.filePath(u"data"_qs));
    QStringList arguments = c.arguments;
    // replaceInStrings replaces the text inside every argument, so in the folder case --dir OUT
    // becomes --dir followed by the out path; the other cases hold no OUT and stay as written.
    arguments.replaceInStrings(u"OUT"_qs, out);
    QProcess tovictl;
    tovictl.setProcessEnvironment(environment);
    tovictl.start(QStringLiteral(TOVICTL_PATH),
                  arguments + QStringList{u"--session-port"_qs, session, u"--password-file"_qs, password});
    ASSERT_TRUE(tovictl.waitForStarted());

    // A piece of the application has arrived (a download's file is often unnamed until it is whole).
    QByteArray progress;
    const QDeadlineTimer deadline(20000);
    // Standard error is gathered 50 ms at a time until it holds "Got ", the 20 s deadline passes
    // or tovictl ends by itself; the text is kept whole because the marker can be split across
    // reads.
    while (!progress.contains("Got ") && !deadline.hasExpired() && tovictl.state() == QProcess::Running) {
        tovictl.waitForReadyRead(50);
        progress += tovictl.readAllStandardError();
    }
    ASSERT_TRUE(progress.contains("Got ")) << "no download began: " << progress.toStdString();
    // A download already Complete would leave the signal nothing to interrupt.
    ASSERT_FALSE(progress.contains("Complete")) << "the download was over before the signal";
    // ::kill on the process ID sends exactly the case's signal, SIGINT included; 0 means the call
    // succeeded.
    ASSERT_EQ(::kill(pid_t(tovictl.processId()), c.signal), 0);
    ASSERT_TRUE(tovictl.waitForFinished(10000));

    // QProcess reports CrashExit when a signal ends the process; a tovictl that caught the signal
    // and then exited with a status would show NormalExit and fail here.
    EXPECT_EQ(tovictl.exitStatus(), QProcess::CrashExit) << "ended by the signal";
    EXPECT_EQ(Left(tmp), QStringList()) << tovictl.readAllStandardError().toStdString();
    EXPECT_EQ(Left(out), QStringList());
    // tovisim would otherwise run up to its --quit-after 60 s; waitForFinished reaps it.
    sim.kill();
    sim.waitForFinished();
}

// The four cases cover both signals, one and two jobs, a backup kept only in the store, one
// written to a folder and a diff that fetches from two machines.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptedDownload,
    testing::Values(InterruptCase{"StoreOnlyBackupTerminated",
                                  SIGTERM,
                                  {u"backup"_qs, u"--store-only"_qs, u"--target"_qs, u"127.6.1.1"_qs}},
                    InterruptCase{"StoreOnlyBackupOfTwoInterrupted",
                                  SIGINT,
                                  {u"backup"_qs, u"--store-only"_qs, u"--jobs"_qs, u"2"_qs, u"--target"_qs,
                                   u"127.6.1.1"_qs, u"--target"_qs, u"127.6.1.2"_qs}},
                    InterruptCase{"BackupToAFolderInterrupted",
                                  SIGINT,
                                  {u"backup"_qs, u"--dir"_qs, u"OUT"_qs, u"--target"_qs, u"127.6.1.1"_qs}},
                    InterruptCase{"DiffFetchTerminated",
                                  SIGTERM,
                                  {u"diff"_qs, u"machine:127.6.1.1"_qs, u"machine:127.6.1.2"_qs}}),
    [](const testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });
