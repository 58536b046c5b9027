#pragma once

#include "machines/CIpAddress.h"
#include "machines/CListIpAddresses.h"

#include <QString>
#include <QStringList>
#include <QStringView>

class CMachineMap;

// The Add Machines dialog's working set of addresses, without widgets. The dialog edits it; on OK the
// user list applies Addresses() with CMachineMap::SyncKept.
class CAddMachinesSet
{
public:
    // Values of the range's end are capped here: a range stops at .255 instead of wrapping to .0.
    static constexpr int kLastOctet = 255;

    CAddMachinesSet() = default;
    explicit CAddMachinesSet(const CListIpAddresses& addresses);
    // The keys of the kept records of the map, in its iteration order, each once.
    static CListIpAddresses KeptAddresses(const CMachineMap& map);

    // Appends the address unless the set holds it; true when it was appended.
    bool AddSingle(CIpAddress address);
    // Appends first, first + 1, ... up to the end value in the last part, each unless already held. The
    // end is `endText` read as a decimal integer (leading digits; 0 when it holds none) and must be above
    // the first address's last part, otherwise nothing is added; an end above 255 stops at .255.
    // Returns the number of addresses appended.
    int AddRange(CIpAddress first, QStringView endText);
    // Removes the addresses the lines read as (lines that are not addresses are ignored). Returns the
    // number removed.
    int Remove(const QStringList& lines);

    // One "a.b.c.d" line per address, sorted by address (numerically, part by part).
    QStringList Lines() const;
    const CListIpAddresses& Addresses() const { return addresses; }

    // The range end as the dialog reads it: leading white space, an optional sign and decimal digits,
    // saturating at the int range; 0 when the text holds no number.
    static int ReadEndValue(QStringView text);

private:
    CListIpAddresses addresses;
};
