/*
 * Describes the fourteen machine-wide setting groups of the install options word and decides, from
 * the setting groups an application carries, which choices each row offers and which one it shows.
 * kRows gives each row its text, a mask of offered choices and the app-settings bit it depends on.
 * IsMarked, Choices, ShownChoice and Shown all read that table through RowAt, so a row index must
 * lie in 0..kCount-1. AppSettingsFlags builds, from an application's setup document, the flags
 * these methods take.
 */
#include "apps/CInstallOptions.h"

#include "base/CGXmlNode.h"

#include <array>

namespace {

// Masks of offered choices, where bit c offers choice c: kKeepOrApp offers Use target and Use
// application values, and kKeepOrReset offers Use target and Reset/clear.
constexpr uint8_t kAll = 0b111;
constexpr uint8_t kKeepOrApp = 0b011;
constexpr uint8_t kKeepOrReset = 0b101;

// Row k is group k of the word. A settingsBit of 0 leaves Use application values unconditional;
// the other bits match those AppSettingsFlags sets, e.g. SD Card Settings 0x04 for SDCARD.
const std::array<CInstallOptions::Row, CInstallOptions::kCount> kRows{{
    {u"Keypad Constants", kKeepOrApp, 0},
    {u"Date/Time Settings", kAll, 0x40},
    {u"DST Settings", kAll, 0x80},
    {u"FTP Settings", kAll, 0x08},
    {u"Historicals", kAll, 0},
    {u"Alarm/Event Logs", kKeepOrReset, 0},
    {u"NTP Settings", kAll, 0x100},
    {u"Printer Settings", kAll, 0x02},
    {u"Report Routing", kAll, 0x10},
    {u"Reports", kKeepOrReset, 0},
    {u"SD Card Settings", kAll, 0x04},
    {u"Totals", kKeepOrReset, 0},
    {u"Users", kAll, 0x20},
    {u"Number Format Settings", kAll, 0x200},
}};

// A child element (not an attribute) of that name.
const CGXmlNode* ElementChild(const CGXmlNode* parent, QStringView name)
{
    // Attribute nodes are children here too, so they are skipped; a null parent gives nullptr.
    for (const CGXmlNode* child = parent ? parent->GetFirstChild() : nullptr; child;
         child = child->GetNext()) {
        if (!child->IsAttribute() && child->GetName() == name)
            return child;
    }
    return nullptr;
}

bool HasElement(const CGXmlNode* parent, QStringView name)
{
    return ElementChild(parent, name) != nullptr;
}

} // namespace

const CInstallOptions::Row& CInstallOptions::RowAt(int k)
{
    return kRows[size_t(k)];
}

QString CInstallOptions::ChoiceText(int choice)
{
    switch (choice) {
    case UseTarget:
        return QStringLiteral("Use target values");
    case UseApp:
        return QStringLiteral("Use application values");
    case Reset:
        return QStringLiteral("Reset/clear");
    default:
        return {};
    }
}

int CInstallOptions::RowIndex(QStringView text)
{
    for (int k = 0; k < kCount; ++k) {
        // An exact, case-blind match, so a marked text still ending in " [*]" gives -1.
        if (text.compare(kRows[size_t(k)].text, Qt::CaseInsensitive) == 0)
            return k;
    }
    return -1;
}

bool CInstallOptions::IsMarked(int k, uint32_t appSettingsFlags)
{
    const uint32_t bit = RowAt(k).settingsBit;
    // Example: FTP Settings (0x08) with flags 0x02 is marked; a row whose bit is 0 never is.
    return bit != 0 && (appSettingsFlags & bit) == 0;
}

QList<int> CInstallOptions::Choices(int k, uint32_t appSettingsFlags)
{
    QList<int> choices;
    for (int choice = UseTarget; choice <= Reset; ++choice) {
        // Example: Alarm/Event Logs (mask 0b101) yields {0, 2}, and a marked FTP Settings row also
        // yields {0, 2}.
        if (!(RowAt(k).offers & (1u << choice)))
            continue;
        if (choice == UseApp && IsMarked(k, appSettingsFlags))
            continue;
        choices << choice;
    }
    return choices;
}

QString CInstallOptions::RowText(int k, uint32_t appSettingsFlags)
{
    QString text = RowAt(k).text.toString();
    if (IsMarked(k, appSettingsFlags))
        text += QStringLiteral(" [*]");
    return text;
}

int CInstallOptions::ShownChoice(uint64_t word, int k, uint32_t appSettingsFlags)
{
    const QList<int> offered = Choices(k, appSettingsFlags);
    const int choice = Choice(word, k);
    // Every row offers choice 0, so offered is never empty and first() is Use target values; a
    // word choice of 1 on Reports, or 3 on any row, shows as 0.
    return offered.contains(choice) ? choice : offered.first();
}

uint64_t CInstallOptions::Shown(uint64_t word, uint32_t appSettingsFlags)
{
    uint64_t shown = 0;
    for (int k = 0; k < kCount; ++k)
        shown = WithChoice(shown, k, ShownChoice(word, k, appSettingsFlags));
    return shown;
}

uint32_t CInstallOptions::AppSettingsFlags(const CGXmlNode* setupsRoot)
{
    // Printer settings are always counted, so a null root or a missing SYSTEM still gives 0x02.
    uint32_t flags = kBaseSettingsFlags;
    const CGXmlNode* system = ElementChild(setupsRoot, u"SYSTEM");
    if (!system)
        return flags;
    if (HasElement(system, u"SDCARD"))
        flags |= 0x04;
    if (HasElement(system, u"FTP"))
        flags |= 0x08;
    if (HasElement(system, u"REPORT_ROUTING"))
        flags |= 0x10;
    if (HasElement(system, u"USERS"))
        flags |= 0x20;
    // DST and NTP count only inside DATETIME. Example: SYSTEM with FTP and a DATETIME holding NTP
    // gives 0x02|0x08|0x40|0x100 = 0x14A.
    if (const CGXmlNode* dateTime = ElementChild(system, u"DATETIME")) {
        flags |= 0x40;
        if (HasElement(dateTime, u"DST"))
            flags |= 0x80;
        if (HasElement(dateTime, u"NTP"))
            flags |= 0x100;
    }
    if (HasElement(system, u"NUMBERFORMAT"))
        flags |= 0x200;
    return flags;
}
