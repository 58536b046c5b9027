/*
 * Remembers, for each kind of file, the last folder a dialog used, under the settings key
 * "folders/<kind>". It offers that folder again while it still is a folder, else the caller's
 * fallback, else the documents folder.
 */
#include "platform/CRecentFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

QString CRecentFolder::Start(const QString& fallback) const
{
    const QString last = QSettings().value(SettingsKey()).toString();
    // A remembered folder that was deleted or replaced by a file since is passed over.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    if (!fallback.isEmpty() && QFileInfo(fallback).isDir())
        return fallback;
    return DocumentsFolder();
}

void CRecentFolder::Remember(const QString& filePath) const
{
    if (filePath.isEmpty())
        return;
    // A relative file path is made absolute against the current folder before its folder is kept.
    RememberFolder(QFileInfo(filePath).absolutePath());
}

void CRecentFolder::RememberFolder(const QString& folder) const
{
    if (folder.isEmpty())
        return;
    QSettings settings;
    settings.setValue(SettingsKey(), QFileInfo(folder).absoluteFilePath());
    // At once: a program that ends unexpectedly still starts the next dialog there.
    settings.sync();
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
