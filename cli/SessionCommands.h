#pragma once

#include <QStringView>

class QCoreApplication;

// tovictl's session commands: poll, restart, configure, ident and web, each over the same commands
// and session the program runs.
namespace SessionCommands {

// True for the names of the commands below.
bool Handles(QStringView command);
// Runs the command named by the first argument; the exit status: 0 when every machine ended well,
// 1 when any failed, 2 for a usage error or a question that got no answer.
int Run(const QCoreApplication& app);

} // namespace SessionCommands
