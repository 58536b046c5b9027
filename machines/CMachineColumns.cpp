/*
 * Supplies the ten column titles and, by a switch on the column number, the text of a record in
 * each column; titles and cases share one order, 0 to 9, so a column added or moved needs the same
 * change in both.
 */
#include "machines/CMachineColumns.h"

#include "machines/CMachine.h"

QStringList CMachineColumns::Titles()
{
    return {u"IP Address"_qs, u"Device ID"_qs, u"Application Name"_qs, u"Application Version"_qs,
            u"DataSet"_qs,    u"Firmware"_qs,  u"I/O Firmware"_qs,     u"System ID"_qs,
            u"ETH Port"_qs,   u"Comment"_qs};
}

QString CMachineColumns::CellText(const CMachine& record, int column)
{
    switch (column) {
    case 0:
        return record.address.ToText();
    case 1:
        return record.hostName;
    // The ending is matched with case: "Press.zlk" (9 units) shows as "Press", while "Press.ZLK"
    // is shown whole.
    case 2:
        // The application file's ending is not shown; a name that is only the ending stays.
        if (record.config.size() > 4 && record.config.endsWith(u".zlk", Qt::CaseSensitive))
            return record.config.left(record.config.size() - 4);
        return record.config;
    case 3:
        return record.appVersion;
    case 4:
        // The dataset needs a positive port, while column 8 shows any nonzero port, so a negative
        // port shows a number but no dataset.
        return record.port > 0 ? record.setup : QString();
    case 5:
        return record.FirmwareText();
    case 6:
        return record.ioFirmware;
    case 7:
        return record.systemId;
    case 8:
        return record.port != 0 ? QString::number(record.port) : QString();
    case 9:
        return record.comment;
    default:
        return QString();
    }
}
