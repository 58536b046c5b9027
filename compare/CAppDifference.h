#pragma once

#include <QString>
#include <cstdint>

// The groups of a comparison, in the order they are reported.
enum class DiffGroup : int
{
    Info,     // the INFO document's fields
    Sections, // sections in one file only, or with other content, not compared more closely
    Setups,   // the datasets' entries
    System,   // the SYSTEM element of the setup document
    Pins,     // the block database's pins
};
constexpr int kDiffGroupCount = 5;

enum class DiffKind : int
{
    Added,   // only in B
    Removed, // only in A
    Changed, // in both, different
    Trouble, // could not be compared: a file that does not open, a section that does not decode
    Same,    // in both, equal: listed only when a comparison is asked for the whole picture
};

// One difference between application A (the older, or the reference) and B.
struct CAppDifference
{
    DiffGroup group = DiffGroup::Info;
    DiffKind kind = DiffKind::Changed;
    QString dataset; // Setups: the dataset's name
    QString key;     // what differs: a field's path, a section's name, "12" or "12[3]" (pin ID, array index)
    QString name;    // Setups and Pins: the pin's display name, when a block database names it
    QString before;  // A's value (empty when added)
    QString after;   // B's value (empty when removed)
    bool hasPin = false; // a setup entry's or a pin's line: pinId (and arrayIndex) say which
    uint32_t pinId = 0;
    int32_t arrayIndex = 0;

    // "INFO", "Sections", "Setups", "SYSTEM", "Pins".
    static QString GroupTitle(DiffGroup group);
    // "info", "sections", "setups", "system", "pins": the words of --only and of the JSON form.
    static QString GroupWord(DiffGroup group);
    static bool GroupFromWord(QStringView word, DiffGroup& group);
    // '+', '-', '~', '!', '=': readable without colour.
    static QChar Sign(DiffKind kind);
    // "added", "removed", "changed", "trouble".
    static QString KindWord(DiffKind kind);
};
