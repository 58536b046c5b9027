#pragma once

class QCoreApplication;

// tovictl install FILE: an application installed on machines with the values
// they hold carried over.
namespace InstallCommandLine {

// The exit status: 0 when every machine ended installed, 1 when any failed, 2
// for a usage error or an app or option the install refuses.
int Run(const QCoreApplication& app);

} // namespace InstallCommandLine
