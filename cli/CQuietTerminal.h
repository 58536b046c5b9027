#pragma once

#include <csignal>
#include <iterator>
#include <termios.h>

// The terminal's echo turned off while a password is typed, and turned back on when the object goes, and
// also when the program is ended by SIGINT (Ctrl-C), SIGTERM, SIGHUP or SIGQUIT in the meantime: the
// handler restores the terminal, then the signal is raised again with its default action, so that the
// program ends as the signal says. One at a time.
class CQuietTerminal
{
public:
    explicit CQuietTerminal(int descriptor);
    ~CQuietTerminal();
    CQuietTerminal(const CQuietTerminal&) = delete;
    CQuietTerminal& operator=(const CQuietTerminal&) = delete;

    // Whether echo was turned off (false when the descriptor is no terminal).
    bool IsQuiet() const { return quiet; }

    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

private:
    static void Restore(int signal);

    bool owner = false; // this object turned echo off and installed the handlers
    bool quiet = false;
    struct sigaction previous[std::size(kSignals)]{};
};
