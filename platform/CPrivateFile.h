#pragma once

#include <QIODevice>

class QSaveFile;

// Files that hold what only their user should read (backups, journal exports): a new one is made 0600
// whatever the umask; one that exists keeps the mode its user gave it.
class CPrivateFile
{
public:
    // QSaveFile::open, then the mode; false as open is.
    static bool Open(QSaveFile& file, QIODevice::OpenMode mode);
};
