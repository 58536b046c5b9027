#pragma once

#include <QList>
#include <QString>
#include <cstdint>

// One entry of the install type list: its text, whether its option rows can be edited (the shown word is
// then the saved custom options), the options word it presets, and the code sent to the machines.
struct CInstallType
{
    QString text;
    bool editable = false;
    uint64_t preset = 0;
    int32_t code = 0;

    // Codes for machines that all run firmware 5 or later, and for the others.
    static constexpr int32_t kNewInstallCode5 = 9;
    static constexpr int32_t kUpgradeCode5 = 10;
    static constexpr int32_t kCustomCode5 = 8;
    static constexpr int32_t kNewInstallCode = 1;
    static constexpr int32_t kUpgradeCode = 4;

    // The types offered: with allFirmware5 "New Install", "Upgrade", "Custom", otherwise "New Install",
    // "Upgrade"; "Upgrade" only when upgradePossible.
    static QList<CInstallType> Listed(bool allFirmware5, bool upgradePossible);
    // "New Install", "Upgrade" or "Custom" for a code of either table; empty for another.
    static QString TextOf(int32_t code);
};
