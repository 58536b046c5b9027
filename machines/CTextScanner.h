#pragma once

#include <QString>
#include <QStringView>
#include <initializer_list>
#include <variant>

// A formatted scan over a text in the manner of scanf, for the few formats the machine element uses
// ("%d.%d.%d.%d", "%dv%dr%d-%255s", "HW %d.%d SW %d.%d"):
// - "%d" skips white space and reads an optional sign and at least one decimal digit; the value wraps
//   modulo 2^32, so its low bits are exact however long the number;
// - "%s" (optionally "%Ns") skips white space and reads a run of non-white characters, at most N;
// - white space in the format matches any amount of white space, including none;
// - any other character must match the next character of the text exactly.
// Items are assigned as they are read; the scan stops at the first mismatch.
class CTextScanner
{
public:
    using Output = std::variant<int*, QString*>;

    // The number of items read and assigned. A "%d" takes an int*, a "%s" a QString*.
    static int Scan(QStringView text, QStringView format, std::initializer_list<Output> outputs);

    // "%d" at the start of the text, or fallback when it holds no number.
    static int LeadingInt(QStringView text, int fallback = 0);

    static bool IsSpace(QChar c);
};
