#pragma once

#include "session/CSessionJob.h"

#include <QString>

// The Command operation's steps: send the session's command text as an XML command; the session shows
// "Reconfigured" or "Reconfigure Failed" from the reply, and a command other than Reconfigure then ends with
// a text of its own (an ident: "Ident lights strobing").
class CCommandJob : public CSessionJob
{
public:
    explicit CCommandJob(QString doneText = {}) : doneText(std::move(doneText)) {}
    Answer OnStep(CSocketTovi& session, SessionStep step) override;

private:
    QString doneText;
};
