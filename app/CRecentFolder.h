#pragma once

#include <QString>

// The folder a file dialog starts in: the folder last used for the same purpose (kept in the desktop
// settings, QSettings), else the documents folder (the home folder when there is none).
class CRecentFolder
{
public:
    explicit CRecentFolder(QString key) : key(std::move(key)) {}

    QString Start() const;
    // Remembers the folder of a file the operator chose.
    void Remember(const QString& filePath) const;

    static QString DocumentsFolder();

private:
    QString SettingsKey() const;

    QString key;
};
