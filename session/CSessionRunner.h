#pragma once

#include <QString>

class CMachine;

// What a session reports to whoever runs it: the runner window in the program, terminal lines in
// tovictl, a recording in tests. One row per queued machine; a failure status detaches the machine's row so
// that no later text of that machine replaces it.
class CSessionRunner
{
public:
    virtual ~CSessionRunner() = default;

    // Sets the status text of the row linked to the machine; nothing happens when no row is linked to it.
    virtual void SetStatus(const CMachine* machine, const QString& text) = 0;
    // The same, then the row is detached from the machine.
    virtual void SetFailureStatus(const CMachine* machine, const QString& text) = 0;
    // Adds units to the progress position (a machine served without trouble adds 2).
    virtual void AddProgress(int units) = 0;
    // Sets the progress position to the end of its range.
    virtual void CompleteProgress() = 0;
};
