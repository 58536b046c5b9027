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
// An SQLite file is created with mode 0600 and runs in WAL mode, so that a reader never waits for a
// writer and a killed writer loses only its unfinished transaction. A file that is not an SQLite database,
// an SQLite database of another program, a damaged one or one of a newer schema is refused with a message
// naming it, and left exactly as it was.
class CRecordStore
{
public:
    // How long a program waits for another's lock on an SQLite store.
    static constexpr int kBusyTimeoutMs = 10000;

    explicit CRecordStore(CRecordsConfig config);
    ~CRecordStore();
    CRecordStore(const CRecordStore&) = delete;
    CRecordStore& operator=(const CRecordStore&) = delete;

    // The store the user's settings name (settings.xml, else the default SQLite file), open; none with the
    // reason when it cannot be read or opened.
    static std::unique_ptr<CRecordStore> OpenUserStore(QString& error);

    // Connects and migrates; false with a message naming the store.
    bool Open(QString& error);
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
    bool OpenPostgres(QString& error);
    // Refuses an SQLite file that is not ours, before anything is written to it.
    bool CheckSqliteContents(QString& error);
    bool SwitchToWal(QSqlQuery& query, QString& error);
    bool Migrate(QString& error);
    bool Exec(QSqlQuery& query, const QString& statement, QString& error);

    CRecordsConfig config;
    QString connectionName;
    int schemaVersion = 0;
    bool open = false;
    std::unique_ptr<CCheckpointer> checkpointer;
};
