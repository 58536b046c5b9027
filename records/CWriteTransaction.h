#pragma once

#include <QSqlDatabase>
#include <QString>

class CRecordStore;

// A transaction that writes, rolled back unless committed. It holds the write lock from its start: on
// SQLite BEGIN IMMEDIATE (a read that is followed by a write never meets a writer that came in between),
// on PostgreSQL an advisory lock of the given key, taken by every writer of the same tables, so that two
// workstations' read-then-write steps never interleave.
class CWriteTransaction
{
public:
    CWriteTransaction(CRecordStore& store, qint64 lockKey);
    ~CWriteTransaction();
    CWriteTransaction(const CWriteTransaction&) = delete;
    CWriteTransaction& operator=(const CWriteTransaction&) = delete;

    // False with the store's message when it could not begin.
    bool Begin(QString& error);
    bool Commit(QString& error);

private:
    CRecordStore& store;
    qint64 lockKey;
    bool begun = false;
};
