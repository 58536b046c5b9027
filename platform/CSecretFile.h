#pragma once

#include <QByteArray>
#include <QString>

// A file that holds a password: its first line, read only when the group and others may not read it.
// One check for every password a program reads from a file (the machines' admin password, the records
// store's), made on the opened file itself so that a file swapped in after the check is not read.
class CSecretFile
{
public:
    // The first line without its line break (at most 4 KiB are read). False with a message naming the
    // file as `what` ("password file", ...) when it cannot be read or another user may read it.
    static bool ReadFirstLine(const QString& path, const QString& what, QByteArray& line, QString& error);
};
