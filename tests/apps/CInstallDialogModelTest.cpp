/*
 * Tests the install dialog's model. It turns a CInstallDialogInput into the dataset list, the type
 * list and the option rows the dialog shows, and Accept turns the choices back into a
 * CInstallDialogResult. Firmware5 builds an input with two datasets where Upgrade is possible.
 * TypeIndex finds a type by its text so the tests do not depend on list order. The cases cover
 * dataset filtering and preselection, how the chosen type drives the rows word, Custom edits kept
 * across type and dataset switches, the preselection rules and the length limit on the target.
 */
#include "apps/CInstallDialogModel.h"

#include <gtest/gtest.h>

#include "TestPrinters.h"

namespace {

constexpr uint32_t kAllSettings = 0x3FE;

// The customOptions argument is passed as the caller's saved Custom rows.
CInstallDialogInput Firmware5(uint64_t customOptions = 0)
{
    CInstallDialogInput input;
    input.targetText = u"198.18.1.5"_qs;
    input.datasetNames = {u"DataSet1"_qs, u"DataSet2"_qs};
    input.allFirmware5 = true;
    input.upgradePossible = true;
    input.appSettingsFlags = kAllSettings;
    input.customOptions = customOptions;
    return input;
}

// Linear search by displayed text; returns -1 when no type has that text.
int TypeIndex(const CInstallDialogModel& model, QStringView text)
{
    for (int i = 0; i < model.Types().size(); ++i) {
        if (model.Types()[i].text == text)
            return i;
    }
    return -1;
}

} // namespace

// In these cases, names starting with "!" are never offered. The default matches by a prefix
// regardless of case: "data" picks DataSet1 at index 1, and "B" picks "bee" because "!B" is
// hidden. No match falls back to index 0, and with nothing offered the index is -1.
TEST(CInstallDialogModel, DatasetsHideBangNamesAndPreselectByPrefix)
{
    const struct
    {
        QStringList names;
        const char16_t* defaultDataset;
        QStringList offered;
        int selected;
        bool enabled;
    } cases[] = {
        {{u"DataSet1"_qs, u"!Hidden"_qs}, u"", {u"DataSet1"_qs}, 0, false},
        {{u"Other"_qs, u"DataSet1"_qs, u"DataSet2"_qs},
         u"data",
         {u"Other"_qs, u"DataSet1"_qs, u"DataSet2"_qs},
         1,
         true},
        {{u"Other"_qs, u"DataSet1"_qs}, u"Nothing", {u"Other"_qs, u"DataSet1"_qs}, 0, true},
        {{u"A"_qs, u"!B"_qs, u"bee"_qs}, u"B", {u"A"_qs, u"bee"_qs}, 1, true},
        {{u"!Only"_qs}, u"", {}, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.join(u',').toStdString());
        CInstallDialogInput input = Firmware5();
        input.datasetNames = c.names;
        input.defaultDataset = QString::fromUtf16(c.defaultDataset);
        CInstallDialogModel model(input);
        EXPECT_EQ(model.Datasets(), c.offered);
        EXPECT_EQ(model.DatasetIndex(), c.selected);
        EXPECT_EQ(model.DatasetListEnabled(), c.enabled);
        EXPECT_TRUE(model.DatasetListShown());
        // Accept returns the selected offered name, or an empty string when nothing is selected.
        EXPECT_EQ(model.Accept({}, {}).dataset, c.selected >= 0 ? c.offered[c.selected] : QString());
    }

    // With no names at all the list is hidden, whereas a list whose names are all hidden is still
    // shown, as in the last case.
    CInstallDialogInput none = Firmware5();
    none.datasetNames.clear();
    CInstallDialogModel model(none);
    EXPECT_FALSE(model.DatasetListShown());
    EXPECT_TRUE(model.Accept({}, {}).dataset.isEmpty());
}

TEST(CInstallDialogModel, TypesSetTheRowsAndOnlyCustomEdits)
{
    CInstallDialogInput input = Firmware5();
    input.appSettingsFlags = CInstallOptions::kBaseSettingsFlags;
    CInstallDialogModel model(input);
    EXPECT_EQ(model.Type().text, u"Upgrade"_qs) << "every target runs the app: Upgrade is preselected";
    // Upgrade's rows word is 0.
    EXPECT_EQ(model.RowsWord(), 0u);
    model.SelectType(TypeIndex(model, u"New Install"));
    EXPECT_FALSE(model.CustomActive());
    EXPECT_EQ(model.RowsWord(),
              CInstallOptions::Shown(CInstallOptions::kNewInstallPreset, input.appSettingsFlags));
    EXPECT_EQ(model.RowChoice(1), CInstallOptions::UseTarget) << "marked row shows the fall-back";
    EXPECT_EQ(model.RowChoice(7), CInstallOptions::UseApp) << "printer settings are always carried";
    EXPECT_FALSE(model.SetRowChoice(4, CInstallOptions::Reset)) << "New Install rows are fixed";

    model.SelectType(TypeIndex(model, u"Upgrade"));
    EXPECT_EQ(model.RowsWord(), 0u);
    EXPECT_FALSE(model.CustomActive());

    // Only Custom makes the rows editable; each refusal below leaves the rows unchanged.
    model.SelectType(TypeIndex(model, u"Custom"));
    EXPECT_TRUE(model.CustomActive());
    EXPECT_FALSE(model.SetRowChoice(1, CInstallOptions::UseApp)) << "not offered: the app carries no values";
    EXPECT_FALSE(model.SetRowChoice(0, CInstallOptions::Reset)) << "Keypad Constants offers no reset";
    EXPECT_FALSE(model.SetRowChoice(14, CInstallOptions::UseTarget));
    EXPECT_TRUE(model.SetRowChoice(11, CInstallOptions::Reset));

    // The only edit was row 11 set to Reset, expected as 2 << 22. Since Custom was accepted, the
    // saved custom options equal the options sent, and Custom's code is 8.
    const CInstallDialogResult result = model.Accept(u"198.18.1.6"_qs, u"secret"_qs);
    EXPECT_EQ(result.installTypeCode, 8);
    EXPECT_EQ(result.options, uint64_t(2) << 22);
    EXPECT_EQ(result.customOptions, result.options);
    EXPECT_EQ(result.targetText, u"198.18.1.6"_qs);
    EXPECT_EQ(result.adminPassword, u"secret"_qs);
}

TEST(CInstallDialogModel, CustomRowsSurviveSwitchingTypesAndDatasets)
{
    // The caller's saved Custom rows: only row 3, set to UseApp.
    const uint64_t saved = CInstallOptions::WithChoice(0, 3, CInstallOptions::UseApp);
    CInstallDialogModel model(Firmware5(saved));
    const int custom = TypeIndex(model, u"Custom");
    const int newInstall = TypeIndex(model, u"New Install");

    model.SelectType(custom);
    EXPECT_EQ(model.RowsWord(), saved) << "Custom shows the saved options";
    ASSERT_TRUE(model.SetRowChoice(12, CInstallOptions::Reset));
    const uint64_t changed = CInstallOptions::WithChoice(saved, 12, CInstallOptions::Reset);

    // New Install shows its preset, while CustomOptions keeps the edited word for when Custom
    // returns.
    model.SelectType(newInstall);
    EXPECT_EQ(model.RowsWord(), CInstallOptions::kNewInstallPreset);
    EXPECT_EQ(model.CustomOptions(), changed);
    model.SelectType(custom);
    EXPECT_EQ(model.RowsWord(), changed) << "the changed rows come back";

    // Another dataset starts the type list again at its preselected entry (Upgrade here); the rows follow
    // the type shown, Custom's are kept.
    ASSERT_TRUE(model.SetRowChoice(4, CInstallOptions::Reset));
    const uint64_t changedAgain = CInstallOptions::WithChoice(changed, 4, CInstallOptions::Reset);
    // Changing the dataset resets the type to the preselected Upgrade, so Accept sends Upgrade's
    // preset and code 10. The customOptions result still carries both Custom edits.
    model.SelectDataset(1);
    EXPECT_EQ(model.Type().text, u"Upgrade"_qs);
    EXPECT_FALSE(model.CustomActive());
    EXPECT_EQ(model.RowsWord(), CInstallOptions::kUpgradePreset);
    const CInstallDialogResult result = model.Accept({}, {});
    EXPECT_EQ(result.options, CInstallOptions::kUpgradePreset);
    EXPECT_EQ(result.installTypeCode, 10);
    EXPECT_EQ(result.dataset, u"DataSet2"_qs);
    EXPECT_EQ(result.customOptions, changedAgain);

    // A fresh dialog (the last one cancelled) starts from the caller's saved options.
    CInstallDialogModel again(Firmware5(saved));
    again.SelectType(custom);
    EXPECT_EQ(again.RowsWord(), saved);
}

// Pressing Enter must not replace the machines' values by default: Upgrade whenever it is offered, else the
// type last used for this application where it is listed, else the first (New Install).
TEST(CInstallDialogModel, PreselectsUpgradeElseTheTypeLastUsed)
{
    // Upgrade wins whenever it is possible, whatever the firmware. A last type of Custom is kept
    // only when all targets run firmware 5. A last type of Upgrade that is not offered falls back
    // to New Install.
    const struct
    {
        bool upgradePossible;
        bool allFirmware5;
        const char16_t* lastType;
        const char16_t* preselected;
    } cases[] = {
        {true, true, u"Custom", u"Upgrade"},       {true, false, u"", u"Upgrade"},
        {false, true, u"Custom", u"Custom"},       {false, true, u"", u"New Install"},
        {false, false, u"Custom", u"New Install"}, {false, true, u"Upgrade", u"New Install"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.lastType).toStdString() + (c.upgradePossible ? " upgradable" : "") +
                     (c.allFirmware5 ? " fw5" : ""));
        CInstallDialogInput input = Firmware5();
        input.upgradePossible = c.upgradePossible;
        input.allFirmware5 = c.allFirmware5;
        input.lastType = QString::fromUtf16(c.lastType);
        CInstallDialogModel model(input);
        EXPECT_EQ(model.Type().text, QString::fromUtf16(c.preselected));
        // Right after construction the current type is the preselected one, and Custom's
        // editability follows the type shown.
        EXPECT_EQ(model.TypeIndex(), model.PreselectedType());
        EXPECT_EQ(model.CustomActive(), model.Type().editable);
    }
}

TEST(CInstallDialogModel, TargetIsLimitedTo64Characters)
{
    CInstallDialogInput input = Firmware5();
    // A 70-character target is cut to 64 on input, and an 80-character typed target is cut to 64
    // by Accept.
    input.targetText = QString(70, u'x');
    CInstallDialogModel model(input);
    EXPECT_EQ(model.Input().targetText.size(), 64);
    EXPECT_EQ(model.Accept(QString(80, u'y'), {}).targetText.size(), 64);
}
