#pragma once

#include <QString>

// One per-user folder: the configuration folder ($XDG_CONFIG_HOME) or, with `documents`, the
// documents folder (the home folder when there is none), plus a folder name. The folder is created
// when missing; a failure to create it is ignored (later file operations in it fail on their own).
class CSettingsPaths
{
public:
    CSettingsPaths(const QString& folderName, bool documents);

    const QString& Path() const { return path; }
    // The path of a name inside the folder.
    QString FilePath(const QString& name) const;

private:
    QString path;
};
