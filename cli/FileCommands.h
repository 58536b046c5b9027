#pragma once

#include <QStringView>

class QCoreApplication;

// tovictl's file commands: backup, kernel-log, firmware and io-firmware, each over the same commands
// and sessions the program runs, with up to N machines served at once.
namespace FileCommands {

// True for the names of the commands below.
bool Handles(QStringView command);
// Runs the command named by the first argument; the exit status: 0 when every machine ended well,
// 1 when any failed, 2 for a usage error, a refused file or a question that got no answer.
int Run(const QCoreApplication& app);

} // namespace FileCommands
