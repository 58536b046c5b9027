#pragma once

#include "machines/CIpAddress.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionRows.h"
#include "session/CSessionRunner.h"
#include "session/SessionProtocol.h"
#include "session/SessionTypes.h"

#include <QList>
#include <QString>
#include <functional>

class QEventLoop;

class CMachine;

// Runs sessions in a local event loop with no window: tovictl and the tests use it. It serves each distinct
// machine of a run once (CMachineList::Distinct) and keeps one row per queued machine (rows of later runs are
// added after those of earlier ones) and reports every status change to an observer.
class CSessionLoopRunner : public CSessionRunner, public CSessionLauncher
{
public:
    using Row = CSessionRows::Row;
    using StatusObserver = CSessionRows::StatusObserver;
    using SessionObserver = std::function<void(CSocketTovi& session)>;

    CSessionLoopRunner() = default;

    void SetPort(quint16 value) { port = value; }
    void SetTimeouts(const SessionTimeouts& value) { timeouts = value; }
    void SetStatusObserver(StatusObserver observer) { rows.SetObserver(std::move(observer)); }
    // Called with the session once it is configured, before it starts (tests use it to reach inside).
    void SetSessionObserver(SessionObserver observer) { sessionObserver = std::move(observer); }

    bool Run(const CMachineList& machines, const QString& password, const Configure& configure) override;
    // Ends the running session at once, as closing the runner window does; Run then answers false.
    void Cancel();

    void SetStatus(const CMachine* machine, const QString& text) override;
    void SetFailureStatus(const CMachine* machine, const QString& text) override;
    void AddProgress(int units) override;
    void CompleteProgress() override;

    const QList<Row>& Rows() const { return rows.All(); }
    // The last row queued for the record, over every run; none when it was never queued.
    const Row* LastRow(const CMachine* record) const { return rows.LastRow(record); }
    void ClearRows() { rows.Clear(); }
    // The last run's progress and its range's end (2 per machine).
    int Progress() const { return progress; }
    int ProgressMaximum() const { return progressMaximum; }
    // The units the last run's session added, before the bar was completed.
    int UnitsAdded() const { return unitsAdded; }
    // Whether the last run ended Finished with no refused login and was not cancelled.
    bool Succeeded() const { return succeeded; }

private:
    quint16 port = SessionProtocol::kPort;
    SessionTimeouts timeouts;
    SessionObserver sessionObserver;
    CSessionRows rows;
    int progress = 0;
    int progressMaximum = 0;
    int unitsAdded = 0;
    bool succeeded = false;
    bool cancelled = false;
    CSocketTovi* running = nullptr;
    QEventLoop* runningLoop = nullptr;
};
