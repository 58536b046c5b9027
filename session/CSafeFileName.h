#pragma once

#include <QString>

// Turns text that comes from a machine (a system ID, an application name) into a part of a file name
// that stays inside the folder it is joined to: path separators, control characters and the characters
// that common file systems refuse in a name become "_", a name of dots alone ("." or "..") becomes
// underscores, and the name is cut to a length every file system takes.
class CSafeFileName
{
public:
    // Room for a temporary suffix beside the file within the usual 255-byte name limit.
    static constexpr int kMaxNameBytes = 200;

    static QString Clean(const QString& text);
    // Cuts a name to at most kMaxNameBytes UTF-8 bytes, never inside a character.
    static QString Limit(const QString& name);
};
