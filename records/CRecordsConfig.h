#pragma once

#include <QString>

class CGXml;

// Where the fleet records live. By default an SQLite file in the user's data folder; a RECORDS element in
// settings.xml names a PostgreSQL server shared by several workstations instead:
//   <RECORDS><SERVER>host or socket folder</SERVER><PORT>5432</PORT><DATABASE>toviconf</DATABASE>
//            <USER>tovi</USER><PASSWORDFILE>/path/to/file</PASSWORDFILE>
//            <SSLMODE>verify-full</SSLMODE><SSLROOTCERT>/path/to/ca.crt</SSLROOTCERT></RECORDS>
// The password is read from PASSWORDFILE or, without one, from the environment variable
// TOVICONF_RECORDS_PASSWORD; settings.xml itself never holds it. A server reached over TCP is spoken to
// through TLS, its certificate checked against SSLROOTCERT and its name, unless SSLMODE says otherwise; a
// socket folder (a SERVER starting with "/") needs none.
class CRecordsConfig
{
public:
    enum class Driver
    {
        Sqlite,
        Postgres
    };

    static constexpr const char* kPasswordVariable = "TOVICONF_RECORDS_PASSWORD";
    // How long a statement may wait for a lock, and run, on a connection that writes (as long as SQLite
    // waits for another program's lock) and on one that only reads; past it the statement fails.
    static constexpr int kWriteWaitMs = 10000;
    static constexpr int kReadWaitMs = 30000;

    // The SQLite store at `path`.
    static CRecordsConfig Sqlite(const QString& path);
    // $XDG_DATA_HOME/toviconf/records.sqlite (~/.local/share/... by default).
    static QString DefaultSqlitePath();

    // The store that a settings document asks for: its RECORDS element, else the default SQLite file.
    // False with the reason when RECORDS is incomplete or holds a password.
    static bool FromSettings(const CGXml& settings, CRecordsConfig& config, QString& error);
    // The same from the user's settings.xml; a missing or empty file gives the default store. A file that
    // does not read is an error with the reader's line and reason: the store it names is not known, and
    // recording somewhere else would leave the site's store without a word.
    static bool Load(CRecordsConfig& config, QString& error);
    static QString SettingsPath();

    // The PostgreSQL password: the file's first line, or the environment variable. A file that others may
    // read is refused.
    bool ReadPassword(QString& password, QString& error) const;

    // The store's name in messages: the file path, or user@server:port/database.
    QString Location() const;

    // PostgreSQL: the server is a Unix socket folder, not a host reached over TCP.
    bool IsSocketFolder() const { return server.startsWith(u'/'); }
    // The TLS mode the connection asks for: SSLMODE, else verify-full over TCP; empty for a socket folder.
    QString EffectiveSslMode() const;
    // The connection options of the PostgreSQL client: time to connect, TLS mode and root certificate.
    QString ConnectOptions() const;

    Driver driver = Driver::Sqlite;
    QString sqlitePath;
    QString server;
    int port = 5432;
    QString database;
    QString user;
    QString passwordFile;
    QString sslMode;     // disable, require, verify-ca, verify-full; empty for the default
    QString sslRootCert; // the certificate authority's file; empty for the client's default
    int writeWaitMs = kWriteWaitMs;
    int readWaitMs = kReadWaitMs;
};
