// The runner window against tovisim on loopback: a machine that answers every request after 1.5 s is
// proved back on its new release like the others, not reported "not back" while it answered all along.

#include "TestHelpers.h"
#include "discovery/LoopbackUdp.h"
#include "machines/CMachine.h"
#include "session/CFirmwareJob.h"
#include "session/CSocketTovi.h"
#include "session/gui/CDlgSocketTovi.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "TestArchives.h"
#include "TestPrinters.h"

using namespace Qt::StringLiterals;

// Runs a firmware job through CDlgSocketTovi against a tovisim process on loopback, with a
// two-machine fleet in which only the second entry carries a LATENCY of 1500. Both rows must end
// running the new release, and the summary must read 2 of 2. The simulator is started before the
// window, and a guard kills it on every way out of the test. The window is then pumped until its
// button reads OK.
TEST(RunnerSlowMachine, ASlowMachineIsProvedBackOnItsRelease)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    WriteAll(work.filePath(u"password"_s), "s3cret\n");
    QByteArray fleet = "<FLEET>";
    for (int n = 1; n <= 2; ++n)
        fleet += QStringLiteral("<MACHINE><HOSTNAME>press-%1</HOSTNAME><IF1><IP>127.6.1.%1</IP>"
                                "<NETMASK>255.0.0.0</NETMASK></IF1><VERSION>5v2r14-R</VERSION>"
                                "<MAC>00:50:C2:00:06:0%1</MAC>%2</MACHINE>")
                     .arg(n)
                     .arg(n == 2 ? u"<LATENCY>1500</LATENCY>"_s : QString())
                     .toUtf8();
    WriteAll(work.filePath(u"fleet.xml"_s), fleet + "</FLEET>");
    const QString release = work.filePath(u"CPU_5v3r1-R.tar"_s);
    // The archive holds one rootfs image under a CPU_5v3r1-R folder. Both rows are expected to end
    // on 5v3r1-R, where the fleet starts them on 5v2r14-R.
    WriteAll(release, Tar("CPU_5v3r1-R/rootfs.img", QByteArray(3000, 'r')));

    const quint16 sessionPort = LoopbackUdp::FreePort();
    QProcess sim;
    sim.start(QStringLiteral(TOVISIM_PATH),
              {u"--fleet"_s, work.filePath(u"fleet.xml"_s), u"--session-port"_s, QString::number(sessionPort),
               u"--query-port"_s, QString::number(LoopbackUdp::FreePort()), u"--reply-port"_s,
               QString::number(LoopbackUdp::FreePort()), u"--password-file"_s, work.filePath(u"password"_s),
               u"--restart-seconds"_s, u"1"_s, u"--quiet"_s, u"--quit-after"_s, u"120"_s});
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();
    // The guard is declared after work, so it is destroyed first. Even when a later ASSERT returns
    // early, the simulator is killed and reaped before the temporary folder goes.
    struct Stop
    {
        QProcess& process;
        ~Stop()
        {
            process.kill();
            process.waitForFinished();
        }
    } stop{sim};

    CMachine fast(Ip(u"127.6.1.1"), true);
    CMachine slow(Ip(u"127.6.1.2"), true);
    CDlgSocketTovi::Options options;
    options.port = sessionPort;
    options.timeouts = {5000, 3000, 50};
    options.proveRestarts = true;
    options.proof.waitMs = 20000; // the program's question times, a shorter wait
    const QString path = release;
    CDlgSocketTovi window(
        CMachineList{&fast, &slow}, u"s3cret"_s,
        [path](CSocketTovi& session) {
            session.SetOperation(SessionOperation::Firmware);
            session.SetSourcePath(path);
            session.SetJob(std::make_unique<CFirmwareJob>(path));
        },
        options);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QElapsedTimer clock;
    clock.start();
    // The loop polls for up to 60 s, letting queued events run for at most 50 ms per pass, so a
    // run that never reaches OK fails at the assertion below instead of hanging.
    while (window.Button()->text() != u"OK"_s && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(window.Button()->text(), u"OK"_s);
    EXPECT_EQ(window.Rows().Status(0), u"Ok. Running 5v3r1-R."_s);
    EXPECT_EQ(window.Rows().Status(1), u"Ok. Running 5v3r1-R."_s) << "the slow machine answered all along";
    EXPECT_FALSE(window.Rows().Failed(1));
    EXPECT_EQ(window.Summary()->text(), u"2 of 2 done"_s);
    EXPECT_TRUE(window.Success());
}
