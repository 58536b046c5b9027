#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <cstdint>

class CGXmlNode;

// The install options word sent to the machines: one 2-bit choice per machine-wide setting group, group k
// at bits 2k and 2k+1. The 14 groups use bits 0 to 27; the rest stays 0.
class CInstallOptions
{
public:
    enum Choice : int
    {
        UseTarget = 0, // the machine keeps its own values
        UseApp = 1,    // the machine takes the app's values
        Reset = 2,     // the machine's values are reset or cleared
    };

    static constexpr int kCount = 14;
    static constexpr uint64_t kUsedBits = (uint64_t(1) << (2 * kCount)) - 1;
    // Every group from the app, except Alarm/Event Logs kept and Reports and Totals cleared.
    static constexpr uint64_t kNewInstallPreset = 0x05995155;
    // Every group kept.
    static constexpr uint64_t kUpgradePreset = 0;
    // The app-settings bit every app carries (printer settings).
    static constexpr uint32_t kBaseSettingsFlags = 0x02;
    // The colour of a marked row's text: orange.
    static constexpr uint32_t kMarkedRgb = 0xFF7F00;

    struct Row
    {
        QStringView text;
        uint8_t offers;       // bit c set: choice c is offered
        uint32_t settingsBit; // the app-settings bit that must be set for choice 1; 0: always offered
    };

    static const Row& RowAt(int k);
    // "Use target values", "Use application values", "Reset/clear"; empty for another value.
    static QString ChoiceText(int choice);
    // The row of that text (case-blind, without " [*]"); -1 when there is none.
    static int RowIndex(QStringView text);

    static int Choice(uint64_t word, int k) { return int((word >> (2 * k)) & 3); }
    static uint64_t WithChoice(uint64_t word, int k, int choice)
    {
        const int shift = 2 * k;
        return (word & ~(uint64_t(3) << shift)) | (uint64_t(choice & 3) << shift);
    }

    // The app carries no values for the row: it offers no "Use application values" and is marked.
    static bool IsMarked(int k, uint32_t appSettingsFlags);
    // The choices the row offers, in the order 0, 1, 2.
    static QList<int> Choices(int k, uint32_t appSettingsFlags);
    // The row's text, with " [*]" appended when marked.
    static QString RowText(int k, uint32_t appSettingsFlags);
    // The choice the row shows for the word: the word's choice, or "Use target values" when the row does
    // not offer it.
    static int ShownChoice(uint64_t word, int k, uint32_t appSettingsFlags);
    // The word as the rows show it (every group's shown choice; bits above 27 cleared).
    static uint64_t Shown(uint64_t word, uint32_t appSettingsFlags);

    // The setting groups an app carries, from the SYSTEM element below the root of its "setup"
    // document (a SETUPS root): always 0x02; 0x04 SDCARD, 0x08 FTP, 0x10 REPORT_ROUTING, 0x20 USERS,
    // 0x40 DATETIME, 0x80 DST inside DATETIME, 0x100 NTP inside DATETIME, 0x200 NUMBERFORMAT. A null root
    // or one without SYSTEM gives 0x02.
    static uint32_t AppSettingsFlags(const CGXmlNode* setupsRoot);
};
