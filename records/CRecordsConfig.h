#pragma once

#include <QString>

class CGXml;

// Where the fleet records live. By default an SQLite file in the user's data folder; a RECORDS element in
// settings.xml names a PostgreSQL server shared by several workstations instead:
//   <RECORDS><SERVER>host or socket folder</SERVER><PORT>5432</PORT><DATABASE>toviconf</DATABASE>
//            <USER>tovi</USER><PASSWORDFILE>/path/to/file</PASSWORDFILE></RECORDS>
// The password is read from PASSWORDFILE or, without one, from the environment variable
// TOVICONF_RECORDS_PASSWORD; settings.xml itself never holds it.
class CRecordsConfig
{
public:
    enum class Driver
    {
        Sqlite,
        Postgres
    };

    static constexpr const char* kPasswordVariable = "TOVICONF_RECORDS_PASSWORD";

    // The SQLite store at `path`.
    static CRecordsConfig Sqlite(const QString& path);
    // $XDG_DATA_HOME/toviconf/records.sqlite (~/.local/share/... by default).
    static QString DefaultSqlitePath();

    // The store that a settings document asks for: its RECORDS element, else the default SQLite file.
    // False with the reason when RECORDS is incomplete or holds a password.
    static bool FromSettings(const CGXml& settings, CRecordsConfig& config, QString& error);
    // The same from the user's settings.xml; a missing or unreadable file gives the default store.
    static bool Load(CRecordsConfig& config, QString& error);

    // The PostgreSQL password: the file's first line, or the environment variable. A file that others may
    // read is refused.
    bool ReadPassword(QString& password, QString& error) const;

    // The store's name in messages: the file path, or user@server:port/database.
    QString Location() const;

    Driver driver = Driver::Sqlite;
    QString sqlitePath;
    QString server;
    int port = 5432;
    QString database;
    QString user;
    QString passwordFile;
};
