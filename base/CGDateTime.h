#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>

// Days in a month: 28 to 31, or 0 when month is not 1 to 12.
int DaysInMonth(int year, int month);

// A compact local date and time, 8 bytes laid out as the machines use it: year - 1900 (modulo 256),
// month - 1, day - 1, hour, minute, second, then the milliseconds as a big-endian 16-bit number.
// A record whose eight bytes are all zero is unset.
class CGDateTime
{
public:
    static constexpr int kSize = 8;
    static constexpr qsizetype kDefaultCapacity = 256;

    CGDateTime() = default;

    // Stores the fields without checking them; true when the year lies in 1900 to 2155.
    bool Set(int year, int month, int day, int hour, int minute, int second, int milliseconds);
    // Set with the workstation's local time.
    void Now();
    // Each output is optional.
    void Get(int* year, int* month = nullptr, int* day = nullptr, int* hour = nullptr, int* minute = nullptr,
             int* second = nullptr, int* milliseconds = nullptr) const;

    bool IsUnset() const;
    // Set, year 2010 or later, and every field within its calendar range.
    bool IsValid() const;

    // The text form; the empty text for an invalid record. An empty format gives
    // "YYYY/MM/DD hh:mm:ss"; "%Y-%m-%dT%H:%M:%S" and the same with a trailing 'Z' are written
    // directly; any other format goes through wcsftime. withMilliseconds appends ".mmm". The
    // result holds at most capacity - 1 characters (room for a terminator, as in a fixed buffer).
    QString Format(QStringView format = {}, bool withMilliseconds = false,
                   qsizetype capacity = kDefaultCapacity) const;

    const std::array<uint8_t, kSize>& Bytes() const { return bytes; }
    void SetBytes(const std::array<uint8_t, kSize>& value) { bytes = value; }

private:
    std::array<uint8_t, kSize> bytes{};
};
