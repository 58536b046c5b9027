#pragma once

#include "session/CSessionLauncher.h"
#include "session/SessionProtocol.h"
#include "session/SessionTypes.h"

#include <functional>

class CDlgSocketTovi;
class QWidget;

// Runs each session in the modal runner window: the desktop program's CSessionLauncher.
class CRunnerWindowLauncher : public CSessionLauncher
{
public:
    using WindowObserver = std::function<void(CDlgSocketTovi& window)>;

    explicit CRunnerWindowLauncher(QWidget* parent = nullptr) : parent(parent) {}

    // The machines' session port and the time limits (tests use a high port and short limits).
    void SetPort(quint16 value) { port = value; }
    void SetTimeouts(const SessionTimeouts& value) { timeouts = value; }
    // Called with each runner window once its session is configured, before it opens.
    void SetWindowObserver(WindowObserver observer) { windowObserver = std::move(observer); }

    bool Run(const CMachineList& machines, const QString& password, const Configure& configure) override;

private:
    QWidget* parent;
    quint16 port = SessionProtocol::kPort;
    SessionTimeouts timeouts;
    WindowObserver windowObserver;
};
