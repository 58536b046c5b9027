#pragma once

#include "session/CRunChoices.h"
#include "session/CRunFileFacts.h"
#include "session/SessionTypes.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The run summary: before a fleet run sends anything, one window says what will happen (the operation, the
// file with its version, size and SHA-256, how many machines) and takes the choices that shape the run
// (sessions at once, batch size, a pause between batches, stop after N failures, skip the machines that
// already run it, with how many that leaves out). "Start" is the default button: Enter starts the run.
class CDlgRunSummary : public QDialog
{
    Q_OBJECT

public:
    struct Facts
    {
        SessionOperation operation = SessionOperation::Firmware;
        int machines = 0;
        std::optional<CRunFileFacts> file; // none for a run that sends no file
        int maxSessions = 32;
        // What "already run it" means ("5v3r1-R") and how many machines do; empty: not offered.
        QString current;
        int alreadyCurrent = 0;
    };

    CDlgRunSummary(const Facts& facts, const CRunChoices& choices, QWidget* parent = nullptr);

    // The choices as shown now.
    CRunChoices Choices() const;

    QLabel* Heading() const { return heading; }
    QLabel* FileText() const { return fileText; }
    QLabel* VersionText() const { return versionText; }
    QSpinBox* SessionsBox() const { return sessions; }
    QSpinBox* BatchBox() const { return batch; }
    QCheckBox* PauseBox() const { return pause; }
    QCheckBox* StopAfterBox() const { return stopAfter; }
    QSpinBox* FailureLimitBox() const { return failureLimit; }
    // None when the run offers no skip.
    QCheckBox* SkipCurrentBox() const { return skipCurrent; }
    QPushButton* StartButton() const { return start; }

private:
    void UpdateEnabled();

    QLabel* heading = nullptr;
    QLabel* fileText = nullptr;
    QLabel* versionText = nullptr;
    QSpinBox* sessions = nullptr;
    QSpinBox* batch = nullptr;
    QCheckBox* pause = nullptr;
    QCheckBox* stopAfter = nullptr;
    QSpinBox* failureLimit = nullptr;
    QCheckBox* skipCurrent = nullptr;
    QPushButton* start = nullptr;
};
