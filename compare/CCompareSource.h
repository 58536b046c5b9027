#pragma once

#include "machines/CIpAddress.h"

#include <QString>

// One side of a comparison as the operator names it: an application file, "machine:ADDRESS" (the
// application the machine runs, fetched over a session as a backup) or "history:REF" (a backup the fleet
// records keep).
struct CCompareSource
{
    enum class Kind
    {
        File,
        Machine,
        History
    };

    static constexpr QStringView kMachinePrefix = u"machine:";
    static constexpr QStringView kHistoryPrefix = u"history:";

    Kind kind = Kind::File;
    QString text;       // the path, the address's text or the reference
    CIpAddress address; // Machine: the address

    // False with a message for "machine:" without a dotted address or "history:" without a reference.
    static bool Parse(const QString& argument, CCompareSource& source, QString& error);

    // The stored backup a history reference names (a backup's number or a start of its SHA-256, as tovictl
    // history lists them), written into the folder as a local file; false with a message when the user's
    // records cannot be read or name no such backup.
    static bool ResolveHistory(const QString& reference, const QString& folder, QString& path,
                               QString& error);

    // What the reports call the side: the path, "machine 198.18.1.1" or "history REF".
    QString Label() const;
};
