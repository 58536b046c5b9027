/*
 * Wraps one writing transaction of the store: Begin opens it and, on PostgreSQL, takes the
 * advisory lock. Commit ends it, and the destructor rolls back whatever was begun and not
 * committed.
 */
#include "records/CWriteTransaction.h"

#include "records/CRecordStore.h"

#include <QSqlQuery>

CWriteTransaction::CWriteTransaction(CRecordStore& store, qint64 lockKey) : store(store), lockKey(lockKey) {}

CWriteTransaction::~CWriteTransaction()
{
    if (begun)
        QSqlQuery(store.Database()).exec(QStringLiteral("ROLLBACK"));
}

bool CWriteTransaction::Begin(QString& error)
{
    QSqlQuery query(store.Database());
    if (!query.exec(store.IsPostgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"))) {
        error = store.ErrorText(query);
        return false;
    }
    // Set before the lock is taken, so a failed lock still leaves the open transaction to the
    // destructor's ROLLBACK.
    begun = true;
    if (!store.IsPostgres())
        return true;
    query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    query.addBindValue(lockKey);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    return true;
}

bool CWriteTransaction::Commit(QString& error)
{
    QSqlQuery query(store.Database());
    if (!query.exec(QStringLiteral("COMMIT"))) {
        error = store.ErrorText(query);
        return false;
    }
    begun = false;
    return true;
}
