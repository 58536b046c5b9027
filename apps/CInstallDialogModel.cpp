/*
 * Keeps the install dialog's selection state consistent. The constructor works out the offered
 * datasets, the dataset and type preselection and the option rows. Every type change goes through
 * SelectType, which saves Custom's rows before leaving it, and Accept turns the current rows into
 * the options word.
 */
#include "apps/CInstallDialogModel.h"

CInstallDialogModel::CInstallDialogModel(CInstallDialogInput dialogInput)
    : input(std::move(dialogInput)), customOptions(input.customOptions)
{
    // The target is cut to 64 characters here and again in Accept.
    input.targetText.truncate(kTargetMaxLength);
    datasets = OfferedDatasets(input.datasetNames);
    datasetIndex = PreselectedDataset(datasets, input.defaultDataset);
    types = CInstallType::Listed(input.allFirmware5, input.upgradePossible);
    SelectType(PreselectedType());
}

int CInstallDialogModel::PreselectedType() const
{
    int last = -1;
    for (int i = 0; i < types.size(); ++i) {
        // An Upgrade code wins even when the last-used type comes earlier: types Custom, Upgrade
        // with lastType Custom give 1.
        if (types[i].code == CInstallType::kUpgradeCode5 || types[i].code == CInstallType::kUpgradeCode)
            return i;
        if (last < 0 && !input.lastType.isEmpty() && types[i].text == input.lastType)
            last = i;
    }
    // No match leaves -1, which qMax turns into the first entry 0; with an empty list SelectType
    // rejects that 0.
    return qMax(last, 0);
}

QStringList CInstallDialogModel::OfferedDatasets(const QStringList& names)
{
    QStringList offered;
    for (const QString& name : names) {
        if (!name.startsWith(u'!'))
            offered << name;
    }
    return offered;
}

int CInstallDialogModel::PreselectedDataset(const QStringList& offered, QStringView defaultDataset)
{
    if (offered.isEmpty())
        return -1;
    for (int i = 0; i < offered.size(); ++i) {
        // An empty defaultDataset matches the first name, so having no default still picks index
        // 0.
        if (offered[i].startsWith(defaultDataset, Qt::CaseInsensitive))
            return i;
    }
    return 0;
}

void CInstallDialogModel::SelectDataset(int index)
{
    if (index < 0 || index >= datasets.size())
        return;
    datasetIndex = index;
    // The type list starts again at its preselected entry, and the rows show that entry's word: leaving them
    // as they were would send a Custom word under another type's code, and lose Custom's changed rows.
    SelectType(PreselectedType());
}

void CInstallDialogModel::SelectType(int index)
{
    if (index < 0 || index >= types.size())
        return;
    // Custom's rows are saved into customOptions before the index changes, so returning to Custom
    // brings them back.
    if (customActive)
        customOptions = RowsWord();
    typeIndex = index;
    customActive = types[index].editable;
    ShowWord(customActive ? customOptions : types[index].preset);
}

void CInstallDialogModel::ShowWord(uint64_t word)
{
    for (int k = 0; k < CInstallOptions::kCount; ++k)
        rows[size_t(k)] = CInstallOptions::ShownChoice(word, k, input.appSettingsFlags);
}

bool CInstallDialogModel::SetRowChoice(int k, int choice)
{
    // Only a choice that RowChoices offers for row k under the app's settings flags is taken.
    if (!customActive || k < 0 || k >= CInstallOptions::kCount || !RowChoices(k).contains(choice))
        return false;
    rows[size_t(k)] = choice;
    return true;
}

uint64_t CInstallDialogModel::RowsWord() const
{
    uint64_t word = 0;
    for (int k = 0; k < CInstallOptions::kCount; ++k)
        word = CInstallOptions::WithChoice(word, k, rows[size_t(k)]);
    return word;
}

CInstallDialogResult CInstallDialogModel::Accept(const QString& targetText, const QString& adminPassword)
{
    CInstallDialogResult result;
    result.dataset = Dataset();
    result.options = RowsWord();
    result.installTypeCode = Type().code;
    if (customActive)
        customOptions = result.options;
    result.customOptions = customOptions;
    result.targetText = targetText.left(kTargetMaxLength);
    result.adminPassword = adminPassword;
    return result;
}
