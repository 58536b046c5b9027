#include "session/gui/CRunnerWindowLauncher.h"

#include "session/CSocketTovi.h"
#include "session/gui/CDlgSocketTovi.h"

bool CRunnerWindowLauncher::Run(const CMachineList& machines, const QString& password,
                                const Configure& configure)
{
    CDlgSocketTovi window(machines, password, parent);
    CSocketTovi& session = *window.Session();
    session.SetPort(port);
    session.SetTimeouts(timeouts);
    if (configure)
        configure(session);
    if (windowObserver)
        windowObserver(window);
    window.exec();
    return window.Success();
}
