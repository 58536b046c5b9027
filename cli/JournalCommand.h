#pragma once

#include <QStringList>

// tovictl journal: the operations journal, filtered, as a table, JSON or CSV.
//   tovictl journal [--machine ID|ADDRESS] [--operation NAME] [--since DATE] [--until DATE]
//                   [--outcome ok|failed|skipped|interrupted] [--limit N] [--format text|json|csv]
namespace JournalCommand {

// The arguments after "journal". Exit status 0, 1 when the store cannot be read, 2 for a usage error.
int Run(const QStringList& arguments);

} // namespace JournalCommand
