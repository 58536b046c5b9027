/*
 * Keeps the dialog's address list free of duplicates: every insertion goes through AppendUnique,
 * and removal drops every copy of a matching address. Lines sorts only the copy it prints, so
 * Addresses keeps the insertion order. AddRange reads its end text through ReadEndValue and caps
 * the result at the last octet.
 */
#include "machines/CAddMachinesSet.h"

#include "machines/CMachineMap.h"

#include <algorithm>
#include <limits>
#include <vector>

CAddMachinesSet::CAddMachinesSet(const CListIpAddresses& initial)
{
    for (const CIpAddress address : initial)
        addresses.AppendUnique(address);
}

CListIpAddresses CAddMachinesSet::KeptAddresses(const CMachineMap& map)
{
    CListIpAddresses kept;
    for (const CMachineMap::Item& item : map) {
        // Only records flagged as kept are taken; a key seen twice is listed once.
        if (item.record->kept)
            kept.AppendUnique(item.key);
    }
    return kept;
}

bool CAddMachinesSet::AddSingle(CIpAddress address)
{
    return addresses.AppendUnique(address);
}

int CAddMachinesSet::AddRange(CIpAddress first, QStringView endText)
{
    const int start = first.Octet(3);
    const int end = std::min(ReadEndValue(endText), kLastOctet);
    if (end <= start)
        return 0;
    // The first three parts are kept, and the loop only replaces the last one, so a range never
    // leaves its /24.
    const uint32_t base = first.Value() & 0xffffff00u;
    int added = 0;
    for (int value = start; value <= end; ++value)
        added += addresses.AppendUnique(CIpAddress(base | uint32_t(value))) ? 1 : 0;
    return added;
}

int CAddMachinesSet::Remove(const QStringList& lines)
{
    int removed = 0;
    for (const QString& line : lines) {
        CIpAddress address;
        if (address.FromText(line))
            removed += int(addresses.removeAll(address));
    }
    return removed;
}

QStringList CAddMachinesSet::Lines() const
{
    // By address, part by part: 10.0.0.2 comes before 10.0.0.10.
    std::vector<uint32_t> values;
    values.reserve(size_t(addresses.size()));
    for (const CIpAddress address : addresses)
        values.push_back(address.Value());
    std::sort(values.begin(), values.end());
    QStringList lines;
    lines.reserve(qsizetype(values.size()));
    for (const uint32_t value : values)
        lines.append(CIpAddress(value).ToText());
    return lines;
}

int CAddMachinesSet::ReadEndValue(QStringView text)
{
    qsizetype i = 0;
    // Skips spaces and the control characters tab through carriage return.
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    // Reading stops at the first non-digit. The value is held at INT_MAX + 1, so "-2147483648"
    // negates to exactly INT_MIN, and a longer run of digits cannot overflow.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<long long>(value * 10 + (text[i].unicode() - u'0'),
                                    std::numeric_limits<int>::max() + 1LL);
    if (negative)
        value = -value;
    return int(
        std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
