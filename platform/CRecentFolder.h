#pragma once

#include <QString>

// The folder a file dialog starts in: the folder last used for the same kind of file (kept in the desktop
// settings, QSettings, as soon as the operator chose it), else the documents folder (the home folder when
// there is none). One kind shares its folder across lists and windows.
class CRecentFolder
{
public:
    // The kinds of files the window's dialogs remember apart.
    static inline const QString kBackups = QStringLiteral("backups");
    static inline const QString kFirmware = QStringLiteral("firmware");
    static inline const QString kIoFirmware = QStringLiteral("iofirmware");
    static inline const QString kApplications = QStringLiteral("applications");
    static inline const QString kExports = QStringLiteral("exports");

    explicit CRecentFolder(QString key) : key(std::move(key)) {}

    // The folder last used; none yet: `fallback` when it is a folder, else the documents folder.
    QString Start(const QString& fallback = {}) const;
    // Remembers the folder of a file the operator chose.
    void Remember(const QString& filePath) const;
    // Remembers a folder the operator chose.
    void RememberFolder(const QString& folder) const;

    static QString DocumentsFolder();

private:
    QString SettingsKey() const;

    QString key;
};
