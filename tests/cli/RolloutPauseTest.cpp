// tovictl firmware --batch 1 --pause on a real pseudo-terminal against tovisim on loopback: the second
// batch waits for Enter; Ctrl-D at the pause stops the rollout and skips the rest.

#include "../discovery/LoopbackUdp.h"

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestArchives.h"
#include "TestHelpers.h"

namespace {

// The text typed at the pause, the exit status it should lead to, and the text after the second
// machine's address on its last line.
struct PauseCase
{
    const char* name;
    const char* typed; // at the pause
    int exitCode;
    const char* second; // the second machine's last line
};

// gtest prints the case by its name instead of its raw bytes.
void PrintTo(const PauseCase& c, std::ostream* os)
{
    *os << c.name;
}

// A free TCP port on loopback.
uint16_t FreeTcpPort()
{
    // Binding port 0 lets the kernel pick a free port, which getsockname reads back; the socket is
    // closed at once and only the number is handed on.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // sin_addr wants network byte order, hence htonl; ntohs below turns the port back to host
    // order.
    a.sin_addr.s_addr = htonl(LoopbackUdp::kLoopback);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

class RolloutPause : public testing::TestWithParam<PauseCase>
{
protected:
    void TearDown() override
    {
        // Any child still running after a failed assertion is killed and reaped; the test sets a
        // pid or descriptor to -1 once it has dealt with it, so nothing is waited for or closed
        // twice.
        for (pid_t* pid : {&tovictl, &tovisim}) {
            if (*pid > 0) {
                ::kill(*pid, SIGKILL);
                ::waitpid(*pid, nullptr, 0);
            }
        }
        for (int fd : {master, slave, simOut}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    // Two machines on 127.4.1.1 and .2; returns once tovisim has printed its start line.
    void StartSim()
    {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const std::string session = std::to_string(sessionPort);
        const std::string query = std::to_string(LoopbackUdp::FreePort());
        const std::string reply = std::to_string(LoopbackUdp::FreePort());
        const std::string password = Path("password");
        tovisim = ::fork();
        ASSERT_GE(tovisim, 0);
        // The child writes its standard output into the pipe and drops its copy of the read end.
        if (tovisim == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl(TOVISIM_PATH, "tovisim", "--count", "2", "--first-address", "127.4.1.1", "--session-port",
                    session.c_str(), "--query-port", query.c_str(), "--reply-port", reply.c_str(),
                    "--password-file", password.c_str(), "--restart-seconds", "0.1", "--quit-after", "60",
                    "--quiet", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // With the parent's write end closed, the read end reaches end of file once tovisim exits.
        simOut = out[0];
        // A timeout or an early end returns text without the start line, so the assertion fails
        // instead of the test going on without a simulator.
        ASSERT_TRUE(ReadUntil(simOut, "tovisim: ").find("tovisim: ") != std::string::npos);
    }

    // Reads until the output holds `text` or stops; what was read.
    static std::string ReadUntil(int fd, const std::string& text)
    {
        std::string seen;
        while (seen.find(text) == std::string::npos) {
            pollfd pfd{fd, POLLIN, 0};
            // Each wait lasts up to 30 s; a timeout, a read error or end of file ends the loop,
            // and whatever was read so far is returned.
            if (::poll(&pfd, 1, 30000) <= 0)
                break;
            char buffer[512];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            seen.append(buffer, size_t(got));
        }
        return seen;
    }

    std::string Path(const char* name) const
    {
        return QDir(dir.path()).filePath(QLatin1String(name)).toStdString();
    }

    QTemporaryDir dir;
    // Picked when the fixture is built, so StartSim and the tovictl command line use the same
    // port.
    uint16_t sessionPort = FreeTcpPort();
    int master = -1;
    int slave = -1;
    int simOut = -1;
    pid_t tovisim = -1;
    pid_t tovictl = -1;
};

} // namespace

TEST_P(RolloutPause, SecondBatchWaitsForEnter)
{
    const PauseCase& c = GetParam();
    ASSERT_TRUE(dir.isValid());
    WritePrivate(QString::fromStdString(Path("password")), "secret\n");
    const std::string firmware = Path("CPU_5v3r1-R.tar");
    // A tar whose single member, 5000 bytes of f, sits under a folder named like the archive.
    WriteAll(QString::fromStdString(firmware), Tar("CPU_5v3r1-R/rootfs.img", QByteArray(5000, 'f')));
    StartSim();
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);

    const std::string session = std::to_string(sessionPort);
    const std::string password = Path("password");
    tovictl = ::fork();
    ASSERT_GE(tovictl, 0);
    if (tovictl == 0) {
        // The terminal is the program's controlling one and all its standard streams.
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(slave, fd);
        ::close(master);
        ::execl(TOVICTL_PATH, "tovictl", "firmware", firmware.c_str(), "--target", "127.4.1.1", "--target",
                "127.4.1.2", "--session-port", session.c_str(), "--password-file", password.c_str(),
                "--batch", "1", "--pause", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // With --batch 1 and two targets there are two batches, so the pause comes right after the
    // first machine.
    const std::string prompt = "batch 1 of 2 done, 0 failed so far; press Enter for the next batch";
    const std::string before = ReadUntil(master, prompt);
    ASSERT_NE(before.find(prompt), std::string::npos) << before;
    EXPECT_NE(before.find("127.4.1.1  Ok. Restarted."), std::string::npos) << before;
    // The second machine was only polled for its kind: nothing is sent before Enter.
    EXPECT_EQ(before.find("127.4.1.2  Sending"), std::string::npos) << before;

    // In the terminal's canonical mode a newline ends the line the program reads, and Ctrl-D at
    // the start of a line makes that read return end of file.
    ASSERT_EQ(::write(master, c.typed, std::strlen(c.typed)), ssize_t(std::strlen(c.typed)));
    // Everything up to the program's end: the terminal's last user is then gone.
    ::close(slave);
    slave = -1;
    // The marker never comes, so reading goes on until the program has ended and the master gives
    // nothing more.
    const std::string after = ReadUntil(master, "\x01 never printed");
    // The terminal's output processing turns each \n into \r\n, so the expected line ends that
    // way.
    const std::string last = std::string("127.4.1.2  ") + c.second + "\r\n";
    int status = 0;
    ASSERT_EQ(::waitpid(tovictl, &status, 0), tovictl);
    tovictl = -1;
    // The rollout must end with an exit status, not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << after;
    EXPECT_NE(after.find(last), std::string::npos) << after;
}

// Enter lets the second batch run and the program exit 0; Ctrl-D stops it with status 1 and the
// second machine skipped.
INSTANTIATE_TEST_SUITE_P(Answers, RolloutPause,
                         testing::Values(PauseCase{"Enter", "\n", 0, "Ok. Restarted."},
                                         PauseCase{"CtrlD", "\x04", 1, "Skipped: rollout stopped"}),
                         [](const testing::TestParamInfo<PauseCase>& info) {
                             return std::string(info.param.name);
                         });
