/*
 * Builds the per-user folder path once and creates the folder; FilePath joins names under that
 * folder.
 */
#include "app/CSettingsPaths.h"

#include <QDir>
#include <QStandardPaths>

CSettingsPaths::CSettingsPaths(const QString& folderName, bool documents)
{
    QString base = QStandardPaths::writableLocation(documents ? QStandardPaths::DocumentsLocation
                                                              : QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    // For example, a base "/home/u/.config" with "toviconf" gives "/home/u/.config/toviconf".
    path = QDir(base).filePath(folderName);
    QDir().mkpath(path);
}

QString CSettingsPaths::FilePath(const QString& name) const
{
    return QDir(path).filePath(name);
}
