#pragma once

#include <QString>
#include <QStringList>

class CMachine;

// The ten columns in which machines are shown (the list views, tovictl's table): their titles and the
// text of a record in each.
class CMachineColumns
{
public:
    static constexpr int kCount = 10;

    static QStringList Titles();
    // The cell text: the address, host name, application (without its ".zlk" ending), version,
    // dataset (only when the interface is known), firmware, I/O firmware, system ID, interface number
    // (empty when unknown) and comment.
    static QString CellText(const CMachine& record, int column);
};
