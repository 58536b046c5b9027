#pragma once

#include "machines/CMachineList.h"

#include <QString>
#include <functional>

class CSocketTovi;

// How a command runs a session over machines without knowing what shows it: the modal runner window in
// the program, CSessionLoopRunner in tovictl and in tests. The launcher makes the session with the
// machines in their order and the password, lets `configure` set the operation kind and inputs, runs it
// to its end (or until the operator closes it) and answers whether it succeeded: every machine served
// and no login refused.
class CSessionLauncher
{
public:
    using Configure = std::function<void(CSocketTovi& session)>;

    virtual ~CSessionLauncher() = default;
    virtual bool Run(const CMachineList& machines, const QString& password, const Configure& configure) = 0;
};
