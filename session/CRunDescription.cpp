/*
 * Builds the wording a run shows the operator from its operation and a machine count.
 * OperationName gives the command's name, and Machines gives the count in the singular or plural.
 * Title joins those two. StopQuestion uses the file-local Doing to say what the machines still
 * under way are going through.
 */
#include "session/CRunDescription.h"

namespace {

// What the machines under way are going through, after "are being".
QString Doing(SessionOperation kind)
{
    // Each listed enumerator returns from inside the switch; control reaches the line after the
    // switch only for a value outside them.
    switch (kind) {
    case SessionOperation::Poll:
        return QStringLiteral("polled");
    case SessionOperation::Restart:
        return QStringLiteral("restarted");
    case SessionOperation::Firmware:
        return QStringLiteral("sent firmware");
    case SessionOperation::IoFirmware:
        return QStringLiteral("sent I/O firmware");
    case SessionOperation::InstallApp:
        return QStringLiteral("sent the application");
    case SessionOperation::Backup:
        return QStringLiteral("backed up");
    case SessionOperation::KernelLog:
        return QStringLiteral("asked for their kernel log");
    case SessionOperation::Command:
        return QStringLiteral("sent a command");
    }
    // "served" is the wording for any value the switch does not name.
    return QStringLiteral("served");
}

} // namespace

QString CRunDescription::OperationName(SessionOperation kind)
{
    switch (kind) {
    case SessionOperation::Poll:
        return QStringLiteral("Poll for Details");
    case SessionOperation::Restart:
        return QStringLiteral("Restart");
    case SessionOperation::Firmware:
        return QStringLiteral("Update Firmware");
    case SessionOperation::IoFirmware:
        return QStringLiteral("Update I/O Firmware");
    case SessionOperation::InstallApp:
        return QStringLiteral("Install Application");
    case SessionOperation::Backup:
        return QStringLiteral("Get a Backup");
    case SessionOperation::KernelLog:
        return QStringLiteral("Get Kernel Log");
    case SessionOperation::Command:
        return QStringLiteral("Send Command");
    }
    // An unnamed value gives an empty name, so Title then reads ": 3 machines".
    return QString();
}

QString CRunDescription::Machines(int count)
{
    // Only exactly 1 takes the singular; 0 gives "0 machines".
    return count == 1 ? QStringLiteral("1 machine") : QStringLiteral("%1 machines").arg(count);
}

QString CRunDescription::Title(SessionOperation kind, int machines)
{
    // For example, Restart with 3 machines gives "Restart: 3 machines".
    return QStringLiteral("%1: %2").arg(OperationName(kind), Machines(machines));
}

QString CRunDescription::StopQuestion(SessionOperation kind, int running)
{
    // Only a count of 1 gets the singular sentence; every other count, 0 included, takes the
    // plural form below.
    if (running == 1)
        return QStringLiteral("Stop the run? 1 machine is being %1; it finishes the step it is in.")
            .arg(Doing(kind));
    // The first arg fills %1 with the count and the second fills %2 with the participle. For
    // example, Backup with 3 gives "Stop the run? 3 machines are being backed up; they finish the
    // step they are in."
    return QStringLiteral("Stop the run? %1 machines are being %2; they finish the step they are in.")
        .arg(running)
        .arg(Doing(kind));
}
