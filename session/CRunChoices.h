#pragma once

#include "session/SessionTypes.h"

#include <QString>

class QSettings;

// What the operator chose in the run summary before a fleet run: how many machines at once, the staged
// rollout (batches, a pause for the operator between them, the failures that stop it) and whether machines
// that already run what is sent are left out. Kept per operation, so that the next firmware run starts
// from the last firmware run's choices.
struct CRunChoices
{
    int sessions = 8;
    int batch = 0;        // machines per batch; 0: one batch of all
    bool pause = false;   // wait for the operator between batches (tovictl --pause)
    int failureLimit = 0; // 0: never stop
    bool skipCurrent = false;

    // Whether a run of the operation over that many machines opens the summary first.
    static bool Offered(SessionOperation kind, int machines);
    // The operation's last choices, `defaults` for what was never chosen.
    static CRunChoices Load(QSettings& settings, SessionOperation kind, const CRunChoices& defaults);
    void Save(QSettings& settings, SessionOperation kind) const;
    // "runsummary/firmware".
    static QString SettingsGroup(SessionOperation kind);
};
