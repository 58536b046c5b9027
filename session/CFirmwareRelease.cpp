/*
 * Reads a firmware release out of a file's name and compares it with the release a machine
 * reports. Text and RunningText print the expected and the running release in the same
 * "MvNrR-suffix" form.
 */
#include "session/CFirmwareRelease.h"

#include "machines/CMachine.h"

#include <QFileInfo>
#include <QRegularExpression>

CFirmwareRelease CFirmwareRelease::FromFileName(const QString& path)
{
    // The match runs on the file name alone, in any case. "rpi_4v2r0.zip" gives 4, 2 and 0 with no
    // suffix, and "CPU_5v3r1-R.zip" gives suffix "R". "CPU_5v3r1x.zip" fails, because the release
    // number must be followed by a dash suffix, a dot or the end.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:CPU|RPI)_(\\d{1,4})v(\\d{1,4})r(\\d{1,4})(?:-([A-Za-z0-9]{1,32}))?(?:\\.|$)"),
        QRegularExpression::CaseInsensitiveOption);
    CFirmwareRelease found;
    const QRegularExpressionMatch match = pattern.match(QFileInfo(path).fileName());
    if (!match.hasMatch())
        return found;
    found.known = true;
    found.major = match.captured(1).toInt();
    found.minor = match.captured(2).toInt();
    found.release = match.captured(3).toInt();
    found.suffix = match.captured(4);
    return found;
}

QString CFirmwareRelease::Text() const
{
    if (!known)
        return QStringLiteral("unknown");
    QString text = QStringLiteral("%1v%2r%3").arg(major).arg(minor).arg(release);
    return suffix.isEmpty() ? text : text + u'-' + suffix;
}

bool CFirmwareRelease::RunsOn(const CMachine& machine) const
{
    if (!known)
        return false; // nothing to compare with: never a pass
    // A release with no suffix matches any machine suffix; one with a suffix needs the machine's
    // suffix to be equal, ignoring case.
    return machine.fwMajor == major && machine.fwMinor == minor && machine.fwRelease == release &&
           (suffix.isEmpty() || machine.fwSuffix.compare(suffix, Qt::CaseInsensitive) == 0);
}

QString CFirmwareRelease::RunningText(const CMachine& machine)
{
    QString text =
        QStringLiteral("%1v%2r%3").arg(machine.fwMajor).arg(machine.fwMinor).arg(machine.fwRelease);
    return machine.fwSuffix.isEmpty() ? text : text + u'-' + machine.fwSuffix;
}
