/*
 * Turns termination signals into a Qt signal through a pipe: the handler writes one byte per
 * signal to its non-blocking write end, a socket notifier on the read end wakes the event loop,
 * and Drain emits `received` for each byte. Only the instance held in `current` installs handlers,
 * and the handler shares writeEnd and caught with it. EndAsSignalled later repeats the caught
 * signal with its default action.
 */
#include "platform/CTerminationSignals.h"

#include <QSocketNotifier>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Read by the handler: only what is async-signal-safe.
volatile std::sig_atomic_t writeEnd = -1;
// Never reset, so Received reports the first signal for the rest of the program.
volatile std::sig_atomic_t caught = 0;
CTerminationSignals* current = nullptr;

} // namespace

void CTerminationSignals::Handle(int signal)
{
    // write may change errno, and the code the signal interrupted may still be reading it.
    const int savedErrno = errno;
    // writeEnd is -1 again once the destructor has run, so a late signal then takes its default
    // action.
    if (caught != 0 || writeEnd < 0) {
        // Asked twice, or nothing left to tell: end now.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    caught = signal;
    // Signal numbers fit in one byte; Drain turns the byte back into the number.
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

CTerminationSignals::CTerminationSignals(QObject* parent) : QObject(parent)
{
    // A second instance, or a failed pipe, installs nothing and stays inert; Installed keeps
    // returning the first one.
    if (current || ::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    current = this;
    notifier = std::make_unique<QSocketNotifier>(pipe[0], QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &CTerminationSignals::Drain);
    writeEnd = pipe[1];
    struct sigaction action = {};
    action.sa_handler = &CTerminationSignals::Handle;
    sigemptyset(&action.sa_mask);
    // All three stay blocked while the handler runs, so a second signal cannot enter it midway.
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART; // the program's own calls carry on; the event loop hears of it
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        // A signal that was ignored at start is left ignored. previous keeps the old action so
        // that the destructor can put it back.
        if (::sigaction(kSignals[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler != SIG_IGN)
            installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

CTerminationSignals::~CTerminationSignals()
{
    if (current != this)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (installed[i])
            ::sigaction(kSignals[i], &previous[i], nullptr);
    }
    // Handlers are restored before the pipe closes; setting writeEnd to -1 makes any handler still
    // to run take the default action instead of writing to a closed descriptor.
    writeEnd = -1;
    notifier.reset();
    ::close(pipe[0]);
    ::close(pipe[1]);
    current = nullptr;
}

CTerminationSignals* CTerminationSignals::Installed()
{
    return current;
}

int CTerminationSignals::Received()
{
    return caught;
}

void CTerminationSignals::EndAsSignalled()
{
    const int signal = caught;
    if (signal == 0)
        return;
    std::signal(signal, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    // Unblocked first so that raise takes effect even where the calling thread has the signal
    // blocked.
    sigaddset(&unblock, signal);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    std::raise(signal);
}

void CTerminationSignals::Drain()
{
    unsigned char byte = 0;
    // The read end is non-blocking, so the loop empties every queued byte and stops when read
    // finds none.
    while (::read(pipe[0], &byte, 1) == 1)
        emit received(byte);
}
