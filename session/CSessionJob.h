#pragma once

#include "session/CJobEpilogue.h"
#include "session/CRestartExpectation.h"
#include "session/SessionTypes.h"

#include <QJsonObject>
#include <QString>
#include <memory>

class CMachine;
class CSocketTovi;

// The steps of one operation on one machine, plugged into a session. The session calls OnStep with
// LoginReply right after a successful login, and afterwards with the step whose reply has just
// completed successfully. The job sends its next request through the session (SendRequest,
// BeginUploadFile, BeginUploadImage, BeginDownload) and answers Wait, or ends the machine's job.
class CSessionJob
{
public:
    enum Answer
    {
        Wait,   // a request has been sent; the session waits for its reply
        Done,   // the job ended normally: 1 progress unit
        Abandon // the job ended without success, or the step is not one the job knows: 2 units
    };

    virtual ~CSessionJob() = default;
    virtual Answer OnStep(CSocketTovi& session, SessionStep step) = 0;
    // Called when the current machine's job ends, however it ended (done, abandoned, failed, timed
    // out), before the session moves on: the place to release what the job made for the machine.
    virtual void OnEnd(CSocketTovi& session) { Q_UNUSED(session); }
    // The row's text when the device refuses the request that `step` answers; empty: the session's own.
    virtual QString FailureText(SessionStep step) const
    {
        Q_UNUSED(step);
        return {};
    }
    // What the machine should report once it is back, when the job ended by restarting it; None otherwise.
    virtual CRestartExpectation AfterRestart(const CMachine& machine) const
    {
        Q_UNUSED(machine);
        return {};
    }
    // What the runner is left to do for the machine once its session ended (called then, once per machine);
    // none by default.
    virtual std::unique_ptr<CJobEpilogue> Epilogue(const CMachine& machine)
    {
        Q_UNUSED(machine);
        return nullptr;
    }

    // How the operations journal names the job's work where the session's kind and source file do not say
    // it: "restore" of a stored backup rather than "install" of a temporary file.
    struct JournalNames
    {
        QString operation;      // empty: the session's kind
        QJsonObject parameters; // added to the session's
        QString sentName;       // the name of the file sent; empty: the source file's
    };
    virtual JournalNames Journal() const { return {}; }
};
