#pragma once

#include <QStringList>
#include <vector>

// The records' schema as one ordered list of migrations: migration N takes a store from version N - 1 to
// N. Each is applied once, in a transaction, and never changed once released; a change of schema is a new
// migration at the end. Statements carry two placeholders the store's dialect fills in: {id} (an
// auto-numbered primary key) and {blob} (a byte string).
class CSchemaMigrations
{
public:
    struct Migration
    {
        int version;
        QStringList statements;
    };

    static const std::vector<Migration>& All();
    static int Latest() { return All().back().version; }
    // A statement in the dialect of SQLite or PostgreSQL.
    static QString Dialect(QString statement, bool postgres);
};
