#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class CMachineMap;

// How tovictl prints machines: the ten columns of the machine lists, or a machine-list document.
namespace MachineOutput {

// The records of the map, sorted by address, as a table with a header line.
QString Table(const CMachineMap& machines);
// The records of the map as a machine-list document (root MACHINES) in UTF-8, sorted by address.
QByteArray MachineListDocument(const CMachineMap& machines);

} // namespace MachineOutput
