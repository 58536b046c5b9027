/*
 * Remembers the last folder used for each key, in QSettings under "folders/<key>". Start offers
 * that folder while it still exists, and the documents folder or home folder otherwise.
 */
#include "app/CRecentFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

QString CRecentFolder::Start() const
{
    const QString last = QSettings().value(SettingsKey()).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return DocumentsFolder();
}

void CRecentFolder::Remember(const QString& filePath) const
{
    // An empty path leaves the stored folder as it was.
    if (filePath.isEmpty())
        return;
    // The file's folder is stored, not the file itself.
    QSettings().setValue(SettingsKey(), QFileInfo(filePath).absolutePath());
}

QString CRecentFolder::DocumentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

QString CRecentFolder::SettingsKey() const
{
    return QStringLiteral("folders/") + key;
}
