#include "cli/CQuietTerminal.h"

#include <unistd.h>

namespace {

// What the handler needs, set before it is installed: only async-signal-safe calls read them.
volatile std::sig_atomic_t restoreDescriptor = -1;
termios savedState{};

} // namespace

void CQuietTerminal::Restore(int signal)
{
    if (restoreDescriptor >= 0) {
        ::tcsetattr(restoreDescriptor, TCSANOW, &savedState);
        restoreDescriptor = -1;
        const char lineBreak = '\n'; // the prompt's line is left, as Enter would
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, &lineBreak, 1);
    }
    // Raised again with the default action: it is delivered once this handler returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

CQuietTerminal::CQuietTerminal(int descriptor)
{
    if (restoreDescriptor >= 0 || ::tcgetattr(descriptor, &savedState) != 0)
        return;
    owner = true;
    restoreDescriptor = descriptor;
    struct sigaction action = {};
    action.sa_handler = &CQuietTerminal::Restore;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal); // one handler at a time
    // A signal the program was started to ignore (nohup, a background job) stays ignored.
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (::sigaction(kSignals[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
    termios noEcho = savedState;
    noEcho.c_lflag &= ~tcflag_t(ECHO);
    quiet = ::tcsetattr(descriptor, TCSAFLUSH, &noEcho) == 0;
}

CQuietTerminal::~CQuietTerminal()
{
    if (!owner)
        return;
    // The terminal first, then the old handlers: a signal in between finds the terminal restored.
    if (restoreDescriptor >= 0)
        ::tcsetattr(restoreDescriptor, TCSAFLUSH, &savedState);
    restoreDescriptor = -1;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
}
