/*
 * Builds the install type list and maps a sent code back to its text. The firmware-5 flag picks
 * which code table each listed entry uses.
 */
#include "apps/CInstallType.h"

#include "apps/CInstallOptions.h"

QList<CInstallType> CInstallType::Listed(bool allFirmware5, bool upgradePossible)
{
    QList<CInstallType> types;
    types.append({QStringLiteral("New Install"), false, CInstallOptions::kNewInstallPreset,
                  allFirmware5 ? kNewInstallCode5 : kNewInstallCode});
    if (upgradePossible)
        types.append({QStringLiteral("Upgrade"), false, CInstallOptions::kUpgradePreset,
                      allFirmware5 ? kUpgradeCode5 : kUpgradeCode});
    // Custom is listed only when every machine runs firmware 5. Its preset is 0 because, being
    // editable, it shows the saved custom options.
    if (allFirmware5)
        types.append({QStringLiteral("Custom"), true, 0, kCustomCode5});
    return types;
}

QString CInstallType::TextOf(int32_t code)
{
    // Both tables map to one text, e.g. 9 and 1 both give "New Install".
    switch (code) {
    case kNewInstallCode5:
    case kNewInstallCode:
        return QStringLiteral("New Install");
    case kUpgradeCode5:
    case kUpgradeCode:
        return QStringLiteral("Upgrade");
    case kCustomCode5:
        return QStringLiteral("Custom");
    default:
        return {};
    }
}
