#pragma once

#include <QString>

// A folder for what only its user may see or change: the folders of the path that are missing are made
// with mode 0700 whatever the umask, so that no other user can read them or replace what they hold.
// Folders that exist keep their mode.
class CPrivateFolder
{
public:
    // False with the reason when a folder cannot be made, or a part of the path is not a folder.
    static bool Make(const QString& path, QString& error);
};
