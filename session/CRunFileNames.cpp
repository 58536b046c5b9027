/*
 * Hands out file paths that are unique over this object's lifetime, by keeping every path it has
 * given in a set.
 */
#include "session/CRunFileNames.h"

#include <QDir>

QString CRunFileNames::Claim(const QString& folder, const QString& stem, const QString& extension)
{
    const QDir dir(folder);
    QString path = QDir::cleanPath(dir.filePath(stem + extension));
    // For example, if "out/id.bak" was given already, the loop tries "out/id_2.bak", then
    // "out/id_3.bak", and so on. cleanPath makes spellings such as "out/./id.bak" compare equal to
    // "out/id.bak".
    for (int counter = 2; claimed.contains(path); ++counter)
        path = QDir::cleanPath(dir.filePath(stem + u'_' + QString::number(counter) + extension));
    claimed.insert(path);
    return path;
}
