#pragma once

#include <QString>

// Turns text that comes from a machine (a system ID, an application name) into a part of a file name
// that stays inside the folder it is joined to and shows as what it is: path separators, control
// characters, the characters that common file systems refuse in a name, bidirectional controls (which
// can make a name display with another extension) and unpaired surrogates (which have no file-system
// form) become "_"; leading dots become "_" too, so a name is never hidden; and the name is cut to a
// length every file system takes.
class CSafeFileName
{
public:
    // Room for a temporary suffix beside the file within the usual 255-byte name limit.
    static constexpr int kMaxNameBytes = 200;
    // Room kept free in a composed name for the "_2", "_3" that tells apart files of one run.
    static constexpr int kCounterBytes = 8;

    static QString Clean(const QString& text);
    // Cuts a name to at most `maxBytes` UTF-8 bytes, never inside a character.
    static QString Limit(const QString& name, int maxBytes = kMaxNameBytes);
    // The UTF-8 length of a name.
    static int Utf8Bytes(const QString& name);
};
