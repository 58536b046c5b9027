#pragma once

#include <QObject>
#include <csignal>
#include <iterator>
#include <memory>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP turned into an event on the event loop, so that the program ends through its
// own code and its destructors remove the temporary files and folders it made. The handler only writes the
// signal's number to a pipe; `received` follows from the event loop that reads it. Once the program has
// cleaned up, EndAsSignalled() ends it by the signal's default action, so that whoever started it sees how
// it ended. A second signal before that ends the program at once.
//
// One at a time; signals the program was started to ignore (nohup) stay ignored.
class CTerminationSignals : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

    explicit CTerminationSignals(QObject* parent = nullptr);
    // Puts the former handlers back.
    ~CTerminationSignals() override;

    // The one installed now; none outside its life.
    static CTerminationSignals* Installed();
    // The first signal caught in the program's life; 0 none.
    static int Received();
    // Ends the program by the signal caught, if one was; returns otherwise.
    static void EndAsSignalled();

signals:
    void received(int signal);

private:
    static void Handle(int signal);
    void Drain();

    int pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[std::size(kSignals)]{};
    bool installed[std::size(kSignals)]{};
};
