#pragma once

#include <QStringList>

// tovictl history: the backup history.
//   tovictl history [--machine ID|ADDRESS] [--limit N] [--format text|json|csv]
//   tovictl history export REF --out FILE
//   tovictl history prune --keep N | --older-than DAYS
//   tovictl history verify [--repair]
namespace HistoryCommand {

// The arguments after "history". Exit status 0, 1 when the store cannot be read or written (or REF names
// no backup, or verify found damaged contents), 2 for a usage error.
int Run(const QStringList& arguments);

} // namespace HistoryCommand
