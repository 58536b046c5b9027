#pragma once

#include "machines/CMachineList.h"
#include "records/CJournalRecorder.h"
#include "session/CFirmwareRelease.h"
#include "session/CFleetRunner.h"
#include "session/CRestartProof.h"
#include "session/CRolloutPlan.h"
#include "session/CRunnerStatusModel.h"
#include "session/CSessionLauncher.h"
#include "session/SessionProtocol.h"
#include "session/SessionTypes.h"

#include <QDialog>
#include <QUrl>
#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeView;

// The runner, "Synchronising...": a modal window that serves its machines through CFleetRunner, up to N at
// once, and shows a row per machine with its status, how many are done, a progress bar counting machines
// done, and one button that reads "Cancel" while the run goes on and "OK" once it has ended. "Cancel" ends
// the running sessions at once and starts no other machine, each row saying so; closing the window (the
// close box, Escape) does the same and closes it.
//
// Firmware and install runs offer "Stop after N failures", and a firmware file whose name gives its release
// offers to skip the machines that already run it; both apply to the machines not started yet.
class CDlgSocketTovi : public QDialog
{
    Q_OBJECT

public:
    enum ControlId : int
    {
        IdButton = 2,
        IdProgress = 1001,
        IdStatusList = 1003,
        IdStopAfter = 1004,
        IdFailureLimit = 1005,
        IdSkipCurrent = 1006,
        IdSummary = 1007,
        IdOpenFolder = 1008,
        IdNotRecorded = 1009,
    };
    static constexpr int kMachineColumnWidth = 190; // the address and the device name
    static constexpr int kStatusColumnWidth = 350;
    static constexpr int kDefaultFailureLimit = 2;

    struct Options
    {
        int parallelSessions = 8;
        quint16 port = SessionProtocol::kPort;
        SessionTimeouts timeouts;
        // Wait after each restart for the machine to answer and check what it runs.
        bool proveRestarts = true;
        CRestartProof::Timing proof;
        // Offer "Stop after N failures"; 0 leaves it unticked.
        bool offerFailureLimit = false;
        int failureLimit = 0;
        // A known release offers to skip the machines that already run it.
        CFirmwareRelease skipRelease;
        bool skipCurrent = false;
        // What the run does: the question before the operator stops it names it; with `named` the title
        // does too ("Update Firmware: 20 machines"), else it reads "Synchronising...".
        SessionOperation operation = SessionOperation::Poll;
        bool named = false;
        // Batches, as the run summary set them; with `pause` the operator is asked before each next batch.
        CRolloutPlan rollout;
    };
    // Asked before Escape or the close box stop a run under way, with the question; true stops it.
    using StopQuestion = std::function<bool(const QString& question)>;

    CDlgSocketTovi(const CMachineList& machines, const QString& password,
                   CSessionLauncher::Configure configure, const Options& options, QWidget* parent = nullptr);
    ~CDlgSocketTovi() override;

    // True once every machine has been served with no login refused, none skipped and no cancel.
    bool Success() const { return success; }
    bool IsRunning() const { return fleet.IsRunning(); }
    // The operator's choices, read back by the launcher for the next run: the failure limit (0: none) and
    // whether machines already on the release were skipped.
    int FailureLimit() const;
    bool SkipsCurrent() const;

    const CRunnerStatusModel& Rows() const { return rows; }
    CFleetRunner& Fleet() { return fleet; }
    QTreeView* StatusList() const { return statusList; }
    QProgressBar* ProgressBar() const { return progressBar; }
    QPushButton* Button() const { return button; }
    QLabel* Summary() const { return summary; }
    // "Open Folder": shown once a backup or kernel log was saved; opens the folder of the selected row's file
    // (else of the last one saved).
    QPushButton* OpenFolderButton() const { return openFolder; }
    void SetUrlOpener(std::function<bool(const QUrl&)> opener) { openUrl = std::move(opener); }
    // None when the run does not offer them.
    QCheckBox* StopAfterBox() const { return stopAfter; }
    QSpinBox* FailureLimitBox() const { return failureLimit; }
    QCheckBox* SkipCurrentBox() const { return skipCurrent; }
    // Shown when the run cannot be written to the operations journal, with the reason.
    QLabel* NotRecordedNote() const { return notRecordedNote; }

    void done(int result) override;
    // Escape and the close box while the run goes on ask first; once the operator agrees, no other machine
    // is started and the window closes when those under way have ended. Asked again, they end at once.
    void reject() override;
    void SetStopQuestion(StopQuestion question) { stopQuestion = std::move(question); }
    // Asked between batches when the rollout pauses ("Batch 1 of 4 done, 0 failed so far. Start the next
    // batch?"); true starts it. Without one, a message box asks.
    void SetBatchQuestion(StopQuestion question) { batchQuestion = std::move(question); }
    // The operator agreed to stop: waiting for the machines under way.
    bool IsStopping() const { return stopping; }

signals:
    // The operations journal cannot be written: the run goes on unrecorded. Said once per window.
    void notRecorded(const QString& reason);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Start();
    void Finished();
    void ButtonClicked();
    void ApplyFailureLimit();
    void ShowSummary();
    void KeepInView(const CMachine* machine);
    void OpenFolder();
    QWidget* BuildRolloutRow(const Options& options);

    CRunnerStatusModel rows;
    CJournalRecorder journal; // every machine served goes into the operations journal
    CFleetRunner fleet;
    CMachineList machines;
    QString password;
    CSessionLauncher::Configure configure;
    bool success = false;
    bool started = false;
    bool ended = false;
    QTreeView* statusList = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* button = nullptr;
    QLabel* summary = nullptr;
    QPushButton* openFolder = nullptr;
    QString lastOutput;
    std::function<bool(const QUrl&)> openUrl;
    bool operatorScrolled = false; // the list stops following the machines served once the operator scrolls
    QCheckBox* stopAfter = nullptr;
    QSpinBox* failureLimit = nullptr;
    QCheckBox* skipCurrent = nullptr;
    QLabel* notRecordedNote = nullptr;
    SessionOperation operation = SessionOperation::Poll;
    StopQuestion stopQuestion;
    StopQuestion batchQuestion;
    bool stopping = false;
    bool summaryPending = false;
};
