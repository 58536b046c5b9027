/*
 * Persists the run summary's choices in QSettings and decides when the summary is offered at all.
 * Each operation gets its own settings group. Load reads five keys and falls back to the caller's
 * defaults for any key that is missing. It also clamps counts that are out of range. Save writes
 * the same five keys back. Both open the group before they touch the settings and close it before
 * they return.
 */
#include "session/CRunChoices.h"

#include <QSettings>

bool CRunChoices::Offered(SessionOperation kind, int machines)
{
    // Fewer than two machines never open the summary, whatever the operation; this includes 0 and
    // negative counts.
    if (machines < 2)
        return false;
    return kind == SessionOperation::Firmware || kind == SessionOperation::IoFirmware ||
           kind == SessionOperation::InstallApp || kind == SessionOperation::Restart;
}

QString CRunChoices::SettingsGroup(SessionOperation kind)
{
    switch (kind) {
    case SessionOperation::Firmware:
        return QStringLiteral("runsummary/firmware");
    case SessionOperation::IoFirmware:
        return QStringLiteral("runsummary/iofirmware");
    case SessionOperation::InstallApp:
        return QStringLiteral("runsummary/install");
    case SessionOperation::Restart:
        return QStringLiteral("runsummary/restart");
    // Every operation not named above, such as Poll or Backup, shares the one "other" group;
    // Offered never opens the summary for these operations.
    default:
        return QStringLiteral("runsummary/other");
    }
}

CRunChoices CRunChoices::Load(QSettings& settings, SessionOperation kind, const CRunChoices& defaults)
{
    CRunChoices choices;
    settings.beginGroup(SettingsGroup(kind));
    choices.sessions = settings.value(QStringLiteral("sessions"), defaults.sessions).toInt();
    // A negative stored batch becomes 0, which the header defines as one batch of all machines.
    choices.batch = qMax(0, settings.value(QStringLiteral("batch"), defaults.batch).toInt());
    choices.pause = settings.value(QStringLiteral("pause"), defaults.pause).toBool();
    choices.failureLimit =
        qMax(0, settings.value(QStringLiteral("failurelimit"), defaults.failureLimit).toInt());
    choices.skipCurrent = settings.value(QStringLiteral("skipcurrent"), defaults.skipCurrent).toBool();
    settings.endGroup();
    // Checked after the group is closed: a stored session count of 0 or below is replaced by
    // defaults.sessions. With default-constructed defaults this gives 8. The default's own value
    // is taken as it is.
    if (choices.sessions < 1)
        choices.sessions = defaults.sessions;
    return choices;
}

void CRunChoices::Save(QSettings& settings, SessionOperation kind) const
{
    settings.beginGroup(SettingsGroup(kind));
    settings.setValue(QStringLiteral("sessions"), sessions);
    settings.setValue(QStringLiteral("batch"), batch);
    settings.setValue(QStringLiteral("pause"), pause);
    settings.setValue(QStringLiteral("failurelimit"), failureLimit);
    settings.setValue(QStringLiteral("skipcurrent"), skipCurrent);
    settings.endGroup();
}
