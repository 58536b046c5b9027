#pragma once

#include <QString>
#include <QStringView>

// The branding ini file, section "misc": the program name, copyright and the broadcast adapter.
// Reading follows the usual ini rules (names case-insensitive, blanks around keys and values
// dropped, one pair of surrounding quotes removed); writing rewrites the one key in place, keeps
// every other line, and replaces the file atomically.
class CGSettings
{
public:
    static constexpr qsizetype kValueCapacity = 32767;

    // The ini base name of an executable: its file name cut at the first dot ("toviconf.v2" reads
    // "toviconf"). Empty when the path names no file.
    static QString IniBaseName(const QString& executablePath);

    // "./<name>.ini" in the working folder; a name holding a separator is a path already.
    void SetFile(const QString& baseName);
    void SetPath(const QString& iniPath) { path = iniPath; }
    const QString& Path() const { return path; }

    QString Read(QStringView key, QStringView defaultValue = {}) const;
    bool Write(QStringView key, QStringView value);

private:
    QString path;
};
