#pragma once

#include "apps/CInstallOptions.h"
#include "apps/CInstallType.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// What the install procedure gives the install dialog.
struct CInstallDialogInput
{
    QString targetText;           // the single target's address, or "<multiple>"
    bool multipleTargets = false; // the target field is then not editable
    QStringList datasetNames;     // the app's setup names in file order
    QString defaultDataset;       // preselects the first offered name it begins (case-blind)
    QString appVersion;
    bool upgradePossible = false; // every target runs the app's identifier
    bool allFirmware5 = false;    // every target has firmware 5 or later
    uint32_t appSettingsFlags = CInstallOptions::kBaseSettingsFlags;
    uint64_t customOptions = 0; // the saved options of Custom ("custominstall")
    QString lastType;           // the install type last used for this application ("Custom"); empty: none
};

// What the install dialog hands back after OK.
struct CInstallDialogResult
{
    QString targetText;    // as typed (at most 64 characters)
    QString adminPassword; // never logged or shown
    QString dataset;       // empty when the app has none offered
    uint64_t options = 0;  // the install options word
    int32_t installTypeCode = 0;
    uint64_t customOptions = 0; // to be saved as "custominstall"
};

// The install dialog's rules without its widgets: the offered datasets and the preselection, the install
// types, the fourteen option rows and the words they make. The dialog mirrors this state in its controls.
class CInstallDialogModel
{
public:
    static constexpr int kTargetMaxLength = 64;

    explicit CInstallDialogModel(CInstallDialogInput input);

    const CInstallDialogInput& Input() const { return input; }

    // The names that do not begin with "!", in order.
    static QStringList OfferedDatasets(const QStringList& names);
    // The first offered name that begins with defaultDataset, compared case-blind; else 0; -1 for none.
    static int PreselectedDataset(const QStringList& offered, QStringView defaultDataset);

    const QStringList& Datasets() const { return datasets; }
    int DatasetIndex() const { return datasetIndex; }
    QString Dataset() const { return datasetIndex >= 0 ? datasets[datasetIndex] : QString(); }
    // The dataset label and list are hidden when the app has no setups at all.
    bool DatasetListShown() const { return !input.datasetNames.isEmpty(); }
    // A single dataset is shown but cannot be changed.
    bool DatasetListEnabled() const { return datasets.size() != 1; }
    // The operator picks another dataset: the type list starts again at its preselected entry.
    void SelectDataset(int index);
    // The type preselected: Upgrade whenever it is offered (it keeps every machine's values), else the type
    // last used for this application, else the first.
    int PreselectedType() const;

    const QList<CInstallType>& Types() const { return types; }
    int TypeIndex() const { return typeIndex; }
    const CInstallType& Type() const { return types[typeIndex]; }
    // The operator picks an install type: Custom's rows are saved when leaving it, and the rows show the
    // chosen type's word (Custom: the saved custom options).
    void SelectType(int index);

    // Whether the rows can be edited (the type shown is Custom).
    bool CustomActive() const { return customActive; }
    uint64_t CustomOptions() const { return customOptions; }

    // The choice row k shows, and the choices it offers.
    int RowChoice(int k) const { return rows[size_t(k)]; }
    QList<int> RowChoices(int k) const { return CInstallOptions::Choices(k, input.appSettingsFlags); }
    QString RowText(int k) const { return CInstallOptions::RowText(k, input.appSettingsFlags); }
    bool RowMarked(int k) const { return CInstallOptions::IsMarked(k, input.appSettingsFlags); }
    // Changes row k; false (nothing changed) when the rows are not editable or the row does not offer it.
    bool SetRowChoice(int k, int choice);
    // The options word the rows make.
    uint64_t RowsWord() const;

    // OK: the outputs, with the typed target and password; Custom's rows become the custom options.
    CInstallDialogResult Accept(const QString& targetText, const QString& adminPassword);

private:
    void ShowWord(uint64_t word);

    CInstallDialogInput input;
    QStringList datasets;
    int datasetIndex = -1;
    QList<CInstallType> types;
    int typeIndex = 0;
    bool customActive = false;
    uint64_t customOptions = 0;
    std::array<int, CInstallOptions::kCount> rows{};
};
