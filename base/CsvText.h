#pragma once

#include <QString>
#include <QStringList>

// CSV as the program writes it (RFC 4180, lines ended by CR LF). A field a spreadsheet would take for a
// formula gets a leading quote mark (one that starts with "=", "+", "-", "@", a tab or a carriage return,
// which some spreadsheets skip before they look for a formula): device names and status texts come from
// machines.
namespace CsvText {

QString Field(QString text);
// The fields joined into one line, with its line break.
QString Row(const QStringList& fields);

} // namespace CsvText
