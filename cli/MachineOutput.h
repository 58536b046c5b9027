#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class CMachine;
class CMachineMap;

// How tovictl prints machines: the ten columns of the machine lists, a machine-list document, or JSON.
// Device text in the table and the document is escaped (TerminalText); JSON escapes it by itself.
namespace MachineOutput {

// The records of the map, sorted by address, as a table with a header line.
QString Table(const CMachineMap& machines);
// A machine's details as JSON: address, hostName, systemId, firmware, config, appVersion, comment and the
// network settings.
QJsonObject Json(const CMachine& machine);
// The records of the map, sorted by address, as a JSON array of Json(machine).
QJsonArray Json(const CMachineMap& machines);
// The records of the map as a machine-list document (root MACHINES) in UTF-8, sorted by address.
QByteArray MachineListDocument(const CMachineMap& machines);

} // namespace MachineOutput
