#pragma once

#include "apps/CAppKeys.h"
#include "session/SessionTypes.h"

#include <QString>

class CBackupHistory;
class CMachine;
class CSessionLauncher;
struct CBackupRecord;

// Restore: a stored backup goes back onto its machine exactly as it was stored (CRestoreJob), and is proven
// there: once the machine is back, what it runs is fetched and compared with the backup (CRestoreCheck). The
// window's Backup History offers it; the operator has confirmed and given the password before.
class CRestoreCommand
{
public:
    CRestoreCommand(CSessionLauncher& launcher, const CAppKeys& keys) : launcher(launcher), keys(keys) {}

    // NothingToDo with `error` when the backup cannot be read or is no application file: nothing is sent
    // then.
    CommandOutcome Run(CMachine& machine, const CBackupRecord& record, const CBackupHistory& history,
                       const QString& password, QString& error);

    // The setting groups an application file carries (its setup's SYSTEM element); the base groups when it
    // has none or does not read.
    static uint32_t AppSettingsFlags(const QString& path, const CAppKeys& keys);

private:
    CSessionLauncher& launcher;
    CAppKeys keys;
};
