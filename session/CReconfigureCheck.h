#pragma once

#include "session/CConfigureSettings.h"

#include <QString>

class CMachine;

// After a Reconfigure sent by broadcast, which no machine answers: once the network has been asked again,
// whether the machine's answer shows the settings sent. A machine that refused the document (a wrong admin
// password) still answers with its old settings.
class CReconfigureCheck
{
public:
    CReconfigureCheck(const CMachine& machine, const CConfigureSettings& sent);

    const QString& SystemId() const { return systemId; }
    int Port() const { return port; }
    // `found`: the machine's record after the new answers, looked up by system ID; none when it did not
    // answer.
    bool Confirmed(const CMachine* found) const;
    // The operator's text: "press-7 (198.18.1.7) shows the new settings." or "... not confirmed: check the
    // password."
    QString Text(const CMachine* found) const;

private:
    QString systemId;
    int port = 0;
    QString name;
    CConfigureSettings sent; // without the password
};
