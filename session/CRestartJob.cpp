/*
 * The restart job advances one step per reply: the login reply leads to stopping the runtime, and
 * the stop reply leads to restarting it with the session's parameter. The restart reply ends the
 * job; any other step abandons it. A machine is expected back only after the restart was
 * acknowledged.
 */
#include "session/CRestartJob.h"

#include "session/CSocketTovi.h"

CSessionJob::Answer CRestartJob::OnStep(CSocketTovi& session, SessionStep step)
{
    switch (step) {
    case SessionStep::LoginReply:
        session.SetStatus(QStringLiteral("Stopping runtime"));
        session.SendRequest(SessionProtocol::RuntimeControl, SessionProtocol::StopRuntime,
                            SessionStep::StopReply);
        return Wait;
    case SessionStep::StopReply:
        session.SetStatus(QStringLiteral("Restarting runtime"));
        session.SendRequest(SessionProtocol::RuntimeControl, session.RestartParameter(),
                            SessionStep::RestartReply);
        return Wait;
    case SessionStep::RestartReply:
        session.SetStatus(QStringLiteral("Ok."));
        restarted = true;
        return Done;
    default:
        return Abandon;
    }
}

CRestartExpectation CRestartJob::AfterRestart(const CMachine&) const
{
    CRestartExpectation expectation;
    if (restarted)
        expectation.kind = CRestartExpectation::Back;
    return expectation;
}
