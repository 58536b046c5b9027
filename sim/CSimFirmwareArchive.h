#pragma once

#include <QString>

// A firmware archive as a simulated machine reads it. A release is named like its archive:
// "CPU_5v3r1-R" (full controllers) or "RPI_4v2r0-B" (RPI boards), prefix in either case. The machine
// finds that name in the first entry of the archive (a ZIP or tar file whose first member is, or lies
// in a folder, so named) and runs that version after its restart.
class CSimFirmwareArchive
{
public:
    enum class Result
    {
        Version,   // a release of the machine's kind: `version` holds it
        NoVersion, // no release name inside: the machine keeps its version
        WrongKind, // a release for another kind of machine (RPI for a controller, any for a board)
    };

    // Reads the first entry's name of the archive at the path. `board` is the machine's board text
    // ("RPI", or empty for a controller); `currentVersion` gives the suffix when the name has none.
    static Result Read(const QString& path, const QString& board, const QString& currentVersion,
                       QString& version);

    // The release of a name such as "cpu_5v3r1-R.zip" or "CPU_5v3r1/image": "5v3r1-R", with
    // `defaultSuffix` when the name has none; false when the name is no release name. `prefix` gets
    // "CPU" or "RPI".
    static bool VersionFromName(const QString& name, const QString& defaultSuffix, QString& prefix,
                                QString& version);

private:
    static QString FirstEntryName(const QString& path);
};
