#pragma once

#include "records/CRecordsConfig.h"

#include <QString>
#include <memory>

class QSqlDatabase;
class QSqlQuery;

// One connection to the fleet records, SQLite or PostgreSQL, with the schema brought to the latest version
// on open. The rest of records/ reaches the database only through prepared statements on Database(); only
// records/ and its tests include Qt SQL.
//
// An SQLite file is created with mode 0600 in a folder made 0700 and runs in WAL mode, so that a reader
// never waits for a writer and a killed writer loses only its unfinished transaction. A file that is not an
// SQLite database, an SQLite database of another program, a damaged one or one of a newer schema is refused
// with a message naming it, and left exactly as it was.
//
// A store opened for reading is never written: an SQLite file that its user may not write (a read-only
// file or folder) is read without making a -wal or -shm file, one that does not exist reads as empty, and
// a PostgreSQL connection runs read-only transactions. On PostgreSQL every statement waits for a lock, and
// runs, no longer than the config's wait (writes 10 s, reads 30 s), so that a transaction left open
// elsewhere never holds a program up: past it, the statement fails like any other.
class CRecordStore
{
public:
    // How long a program waits for another's lock on an SQLite store.
    static constexpr int kBusyTimeoutMs = CRecordsConfig::kWriteWaitMs;

    enum class Access
    {
        Write,
        Read,
    };

    explicit CRecordStore(CRecordsConfig config);
    ~CRecordStore();
    CRecordStore(const CRecordStore&) = delete;
    CRecordStore& operator=(const CRecordStore&) = delete;

    // The store the user's settings name (settings.xml, else the default SQLite file), open; none with the
    // reason when it cannot be read or opened.
    static std::unique_ptr<CRecordStore> OpenUserStore(QString& error, Access access = Access::Write);

    // Connects and migrates; false with a message naming the store.
    bool Open(QString& error, Access access = Access::Write);
    bool IsOpen() const { return open; }
    void Close();

    bool IsPostgres() const { return config.driver == CRecordsConfig::Driver::Postgres; }
    const CRecordsConfig& Config() const { return config; }
    QString Location() const { return config.Location(); }
    QSqlDatabase Database() const;
    int SchemaVersion() const { return schemaVersion; }

    // A failed statement's message with the store's name.
    QString ErrorText(const QSqlQuery& query) const;

    // SQLite: while deferred, a commit leaves the write-ahead log as it is instead of copying it into the
    // database (with two fsyncs) itself; CheckpointInBackground then does that on a thread of its own, so
    // that the writer of a large backup does not wait for it. Nothing on PostgreSQL.
    void DeferCheckpoints(bool defer);
    void CheckpointInBackground();
    // SQLite: copies what the log holds into the database now, on this connection, without waiting for
    // readers or writers (what they still need stays in the log). Nothing on PostgreSQL.
    void Checkpoint();

private:
    class CCheckpointer;

    bool OpenSqlite(QString& error);
    bool OpenSqliteForReading(QString& error);
    // The connection to an SQLite file (or URI); connect options are the driver's.
    bool ConnectSqlite(const QString& name, const QString& options, QString& error);
    bool OpenPostgres(QString& error);
    // Refuses a file that is not an SQLite database, reading its first bytes only.
    bool CheckSqliteHeader(QString& error);
    // Refuses an SQLite file that is not ours, or of a newer schema, before anything is written to it.
    bool CheckSqliteContents(QString& error);
    bool SwitchToWal(QSqlQuery& query, QString& error);
    // The version the store's schema has, without a lock; 0 for a new store.
    bool ReadSchemaVersion(int& version, QString& error);
    bool Migrate(QString& error);
    // PostgreSQL: a setting of this session, such as lock_timeout.
    bool SetSession(const QString& name, const QString& value, QString& error);
    bool Exec(QSqlQuery& query, const QString& statement, QString& error);
    QString NewerSchemaText(int version) const;

    CRecordsConfig config;
    Access access = Access::Write;
    bool inMemory = false; // an SQLite store read before it exists: empty
    QString connectionName;
    int schemaVersion = 0;
    bool open = false;
    std::unique_ptr<CCheckpointer> checkpointer;
};
