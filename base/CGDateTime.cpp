/*
 * Packs a calendar date and time into the eight bytes of a CGDateTime and turns them back into
 * fields or text. Set and Get convert between fields and bytes with no range checks; IsValid does
 * the checking, and Format refuses any record it rejects. Format writes three fixed layouts itself
 * and hands any other format to wcsftime, filling a std::tm whose weekday and year day are
 * computed here from the date.
 */
#include "base/CGDateTime.h"

#include <QDateTime>

#include <algorithm>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

namespace {

bool IsLeapYear(int year)
{
    // 2000 is a leap year; 2100 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Day of the week (0 Sunday) of a Gregorian date, so that strftime's %a, %A, %u and %w tell the truth.
int WeekDay(int year, int month, int day)
{
    static constexpr int kMonthOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3)
        year -= 1;
    // Example: 15 March 2024 gives 2024 + 506 - 20 + 5 + 2 + 15 = 2532, and 2532 % 7 = 5, a
    // Friday; January and February count in the previous year.
    return (year + year / 4 - year / 100 + year / 400 + kMonthOffset[month - 1] + day) % 7;
}

int YearDay(int year, int month, int day)
{
    // Zero-based, as tm_yday expects: 1 January is 0.
    int days = day - 1;
    for (int m = 1; m < month; ++m)
        days += DaysInMonth(year, m);
    return days;
}

QString Strftime(QStringView format, int year, int month, int day, int hour, int minute, int second,
                 qsizetype capacity)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_wday = WeekDay(year, month, day);
    fields.tm_yday = YearDay(year, month, day);
    // The fields are passed to wcsftime as given; -1 leaves daylight saving unknown.
    fields.tm_isdst = -1;

    const std::wstring wideFormat = format.toString().toStdWString();
    // The buffer holds capacity units, at least one, so wcsftime returns 0 for text that would not
    // fit with its terminator.
    std::vector<wchar_t> buffer(size_t(std::max<qsizetype>(capacity, 1)));
    const size_t length = std::wcsftime(buffer.data(), buffer.size(), wideFormat.c_str(), &fields);
    // 0 means the text did not fit (or is empty): the result is then empty.
    return QString::fromWCharArray(buffer.data(), qsizetype(length));
}

} // namespace

int DaysInMonth(int year, int month)
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return IsLeapYear(year) ? 29 : 28;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    default:
        return 0;
    }
}

bool CGDateTime::Set(int year, int month, int day, int hour, int minute, int second, int milliseconds)
{
    // Each field is cast to a byte, so out-of-range values wrap: year 2200 is stored as 44.
    bytes[0] = uint8_t(year - 1900);
    bytes[1] = uint8_t(month - 1);
    bytes[2] = uint8_t(day - 1);
    bytes[3] = uint8_t(hour);
    bytes[4] = uint8_t(minute);
    bytes[5] = uint8_t(second);
    // Example: 1234 ms stores 4, then 210 (4 * 256 + 210).
    bytes[6] = uint8_t(uint16_t(milliseconds) >> 8);
    bytes[7] = uint8_t(milliseconds);
    return year >= 1900 && year <= 2155;
}

void CGDateTime::Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    Set(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec());
}

void CGDateTime::Get(int* year, int* month, int* day, int* hour, int* minute, int* second,
                     int* milliseconds) const
{
    if (year)
        *year = bytes[0] + 1900;
    if (month)
        *month = bytes[1] + 1;
    if (day)
        *day = bytes[2] + 1;
    if (hour)
        *hour = bytes[3];
    if (minute)
        *minute = bytes[4];
    if (second)
        *second = bytes[5];
    if (milliseconds)
        *milliseconds = (bytes[6] << 8) | bytes[7];
}

bool CGDateTime::IsUnset() const
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

bool CGDateTime::IsValid() const
{
    if (IsUnset())
        return false;
    int year, month, day, hour, minute, second, milliseconds;
    Get(&year, &month, &day, &hour, &minute, &second, &milliseconds);
    // Decoded fields are never below their offsets, so hour, minute, second and milliseconds need
    // only upper bounds.
    return year >= 2010 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) &&
           hour <= 23 && minute < 60 && second < 60 && milliseconds < 1000;
}

QString CGDateTime::Format(QStringView format, bool withMilliseconds, qsizetype capacity) const
{
    // A capacity of 0 or 1 leaves no room for any character.
    if (capacity <= 1 || !IsValid())
        return QString();
    int year, month, day, hour, minute, second, milliseconds;
    Get(&year, &month, &day, &hour, &minute, &second, &milliseconds);

    QString text;
    if (format.isEmpty())
        text = QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    else if (format == u"%Y-%m-%dT%H:%M:%S")
        text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    else if (format == u"%Y-%m-%dT%H:%M:%SZ")
        text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
    else
        text = Strftime(format, year, month, day, hour, minute, second, capacity);

    if (withMilliseconds)
        text += QString::asprintf(".%03d", milliseconds);
    // Example: capacity 10 turns "2024/03/15 10:00:00" into "2024/03/1".
    if (text.size() > capacity - 1) {
        qsizetype keep = capacity - 1;
        if (text.at(keep - 1).isHighSurrogate())
            --keep; // never leave half a character
        text.truncate(keep);
    }
    return text;
}
