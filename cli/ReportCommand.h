#pragma once

#include <QCoreApplication>

// tovictl report --html FILE [--target ADDRESS ... | --discover] [--since DATE]: the fleet report as one
// self-contained HTML page. Machines found by the discovery are described by their replies; targets it did
// not find are asked for their details in a session.
namespace ReportCommand {

bool Handles(QStringView command);
// Exit status 0 when the page was written, 1 when it could not be, 2 for a usage error.
int Run(const QCoreApplication& app);

} // namespace ReportCommand
