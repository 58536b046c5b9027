/*
 * Sends the session's command text once the login is answered, then ends the job on whichever step
 * comes next.
 */
#include "session/CCommandJob.h"

#include "base/TextCodec.h"
#include "session/CSocketTovi.h"

CSessionJob::Answer CCommandJob::OnStep(CSocketTovi& session, SessionStep step)
{
    // The optional done text is shown only after the command's own reply.
    if (step == SessionStep::CommandReply && !doneText.isEmpty())
        session.SetStatus(doneText);
    if (step != SessionStep::LoginReply)
        return Done;
    session.SetStatus(QStringLiteral("Sending Command."));
    QByteArray payload = ToUtf8(session.TakeCommandText());
    // The command goes out as UTF-8 followed by a terminating zero byte.
    payload.append('\0');
    session.SendRequest(SessionProtocol::XmlCommand, 0, SessionStep::CommandReply, payload);
    return Wait;
}
