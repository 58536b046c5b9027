/*
 * Tests the install-options word and the install-type tables through static calls only, so no
 * state is shared and order does not matter. Each option group holds two bits of a 64-bit word.
 * The SYSTEM element of an app's setup document gives a flags mask, and that mask decides which
 * choices each row offers and which rows are marked. FlagsOf turns a SETUPS text into that mask.
 */
#include "apps/CInstallOptions.h"
#include "apps/CInstallType.h"
#include "base/CGXml.h"

#include <gtest/gtest.h>

#include "TestPrinters.h"

namespace {

// 0x3FE sets bits 1 to 9: the mask a SYSTEM holding every counted element yields, against 0x02 for
// a document without SYSTEM.
constexpr uint32_t kAllSettings = 0x3FE;

uint32_t FlagsOf(const char16_t* setups)
{
    // Parse errors fail the test, but AppSettingsFlags is still called on whatever root the parse
    // left.
    CGXml doc;
    QString error;
    EXPECT_EQ(doc.ParseText(u"SETUPS", QString::fromUtf16(setups), error, 256, u"SETUPS"), XmlOk)
        << error.toStdString();
    return CInstallOptions::AppSettingsFlags(doc.GetRoot());
}

} // namespace

TEST(CInstallOptions, GroupKTakesBits2kAnd2kPlus1)
{
    // Group k gets choice k % 3, so every group is filled and values 0, 1 and 2 all appear before
    // reading them back.
    uint64_t word = 0;
    for (int k = 0; k < CInstallOptions::kCount; ++k)
        word = CInstallOptions::WithChoice(word, k, k % 3);
    for (int k = 0; k < CInstallOptions::kCount; ++k)
        EXPECT_EQ(CInstallOptions::Choice(word, k), k % 3) << k;
    // No bit outside kUsedBits may be set after all groups are written.
    EXPECT_EQ(word & ~CInstallOptions::kUsedBits, 0u);
    // Group 13 sits at bits 26 and 27, so Reset (2) becomes 2 << 26.
    EXPECT_EQ(CInstallOptions::WithChoice(0, 13, CInstallOptions::Reset), uint64_t(2) << 26);
    // 0xF holds 3 in groups 0 and 1. Writing UseTarget (0) to group 1 clears bits 2 and 3 and
    // leaves group 0's 0x3.
    EXPECT_EQ(CInstallOptions::WithChoice(0xF, 1, CInstallOptions::UseTarget), 0x3u) << "other groups kept";

    // New Install: every group from the app but Alarm/Event Logs kept, Reports and Totals cleared.
    for (int k = 0; k < CInstallOptions::kCount; ++k) {
        // Group 5 is Alarm/Event Logs and groups 9 and 11 are Reports and Totals, as the row table
        // below names them.
        const int expected = k == 5                ? CInstallOptions::UseTarget
                             : (k == 9 || k == 11) ? CInstallOptions::Reset
                                                   : CInstallOptions::UseApp;
        EXPECT_EQ(CInstallOptions::Choice(CInstallOptions::kNewInstallPreset, k), expected)
            << CInstallOptions::RowAt(k).text.toString().toStdString();
    }
}

TEST(CInstallOptions, AppSettingsFlagsFromTheSystemElement)
{
    const struct
    {
        const char16_t* setups;
        uint32_t flags;
    } cases[] = {
        {u"<SETUPS><SETUP><NAME>A</NAME></SETUP></SETUPS>", 0x02},
        {u"<SETUPS><SYSTEM/></SETUPS>", 0x02},
        {u"<SETUPS><SYSTEM><SDCARD/><FTP/><REPORT_ROUTING/><USERS/><DATETIME><DST/><NTP/></DATETIME>"
         u"<NUMBERFORMAT/></SYSTEM></SETUPS>",
         kAllSettings},
        {u"<SETUPS><SYSTEM><DATETIME/></SYSTEM></SETUPS>", 0x42},
        {u"<SETUPS><SYSTEM><DST/><NTP/><DATETIME/></SYSTEM></SETUPS>", 0x42}, // outside DATETIME: not counted
        {u"<SETUPS><SYSTEM FTP=\"1\"><USERS>x</USERS></SYSTEM></SETUPS>",
         0x22},                                                             // attributes are not elements
        {u"<SETUPS><SETUP><SYSTEM><FTP/></SYSTEM></SETUP></SETUPS>", 0x02}, // only below the root
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlagsOf(c.setups), c.flags) << QString::fromUtf16(c.setups).toStdString();
    // A null root gives the same base flags as a document without SYSTEM.
    EXPECT_EQ(CInstallOptions::AppSettingsFlags(nullptr), 0x02u);
}

TEST(CInstallOptions, RowsOfferAppValuesOnlyWhenTheAppCarriesThem)
{
    using C = CInstallOptions;
    const QList<int> all{0, 1, 2}, keepOrApp{0, 1}, keepOrReset{0, 2}, keepOnly{0};
    const struct
    {
        int k;
        const char16_t* text;
        QList<int> withAll;
        QList<int> withBase;
    } rows[] = {
        {0, u"Keypad Constants", keepOrApp, keepOrApp},
        {1, u"Date/Time Settings", all, keepOrReset},
        {2, u"DST Settings", all, keepOrReset},
        {3, u"FTP Settings", all, keepOrReset},
        {4, u"Historicals", all, all},
        {5, u"Alarm/Event Logs", keepOrReset, keepOrReset},
        {6, u"NTP Settings", all, keepOrReset},
        {7, u"Printer Settings", all, all},
        {8, u"Report Routing", all, keepOrReset},
        {9, u"Reports", keepOrReset, keepOrReset},
        {10, u"SD Card Settings", all, keepOrReset},
        {11, u"Totals", keepOrReset, keepOrReset},
        {12, u"Users", all, keepOrReset},
        {13, u"Number Format Settings", all, keepOrReset},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.k);
        const QString text = QString::fromUtf16(row.text);
        EXPECT_EQ(C::RowText(row.k, kAllSettings), text);
        EXPECT_EQ(C::Choices(row.k, kAllSettings), row.withAll);
        EXPECT_EQ(C::Choices(row.k, C::kBaseSettingsFlags), row.withBase);
        // A row is marked exactly when the base mask offers it fewer choices than the full one.
        const bool marked = row.withAll != row.withBase;
        EXPECT_EQ(C::IsMarked(row.k, C::kBaseSettingsFlags), marked);
        EXPECT_EQ(C::RowText(row.k, C::kBaseSettingsFlags), marked ? text + u" [*]"_qs : text);
        // New Install on an app without SYSTEM: the marked rows fall back to "Use target values".
        EXPECT_EQ(C::ShownChoice(C::kNewInstallPreset, row.k, C::kBaseSettingsFlags),
                  marked ? int(C::UseTarget) : C::Choice(C::kNewInstallPreset, row.k));
        // RowIndex matches the upper-cased text, so the lookup ignores case; "Keypad" alone
        // matches no row.
        EXPECT_EQ(C::RowIndex(text.toUpper()), row.k);
    }
    EXPECT_EQ(C::RowIndex(u"Keypad"), -1);
    // Reset on a row offering only keep or app values shows keep; bits above the 14 groups are dropped.
    EXPECT_EQ(C::Shown(C::WithChoice(uint64_t(1) << 40, 0, C::Reset), kAllSettings), 0u);
    EXPECT_EQ(C::ChoiceText(0), u"Use target values"_qs);
    EXPECT_EQ(C::ChoiceText(1), u"Use application values"_qs);
    EXPECT_EQ(C::ChoiceText(2), u"Reset/clear"_qs);
    // Any choice past the three known ones has no text.
    EXPECT_TRUE(C::ChoiceText(3).isEmpty());
}

TEST(CInstallType, TablesByFirmwareAndUpgrade)
{
    const struct
    {
        bool firmware5, upgrade;
        QStringList texts;
        QList<int32_t> codes;
    } cases[] = {
        {true, true, {u"New Install"_qs, u"Upgrade"_qs, u"Custom"_qs}, {9, 10, 8}},
        {true, false, {u"New Install"_qs, u"Custom"_qs}, {9, 8}},
        {false, true, {u"New Install"_qs, u"Upgrade"_qs}, {1, 4}},
        {false, false, {u"New Install"_qs}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firmware5 << c.upgrade);
        // Firmware 5 lists codes 9, 10 and 8; older firmware lists 1 and 4. Upgrade only adds its
        // row.
        const QList<CInstallType> types = CInstallType::Listed(c.firmware5, c.upgrade);
        QStringList texts;
        QList<int32_t> codes;
        for (const CInstallType& type : types) {
            texts << type.text;
            codes << type.code;
            // Only Custom is editable, and only New Install carries a preset word; every other
            // type's preset is 0.
            EXPECT_EQ(type.editable, type.text == u"Custom");
            if (type.text == u"New Install")
                EXPECT_EQ(type.preset, 0x05995155u);
            else
                EXPECT_EQ(type.preset, 0u);
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(codes, c.codes);
    }
}
