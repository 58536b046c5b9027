#pragma once

class QCoreApplication;

// tovictl compliance: each machine against a baseline, one line per machine.
//   tovictl compliance BASELINE [--target ... | --discover] [--format text|json|csv]
// Machines named by their address alone are polled first (a poll does not log in). Exit status 0 when no
// machine differs (a machine without a rule differs from nothing), 1 when some differ, 2 on trouble: a
// baseline that does not read, a usage error, a machine that could not be read.
namespace ComplianceCommand {

int Run(const QCoreApplication& app);

} // namespace ComplianceCommand
