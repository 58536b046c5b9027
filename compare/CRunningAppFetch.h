#pragma once

#include "machines/CMachineList.h"
#include "session/SessionTypes.h"

#include <QHash>
#include <QString>
#include <memory>

class CMachine;
class CSessionLauncher;
class CSessionPrompt;

// Fetches the application each machine runs, as Get a Backup does, into a folder the caller gives (a
// temporary one for a comparison), in one run: the Remote System details and the password are asked once.
class CRunningAppFetch
{
public:
    CRunningAppFetch(CSessionPrompt& prompt, CSessionLauncher& launcher) : prompt(prompt), launcher(launcher)
    {
    }

    CommandOutcome Run(const CMachineList& machines, const QString& folder);
    // The file a machine's application was saved in; empty when its fetch did not complete.
    QString PathOf(const CMachine* machine) const { return fetched->value(machine); }

private:
    CSessionPrompt& prompt;
    CSessionLauncher& launcher;
    std::shared_ptr<QHash<const CMachine*, QString>> fetched =
        std::make_shared<QHash<const CMachine*, QString>>();
};
