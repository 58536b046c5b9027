// The answers of a Restore: the stored application goes back as it was, nothing of the machine carried over.

#include "apps/CRestoreInstallPrompt.h"
#include "apps/CInstallOptions.h"
#include "apps/CInstallType.h"

#include <gtest/gtest.h>

// For both flag words, RestoreOptions takes Keypad Constants from the app and Totals from the
// machine. Users follows bit 0x20 of the flags. No group is ever reset, and the word sets no bit
// outside kUsedBits.
TEST(CRestoreInstallPrompt, EveryGroupTheAppCarriesComesFromItAndNothingIsReset)
{
    constexpr int kKeypadConstants = 0, kTotals = 11, kUsers = 12;
    // The two flag words are checked the same way. Only the Users expectation differs, and it
    // follows whether each word has 0x20 set.
    for (const uint32_t flags : {CInstallOptions::kBaseSettingsFlags, 0x3FEu}) {
        const uint64_t word = CRestoreInstallPrompt::RestoreOptions(flags);
        // Keypad Constants from the app: the install sends the file without fetching the running one.
        EXPECT_EQ(CInstallOptions::Choice(word, kKeypadConstants), CInstallOptions::UseApp) << flags;
        // Totals come from the target whatever the flags are, so a Restore keeps the machine's
        // running totals.
        EXPECT_EQ(CInstallOptions::Choice(word, kTotals), CInstallOptions::UseTarget) << flags;
        EXPECT_EQ(CInstallOptions::Choice(word, kUsers),
                  flags & 0x20 ? CInstallOptions::UseApp : CInstallOptions::UseTarget)
            << flags;
        // Every group from 0 to kCount - 1 is checked, so a group added later is covered without
        // changing this loop.
        for (int k = 0; k < CInstallOptions::kCount; ++k)
            EXPECT_NE(CInstallOptions::Choice(word, k), CInstallOptions::Reset) << "group " << k;
        // Bits outside kUsedBits must stay zero, so that comparing two option words compares only
        // real choices.
        EXPECT_EQ(word & ~CInstallOptions::kUsedBits, 0u);
    }
}

TEST(CRestoreInstallPrompt, TheBackupsDatasetAndTheTypeForTheFirmware)
{
    // Each case pairs the app's dataset list, the dataset the prompt was built with and the
    // firmware flag with the dataset and type code that AskInstall should answer.
    struct Case
    {
        const char* name;
        QStringList datasets;
        const char* wanted;
        bool firmware5;
        const char* dataset;
        int32_t code;
    };
    // A wanted name that is missing or starts with "!" falls back to the first listed name without
    // "!". With no names the dataset is empty. Firmware 5 gives kCustomCode5 and firmware 4 gives
    // kNewInstallCode.
    const Case cases[] = {
        {"its own dataset", {"Day", "Night"}, "Night", true, "Night", CInstallType::kCustomCode5},
        {"firmware 4", {"Day", "Night"}, "Night", false, "Night", CInstallType::kNewInstallCode},
        {"a dataset the file lacks", {"Day", "Night"}, "Gone", true, "Day", CInstallType::kCustomCode5},
        {"a hidden dataset is not offered",
         {"!Hidden", "Day"},
         "!Hidden",
         true,
         "Day",
         CInstallType::kCustomCode5},
        {"no dataset", {}, "Day", true, "", CInstallType::kCustomCode5},
    };
    for (const Case& c : cases) {
        // The prompt holds the wanted dataset and the admin password. AskInstall copies the
        // password into the result, and the target text comes back unchanged from the input.
        CRestoreInstallPrompt prompt(QString::fromLatin1(c.wanted), QStringLiteral("s3cret"));
        CInstallDialogInput input;
        input.targetText = QStringLiteral("198.18.1.4");
        input.datasetNames = c.datasets;
        input.allFirmware5 = c.firmware5;
        // 77 is just a recognisable value; AskInstall must hand the saved Custom choices back
        // untouched.
        input.customOptions = 77;
        CInstallDialogResult result;
        // The ASSERT stops the whole test at the first case whose prompt refuses, and the case
        // name is reported with it.
        ASSERT_TRUE(prompt.AskInstall(input, result)) << c.name;
        EXPECT_EQ(result.dataset, QString::fromLatin1(c.dataset)) << c.name;
        EXPECT_EQ(result.installTypeCode, c.code) << c.name;
        EXPECT_EQ(result.targetText, input.targetText) << c.name;
        EXPECT_EQ(result.adminPassword, QStringLiteral("s3cret")) << c.name;
        EXPECT_EQ(result.customOptions, 77u) << "the saved Custom choices stay";
    }
    QString path;
    // With no applications to choose from, ChooseApplication answers false.
    EXPECT_FALSE(CRestoreInstallPrompt(QString(), QString()).ChooseApplication({}, {}, path));
}
