#pragma once

#include <QString>

// What the run summary says of the file a run sends: its name, the version it carries, its size and the
// first 12 hexadecimal digits of its SHA-256, so that the operator can tell it from a file of the same name.
struct CRunFileFacts
{
    QString name;
    QString version; // empty when the file does not say
    qint64 size = -1;
    QString digest; // the first 12 hex digits of its SHA-256; empty when it could not be read

    // Reads the file in pieces; a file that cannot be read gives its name alone.
    static CRunFileFacts Of(const QString& path, const QString& version);
    // "1,234,567 bytes".
    QString SizeText() const;
};
