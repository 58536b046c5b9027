#pragma once

#include "session/SessionTypes.h"

#include <QString>

// How a run names itself to the operator: the command's name, the runner's title ("Update Firmware: 20
// machines") and the question before the operator stops it.
class CRunDescription
{
public:
    // "Update Firmware", "Install Application", "Restart", ...
    static QString OperationName(SessionOperation kind);
    // "1 machine", "20 machines".
    static QString Machines(int count);
    // "Update Firmware: 20 machines".
    static QString Title(SessionOperation kind, int machines);
    // "Stop the run? 3 machines are being sent firmware; they finish the step they are in."
    static QString StopQuestion(SessionOperation kind, int running);
};
