#pragma once

#include "apps/CInstallPrompt.h"

// The install answers of a Restore: a stored backup goes back onto its machine exactly as it was taken. Every
// setting group the application carries takes the application's values and none is reset, so nothing of the
// machine's current state is carried over (its running application is not even fetched); groups the
// application has no values for stay as they are. The dataset is the one the backup was running.
class CRestoreInstallPrompt : public CInstallPrompt
{
public:
    CRestoreInstallPrompt(QString dataset, QString password)
        : dataset(std::move(dataset)), password(std::move(password))
    {
    }

    // The options word of a restore for an application carrying these setting groups.
    static uint64_t RestoreOptions(uint32_t appSettingsFlags);

    // A restore never browses: the file is the stored backup.
    bool ChooseApplication(const QString&, const QString&, QString&) override { return false; }
    bool AskInstall(const CInstallDialogInput& input, CInstallDialogResult& result) override;

private:
    QString dataset;
    QString password;
};
