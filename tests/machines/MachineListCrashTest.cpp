/*
 * Spawns the MACHINE_LIST_WRITER program, which saves a growing machine list again and again, and
 * kills it with SIGKILL after a short random delay. After each kill the file must load through
 * CMachineListFile::Load, give the same bytes back through Document, and hold records whose host
 * name is m followed by the key. Its record count must never drop. The rounds stop after 30 or
 * after a minute.
 */
#include "TestHelpers.h"
#include "base/CGXml.h"
#include "machines/CMachine.h"
#include "machines/CMachineListFile.h"
#include "machines/CMachineMap.h"

#include "TestPrinters.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// Returns -1 when posix_spawn fails. argv needs non-const pointers, which stay valid because both
// byte arrays outlive the call.
pid_t StartWriter(const QString& path)
{
    const QByteArray program = MACHINE_LIST_WRITER;
    const QByteArray argument = QFile::encodeName(path);
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(argument.constData()), nullptr};
    pid_t pid = -1;
    return posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// A child that saves a growing list again and again is killed at random moments; every time, the file
// left behind is complete: it loads, and written again from what it loaded it is the same bytes.
TEST(MachineListCrash, KilledWhileSavingLeavesACompleteFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("machines.xml"));
    QElapsedTimer clock;
    clock.start();
    qsizetype previous = 0;
    int kills = 0;
    for (int round = 0; round < 30 && clock.elapsed() < 60000; ++round) {
        const pid_t pid = StartWriter(path);
        ASSERT_GT(pid, 0);
        // Only the first round waits, up to ten seconds, for the file to exist, since every check
        // after the kill needs it.
        if (round == 0) {
            for (int waited = 0; !QFile::exists(path) && waited < 10000; waited += 5)
                QThread::msleep(5);
        }
        // The delay is drawn from 2 to 59 ms.
        QThread::msleep(QRandomGenerator::global()->bounded(2, 60));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // WIFSIGNALED proves the kill ended the child, not an exit of its own.
        ASSERT_TRUE(WIFSIGNALED(status))
            << "the writer stopped by itself with code " << WEXITSTATUS(status) << " in round " << round;
        ++kills;

        ASSERT_TRUE(QFile::exists(path)) << "round " << round;
        CMachineMap map;
        QString error;
        ASSERT_EQ(CMachineListFile::Load(path, map, &error), XmlOk)
            << "round " << round << ": " << error.toStdString();
        EXPECT_EQ(CMachineListFile::Document(map), ReadAll(path)) << "round " << round;
        for (const CMachineMap::Item& item : map)
            ASSERT_EQ(item.record->hostName, QStringLiteral("m") + item.key.ToText());
        EXPECT_GE(map.Count(), previous) << "round " << round; // a save is never lost
        previous = map.Count();
    }
    EXPECT_GT(kills, 1);
    EXPECT_GT(previous, 0);
}

} // namespace
