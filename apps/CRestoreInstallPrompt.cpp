#include "apps/CRestoreInstallPrompt.h"

#include "apps/CInstallOptions.h"
#include "apps/CInstallType.h"

uint64_t CRestoreInstallPrompt::RestoreOptions(uint32_t appSettingsFlags)
{
    uint64_t word = 0;
    for (int k = 0; k < CInstallOptions::kCount; ++k) {
        const bool fromApp = CInstallOptions::Choices(k, appSettingsFlags).contains(CInstallOptions::UseApp);
        word = CInstallOptions::WithChoice(word, k,
                                           fromApp ? CInstallOptions::UseApp : CInstallOptions::UseTarget);
    }
    return word;
}

bool CRestoreInstallPrompt::AskInstall(const CInstallDialogInput& input, CInstallDialogResult& result)
{
    const QStringList offered = CInstallDialogModel::OfferedDatasets(input.datasetNames);
    result.targetText = input.targetText;
    result.adminPassword = password;
    // The backup's own dataset; a name the file does not offer falls back to the dialog's choice for it.
    result.dataset = offered.contains(dataset) ? dataset
                     : offered.isEmpty()       ? QString()
                                         : offered.value(std::max(0, CInstallDialogModel::PreselectedDataset(
                                                                         offered, input.defaultDataset)));
    result.options = RestoreOptions(input.appSettingsFlags);
    // Custom carries the word to machines of firmware 5; older ones act on Keypad Constants and Totals alone.
    result.installTypeCode = input.allFirmware5 ? CInstallType::kCustomCode5 : CInstallType::kNewInstallCode;
    result.customOptions = input.customOptions; // the operator's saved Custom choices stay as they were
    return true;
}
