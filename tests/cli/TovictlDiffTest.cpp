// tovictl diff: two files (the same, different, one that does not open, a history reference), and the
// running applications of two tovisim machines on loopback fetched over sessions.

#include "../discovery/LoopbackUdp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestHelpers.h"
#include "apps/AppFileWriter.h"

namespace {

// Outcome of one tovictl run. The code stays -1 when the process does not finish within the wait
// or does not exit normally, so a hang or a crash never passes for exit status 0, 1 or 2.
struct Result
{
    int code = -1;
    QString out;
    QString err;
};

// Every other file in the fixture is made from this setup by text replacement, so the substrings
// SetUp replaces must stay in it. It holds one SYSTEM value (the FTP user) and a dataset Day with
// entries 1 and 2.
const QByteArray kSetupA =
    "<SETUPS><SYSTEM><FTP><USER>plant</USER></FTP></SYSTEM><SETUP><NAME>Day</NAME><INPUTS>"
    "<ENTRY ID=\"1\" VALUE=\"10\"/><ENTRY ID=\"2\" VALUE=\"3\"/></INPUTS></SETUP></SETUPS>";
// Names pin 1 Speed and pin 2 Force under Main.Press. The expected report line "2
// Main.Press.Force" joins these names to the entry's ID.
const QByteArray kApp =
    "<KVBv1><VERSION>4.0</VERSION><CONTAINER><NAME>Main</NAME><CODEBLOCK><NAME>Press</NAME>"
    "<INPUTS><VARIABLE><NAME>Speed</NAME><ID>1</ID></VARIABLE><VARIABLE><NAME>Force</NAME>"
    "<ID>2</ID></VARIABLE></INPUTS></CODEBLOCK></CONTAINER></KVBv1>";

class TovictlDiff : public ::testing::Test
{
protected:
    // Config and data homes point into the temporary dir, so no run reads or writes the user's
    // settings or backup history. History references start out empty here because the data dir is
    // new.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        environment.insert(u"XDG_CONFIG_HOME"_qs, dir.filePath(u"config"_qs));
        environment.insert(u"XDG_DATA_HOME"_qs, dir.filePath(u"data"_qs)); // a records store of its own
        WritePrivate(Path("password"), "secret\n");
        WriteApp("a.zlk", kSetupA);
        // Only the spelling of the number changes. The comparison must treat 10 and 10.0 as equal,
        // so a against a2 exits 0.
        WriteApp("a2.zlk", QByteArray(kSetupA).replace("VALUE=\"10\"", "VALUE=\"10.0\""));
        // Two differences: entry 2 goes from 3 to 4, and the one "plant" in the setup (the FTP
        // user) becomes "line". That pair is why the JSON run below finds two differences.
        WriteApp("b.zlk", QByteArray(kSetupA).replace("VALUE=\"3\"", "VALUE=\"4\"").replace("plant", "line"));
        WriteAll(Path("junk.zlk"), "no application");
    }

    // All files share the id, info and app sections, so between them only the setup section
    // differs.
    void WriteApp(const char* name, const QByteArray& setup)
    {
        AppFileWriter::Write(Path(name), u"DiffApp-1"_qs,
                             {{u"info"_qs, "<INFO><APPVERSION>1.0</APPVERSION></INFO>"},
                              {u"setup"_qs, setup},
                              {u"app"_qs, kApp}});
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Runs tovictl from its build-configured path with "diff" before the given arguments, waiting
    // at most 60 s. Stdout and stderr are kept apart because tests look for report lines on one
    // and error messages on the other.
    Result Run(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TOVICTL_PATH), QStringList{u"diff"_qs} + arguments);
        Result result;
        // On timeout the result keeps code -1 and empty output. QProcess's destructor then kills
        // the still-running child.
        if (!process.waitForFinished(60000))
            return result;
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// Exit status convention checked throughout: 0 no differences, 1 differences, 2 trouble.
TEST_F(TovictlDiff, FilesGiveDiffsExitStatus)
{
    // The same values, one written "10.0": no difference.
    Result same = Run({Path("a.zlk"), Path("a2.zlk")});
    EXPECT_EQ(same.code, 0) << same.err.toStdString();
    EXPECT_TRUE(same.out.endsWith(u"No differences.\n"_qs)) << same.out.toStdString();

    const Result different = Run({Path("a.zlk"), Path("b.zlk")});
    EXPECT_EQ(different.code, 1) << different.err.toStdString();
    EXPECT_TRUE(different.out.contains(u"Setups: Day (1)\n  ~ 2 Main.Press.Force: 3 -> 4\n"_qs))
        << different.out.toStdString();
    EXPECT_TRUE(different.out.contains(u"SYSTEM (1)\n  ~ FTP/USER: plant -> line\n"_qs))
        << different.out.toStdString();
    // QProcess reads through pipes, not a terminal, so the report must carry no escape codes.
    EXPECT_FALSE(different.out.contains(u'\x1b')) << "colour on a pipe";

    // The a/b differences lie only in setups and SYSTEM, so restricting the comparison to pins and
    // info leaves none and gives exit 0.
    const Result pins = Run({Path("a.zlk"), Path("b.zlk"), u"--only"_qs, u"pins,info"_qs});
    EXPECT_EQ(pins.code, 0) << pins.out.toStdString();

    // --dataset Day still yields two differences: one in setups plus the SYSTEM one. The option
    // narrows only which datasets are compared.
    const Result json =
        Run({Path("a.zlk"), Path("b.zlk"), u"--format"_qs, u"json"_qs, u"--dataset"_qs, u"Day"_qs});
    EXPECT_EQ(json.code, 1);
    const QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(document[u"counts"_qs][u"setups"_qs].toInt(), 1);
    EXPECT_EQ(document[u"differences"_qs].toArray().size(), 2);

    // Trouble is 2, never "the same".
    const Result junk = Run({Path("a.zlk"), Path("junk.zlk")});
    EXPECT_EQ(junk.code, 2);
    // The text report marks a side that cannot be read with "!" on stdout.
    EXPECT_TRUE(junk.out.contains(u"! file: B does not open"_qs)) << junk.out.toStdString();
    // In JSON every outcome carries ok, and a failure its error, as every command's document does.
    struct JsonCase
    {
        QStringList arguments;
        int code;
        bool ok;
        const char* error; // "" when ok
    };
    // The history reference fails because nothing is stored in this fixture's new data dir. The
    // last case gives only one application.
    const JsonCase jsonCases[] = {
        {{Path("a.zlk"), Path("b.zlk")}, 1, true, ""},
        {{Path("a.zlk"), Path("junk.zlk")}, 2, false, "B does not open"},
        {{u"history:last"_qs, Path("a.zlk")}, 2, false, "history:last: "},
        {{Path("a.zlk")}, 2, false, "two applications"},
    };
    for (const JsonCase& c : jsonCases) {
        const Result run = Run(c.arguments + QStringList{u"--format"_qs, u"json"_qs});
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8()).object();
        EXPECT_EQ(object[u"command"_qs].toString(), u"diff"_qs) << run.out.toStdString();
        // The fallback value is the opposite of the expected one, so a missing "ok" key fails the
        // check instead of passing by default.
        EXPECT_EQ(object[u"ok"_qs].toBool(!c.ok), c.ok) << run.out.toStdString();
        EXPECT_EQ(object.contains(u"error"_qs), !c.ok) << run.out.toStdString();
        // For ok cases c.error is empty and contains("") holds for any string, so this line in
        // effect checks only the failure messages.
        EXPECT_TRUE(object[u"error"_qs].toString().contains(QLatin1String(c.error))) << run.out.toStdString();
    }
    // The same failing reference without --format json puts its message on stderr.
    const Result history = Run({u"history:last"_qs, Path("a.zlk")});
    EXPECT_EQ(history.code, 2);
    EXPECT_TRUE(history.err.contains(u"history:last: "_qs)) << history.err.toStdString();
    // An unresolvable machine name and a group name --only does not accept both end in trouble,
    // not in a comparison.
    EXPECT_EQ(Run({Path("a.zlk"), u"machine:nowhere"_qs}).code, 2);
    EXPECT_EQ(Run({Path("a.zlk"), Path("b.zlk"), u"--only"_qs, u"menus"_qs}).code, 2);
}

// On a terminal the lines are coloured; the signs stay.
TEST_F(TovictlDiff, ColoursOnlyOnATerminal)
{
    int master = -1;
    int slave = -1;
    // openpty gives a master/slave pair. Making the slave the child's stdout lets tovictl see a
    // terminal and colour its output.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    const std::string a = Path("a.zlk").toStdString();
    const std::string b = Path("b.zlk").toStdString();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // In the child, stdout becomes the slave, the master is closed and NO_COLOR is cleared so an
    // inherited setting cannot switch colours off. _exit(127) is reached only if exec fails, and
    // it skips the test process's exit handlers.
    if (child == 0) {
        ::dup2(slave, 1);
        ::close(master);
        ::unsetenv("NO_COLOR");
        ::execl(TOVICTL_PATH, "tovictl", "diff", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    std::string seen;
    // Collects everything the child writes until 20 s pass with nothing to read, or read returns 0
    // or an error.
    for (;;) {
        pollfd pfd{master, POLLIN, 0};
        if (::poll(&pfd, 1, 20000) <= 0)
            break;
        char buffer[512];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        seen.append(buffer, size_t(got));
    }
    ::close(master);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit 1: a and b differ.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The changed line is wrapped in the ANSI yellow code and reset, with its "~" sign still
    // inside the colour.
    EXPECT_NE(seen.find("\x1b[33m  ~ 2 Main.Press.Force: 3 -> 4\x1b[0m"), std::string::npos) << seen;
}

TEST_F(TovictlDiff, ComparesRunningApplicationsOfSimulatedMachines)
{
    // The session port is shared: the simulator listens on it and each tovictl run is given it.
    const QString session = QString::number(LoopbackUdp::FreePort());
    QProcess sim;
    // Two simulated machines on consecutive loopback addresses that accept the password in the
    // fixture's file. --quit-after makes the simulator end on its own even if the kill at the end
    // is not reached.
    sim.start(QStringLiteral(TOVISIM_PATH),
              {u"--count"_qs, u"2"_qs, u"--first-address"_qs, u"127.5.1.1"_qs, u"--session-port"_qs, session,
               u"--query-port"_qs, QString::number(LoopbackUdp::FreePort()), u"--reply-port"_qs,
               QString::number(LoopbackUdp::FreePort()), u"--password-file"_qs, Path("password"),
               u"--quiet"_qs, u"--quit-after"_qs, u"60"_qs});
    // The first output from the simulator is taken as the sign it is ready. On timeout its stderr
    // is shown.
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();
    const QStringList session_options = {u"--session-port"_qs, session, u"--password-file"_qs,
                                         Path("password")};

    // Each side is labelled by its machine address in the report header. Progress lines, such as
    // the backup completion for each machine, go to stderr, not stdout.
    const Result two = Run(QStringList{u"machine:127.5.1.1"_qs, u"machine:127.5.1.2"_qs} + session_options);
    EXPECT_EQ(two.code, 1) << two.err.toStdString();
    EXPECT_TRUE(two.out.startsWith(u"A: machine 127.5.1.1\nB: machine 127.5.1.2\n"_qs))
        << two.out.toStdString();
    EXPECT_TRUE(two.out.contains(u"Main.Press.Speed"_qs)) << two.out.toStdString();
    EXPECT_TRUE(two.err.contains(u"127.5.1.2  Backup Complete."_qs)) << two.err.toStdString();

    // Fetching the same machine for both sides gives equal applications, so the exit status is 0.
    const Result one = Run(QStringList{u"machine:127.5.1.1"_qs, u"machine:127.5.1.1"_qs} + session_options);
    EXPECT_EQ(one.code, 0) << one.out.toStdString() << one.err.toStdString();

    // The applications fetched went into the backup history, where history:REF finds them.
    const Result stored = Run({u"history:1"_qs, u"history:2"_qs});
    EXPECT_EQ(stored.code, 1) << stored.err.toStdString();
    EXPECT_TRUE(stored.out.startsWith(u"A: history 1\nB: history 2\n"_qs)) << stored.out.toStdString();
    EXPECT_EQ(Run({u"history:1"_qs, u"history:1"_qs}).code, 0);
    EXPECT_EQ(Run({u"history:#1"_qs, u"history:1"_qs}).code, 0) << "the # the list shows";
    // A reference that climbs out of the history store is refused as trouble.
    EXPECT_EQ(Run({u"history:../../etc"_qs, u"history:1"_qs}).code, 2);

    // A password the simulator does not accept makes the session fail, so the machine side cannot
    // be fetched: exit 2 with the reason on stderr.
    WritePrivate(Path("wrong"), "not the password\n");
    const Result refused = Run({u"machine:127.5.1.1"_qs, Path("a.zlk"), u"--session-port"_qs, session,
                                u"--password-file"_qs, Path("wrong")});
    EXPECT_EQ(refused.code, 2) << refused.out.toStdString();
    EXPECT_TRUE(refused.err.contains(u"could not be fetched"_qs)) << refused.err.toStdString();
    // Killed and waited for, so the simulator does not outlive the test.
    sim.kill();
    sim.waitForFinished();
}

} // namespace
