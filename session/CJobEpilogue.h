#pragma once

#include "session/SessionTypes.h"

#include <QString>
#include <functional>

class CMachine;

// What a job leaves to its runner for one machine once the machine's session has ended: work that can only
// follow the restart proof (a restore fetches what the machine runs and compares it with what was sent), and
// the machine's report, which can only end once its outcome is known.
class CJobEpilogue
{
public:
    // What the work after the proof needs of the run.
    struct Context
    {
        quint16 port = 0;
        SessionTimeouts timeouts;
        QString password; // never logged
    };
    using Done = std::function<void(bool ok, const QString& text)>;

    virtual ~CJobEpilogue() = default;

    // Starts the work after the proof passed; false when there is none. `done` is called once, from the
    // event loop, with the verdict and the row's last text.
    virtual bool StartCheck(CMachine& machine, const Context& context, Done done)
    {
        Q_UNUSED(machine);
        Q_UNUSED(context);
        Q_UNUSED(done);
        return false;
    }
    // The row's text while the check runs.
    virtual QString CheckingText() const { return {}; }
    // Ends the check at once; `done` is not called.
    virtual void StopCheck() {}

    // The machine's outcome is final (its row's last text): the report to keep with its journal record, ended
    // with that outcome; empty when the job made none.
    virtual QString Conclude(bool failed, const QString& rowText)
    {
        Q_UNUSED(failed);
        Q_UNUSED(rowText);
        return {};
    }
};
