#pragma once

#include <QString>

class CMachine;

// The firmware release a file's name gives, "CPU_5v3r1-R.zip" or "RPI_4v2r0.zip": numbers and, when the name
// has one, the suffix. None for other names (the boards' HEX files).
struct CFirmwareRelease
{
    bool known = false;
    int major = 0;
    int minor = 0;
    int release = 0;
    QString suffix;

    static CFirmwareRelease FromFileName(const QString& path);
    // "5v3r1-R", "5v3r1", or "unknown".
    QString Text() const;
    // Whether the machine runs this release; never when none is known.
    bool RunsOn(const CMachine& machine) const;
    // The release a machine reports, in the same form ("5v2r14-R").
    static QString RunningText(const CMachine& machine);
};
