// tovictl's password prompt on a real pseudo-terminal: whatever signal ends the program while it waits
// for the password with echo off, the terminal gets its echo back and the program ends by that signal.

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct SignalCase
{
    const char* name;
    int signal;
    bool typed; // Ctrl-C typed on the terminal, else sent with kill
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasswordPromptSignal : public testing::TestWithParam<SignalCase>
{
protected:
    void TearDown() override
    {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        for (int fd : {master, slave}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    // Reads the terminal's output until it holds `text`; false when the program stops writing first.
    bool ReadUntil(const std::string& text)
    {
        std::string seen;
        while (seen.find(text) == std::string::npos) {
            pollfd pfd{master, POLLIN, 0};
            if (::poll(&pfd, 1, 20000) <= 0)
                return false;
            char buffer[256];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            seen.append(buffer, size_t(got));
        }
        return true;
    }

    bool Echo() const
    {
        termios state{};
        EXPECT_EQ(::tcgetattr(slave, &state), 0);
        return (state.c_lflag & ECHO) != 0;
    }

    int master = -1;
    int slave = -1;
    pid_t child = -1;
};

} // namespace

TEST_P(PasswordPromptSignal, RestoresEchoAndEndsByTheSignal)
{
    const SignalCase& c = GetParam();
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    termios state{};
    ASSERT_EQ(::tcgetattr(slave, &state), 0);
    ASSERT_TRUE(state.c_lflag & ECHO);

    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The program in a session of its own, the terminal its controlling one and its standard streams.
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(slave, fd);
        ::close(master);
        ::unsetenv("TOVI_PASSWORD");
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // The password is asked before any connection; the target is on loopback all the same.
        ::execl(TOVICTL_PATH, "tovictl", "restart", "--target", "127.0.0.1", "--session-port", "9",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(ReadUntil("Admin password: "));
    // The prompt has turned echo off before it reads.
    bool quiet = false;
    for (int i = 0; i < 200 && !quiet; ++i) {
        quiet = !Echo();
        if (!quiet)
            ::usleep(10000);
    }
    ASSERT_TRUE(quiet) << "echo was never turned off";

    if (c.typed)
        ASSERT_EQ(::write(master, "\x03", 1), 1);
    else
        ASSERT_EQ(::kill(child, c.signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    child = -1;
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_TRUE(Echo()) << "the terminal was left without echo";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, PasswordPromptSignal,
    testing::Values(SignalCase{"CtrlC", SIGINT, true}, SignalCase{"Term", SIGTERM, false},
                    SignalCase{"Hangup", SIGHUP, false}, SignalCase{"Quit", SIGQUIT, false}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });
