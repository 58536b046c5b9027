#pragma once

#include "session/CRestartProof.h"
#include "session/CSessionLauncher.h"
#include "session/SessionProtocol.h"
#include "session/SessionTypes.h"

#include <QString>
#include <functional>

class CDlgRunSummary;
class CDlgSocketTovi;
class QWidget;

// Runs each command's machines in the modal runner window: the desktop program's CSessionLauncher. It serves
// up to "Parallel sessions" machines at once, waits after each restart for the machine to come back, and for
// firmware and install runs offers the failure limit (and, for a firmware file that names its release, the
// skip of machines already on it), remembering the operator's last choices.
class CRunnerWindowLauncher : public CSessionLauncher
{
public:
    using WindowObserver = std::function<void(CDlgSocketTovi& window)>;
    using JournalWarning = std::function<void(const QString& reason)>;

    static constexpr int kDefaultParallelSessions = 8;
    static constexpr int kMaxParallelSessions = 32;
    static constexpr int kDefaultRestartWaitSeconds = 180;

    explicit CRunnerWindowLauncher(QWidget* parent = nullptr) : parent(parent) {}

    // The machines' session port and the time limits (tests use a high port and short limits).
    void SetPort(quint16 value) { port = value; }
    void SetTimeouts(const SessionTimeouts& value) { timeouts = value; }
    // How many machines are served at once, 1 to 32.
    void SetParallelSessions(int count);
    int ParallelSessions() const { return parallelSessions; }
    // How long a restarted machine has to answer again; the proof's polling (tests shorten it).
    void SetRestartProof(const CRestartProof::Timing& timing) { proof = timing; }
    const CRestartProof::Timing& RestartProof() const { return proof; }
    // Called with each runner window before it opens.
    void SetWindowObserver(WindowObserver observer) { windowObserver = std::move(observer); }
    // Told when a run cannot be written to the operations journal (each run's window says so too).
    void SetJournalWarning(JournalWarning warning) { journalWarning = std::move(warning); }

    // The run summary before a fleet run: shown modally unless a prompt is set (tests fill and accept it);
    // the prompt answers whether the run starts.
    using SummaryPrompt = std::function<bool(CDlgRunSummary& summary)>;
    void SetSummaryPrompt(SummaryPrompt prompt) { summaryPrompt = std::move(prompt); }
    // Where the summary's choices are remembered per operation: an ini file (tests), else the user's
    // settings.
    void SetSettingsFile(const QString& path) { settingsFile = path; }

    bool Run(const CMachineList& machines, const QString& password, const Configure& configure) override;

private:
    QWidget* parent;
    quint16 port = SessionProtocol::kPort;
    SessionTimeouts timeouts;
    int parallelSessions = kDefaultParallelSessions;
    CRestartProof::Timing proof{kDefaultRestartWaitSeconds * 1000};
    int failureLimit = 0; // the operator's last choice
    bool skipCurrent = false;
    WindowObserver windowObserver;
    SummaryPrompt summaryPrompt;
    QString settingsFile;
    JournalWarning journalWarning;
};
