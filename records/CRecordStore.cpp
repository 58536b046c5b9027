#include "records/CRecordStore.h"

#include "records/CSchemaMigrations.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Serialises the migrations of several workstations on one PostgreSQL database.
constexpr qint64 kMigrationLockKey = 0x746f7669636f6e66; // "toviconf"
const char kSqliteHeader[] = "SQLite format 3";          // the file's first 16 bytes, with the NUL
// SQLite's own default: the log is copied back once it holds 1,000 pages (16 MiB of a new store's).
const QString kAutoCheckpoint = QStringLiteral("PRAGMA wal_autocheckpoint=1000");

} // namespace

// Copies an SQLite store's write-ahead log into its database on a thread of its own, through a connection
// of that thread. Requests while it works are served by one more checkpoint; the object waits for the
// thread when it goes.
class CRecordStore::CCheckpointer
{
public:
    explicit CCheckpointer(QString path) : path(std::move(path)) {}
    ~CCheckpointer()
    {
        if (thread.joinable())
            thread.join();
    }

    // From the owner's thread only.
    void Request()
    {
        {
            std::lock_guard lock(mutex);
            if (running) {
                again = true;
                return;
            }
            running = true;
        }
        if (thread.joinable())
            thread.join(); // the last one is closing its connection at most
        thread = std::thread([this] { Run(); });
    }

private:
    void Run()
    {
        const QString name =
            QStringLiteral("toviconf-checkpoint-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
            if (db.open()) {
                for (;;) {
                    // PASSIVE: readers and the writer go on; what a reader still needs stays in the log.
                    QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
                    std::lock_guard lock(mutex);
                    if (!again) {
                        running = false;
                        break;
                    }
                    again = false;
                }
            } else {
                std::lock_guard lock(mutex);
                running = again = false;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QString path;
    std::mutex mutex;
    std::thread thread;
    bool running = false;
    bool again = false;
};

CRecordStore::CRecordStore(CRecordsConfig config)
    : config(std::move(config)),
      connectionName(QStringLiteral("toviconf-records-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

CRecordStore::~CRecordStore()
{
    Close();
}

QSqlDatabase CRecordStore::Database() const
{
    return QSqlDatabase::database(connectionName, false);
}

void CRecordStore::Close()
{
    open = false;
    checkpointer.reset();
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
}

std::unique_ptr<CRecordStore> CRecordStore::OpenUserStore(QString& error)
{
    CRecordsConfig config;
    if (!CRecordsConfig::Load(config, error))
        return nullptr;
    auto store = std::make_unique<CRecordStore>(config);
    if (!store->Open(error))
        return nullptr;
    return store;
}

bool CRecordStore::Open(QString& error)
{
    Close();
    if (!(IsPostgres() ? OpenPostgres(error) : OpenSqlite(error))) {
        Close();
        return false;
    }
    if (!Migrate(error)) {
        Close();
        return false;
    }
    open = true;
    return true;
}

bool CRecordStore::OpenSqlite(QString& error)
{
    const QString& path = config.sqlitePath;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        error = QStringLiteral("cannot create the folder of the records database %1").arg(path);
        return false;
    }
    // A new file is made here, private to the user; SQLite gives its -wal and -shm files the same mode.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        error = QStringLiteral("cannot create the records database %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the records database %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray head = file.read(sizeof kSqliteHeader);
    file.close();
    if (!head.isEmpty() && head != QByteArray(kSqliteHeader, sizeof kSqliteHeader)) {
        error =
            QStringLiteral("%1 is not a Toviconf records database (not an SQLite file); it was left as it "
                           "is: move it away or name another store")
                .arg(path);
        return false;
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    if (!db.isValid()) {
        error = QStringLiteral("the SQLite driver of Qt is missing (package libqt6sql6-sqlite); the records "
                               "database %1 cannot be opened")
                    .arg(path);
        return false;
    }
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open()) {
        error = QStringLiteral("cannot open the records database %1: %2").arg(path, db.lastError().text());
        return false;
    }
    if (!CheckSqliteContents(error))
        return false;
    QSqlQuery query(db);
    // Pages of 16 KiB for a new store (an existing one keeps its own): a backup's contents go to the log
    // in a quarter of the writes that 4 KiB pages take, and a journal batch still writes only a few pages.
    // In WAL mode NORMAL syncs at checkpoints only: a killed program loses nothing committed, and a journal
    // record costs no fsync of its own (a power cut may lose the last records, never the database).
    // A page cache of up to 32 MiB holds a backup's pages until its commit writes them to the log once.
    return Exec(query, QStringLiteral("PRAGMA page_size=16384"), error) && SwitchToWal(query, error) &&
           Exec(query, QStringLiteral("PRAGMA synchronous=NORMAL"), error) &&
           Exec(query, QStringLiteral("PRAGMA foreign_keys=ON"), error) &&
           Exec(query, QStringLiteral("PRAGMA cache_size=-32768"), error) &&
           Exec(query, kAutoCheckpoint, error);
}

bool CRecordStore::SwitchToWal(QSqlQuery& query, QString& error)
{
    // Two programs opening a new store at once: SQLite does not wait for the lock of the one switching the
    // file to WAL, so the other tries again for as long as it would wait for any lock.
    QElapsedTimer clock;
    clock.start();
    while (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        const QString code = query.lastError().nativeErrorCode();
        const bool busy = code == u"5" || code == u"6"; // SQLITE_BUSY, SQLITE_LOCKED
        if (!busy || clock.elapsed() > kBusyTimeoutMs) {
            error = ErrorText(query);
            return false;
        }
        QThread::msleep(10);
    }
    query.finish();
    return true;
}

bool CRecordStore::CheckSqliteContents(QString& error)
{
    const QString& path = config.sqlitePath;
    QSqlQuery query(Database());
    // Reading the schema reads the file's header and the pages that hold the schema: a file damaged
    // there is refused here. Checking every page would take seconds on a large store at every open; a
    // page damaged elsewhere fails the statement that reads it, with the store's name.
    auto failed = [&] {
        const QString code = query.lastError().nativeErrorCode();
        error = code == u"11" || code == u"26" // SQLITE_CORRUPT, SQLITE_NOTADB
                    ? QStringLiteral("the records database %1 is damaged (%2); it was left as it is: move it "
                                     "away or restore a copy")
                          .arg(path, query.lastError().text())
                    : ErrorText(query);
        return false;
    };
    bool ours = false;
    bool anyTable = false;
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        return failed();
    while (query.next()) {
        const QString name = query.value(0).toString();
        if (name.startsWith(u"sqlite_"))
            continue;
        anyTable = true;
        ours = ours || name == u"toviconf_schema";
    }
    if (query.lastError().isValid())
        return failed();
    if (anyTable && !ours) {
        error = QStringLiteral("%1 is an SQLite database of another program, not Toviconf's records; it was "
                               "left as it is: move it away or name another store")
                    .arg(path);
        return false;
    }
    return true;
}

bool CRecordStore::OpenPostgres(QString& error)
{
    QString password;
    if (!config.ReadPassword(password, error))
        return false;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    if (!db.isValid()) {
        error =
            QStringLiteral("the PostgreSQL driver of Qt is missing (package libqt6sql6-psql); the records "
                           "store %1 cannot be opened")
                .arg(Location());
        return false;
    }
    db.setHostName(config.server);
    db.setPort(config.port);
    db.setDatabaseName(config.database);
    db.setUserName(config.user);
    db.setPassword(password);
    db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    const bool opened = db.open();
    db.setPassword(QString()); // kept no longer than the connection needs it
    if (!opened) {
        error = QStringLiteral("cannot connect to the records store %1: %2")
                    .arg(Location(), db.lastError().text());
        return false;
    }
    // The server's notices ("already exists, skipping") are not the operator's business.
    QSqlQuery query(db);
    return Exec(query, QStringLiteral("SET client_min_messages = warning"), error);
}

bool CRecordStore::Migrate(QString& error)
{
    QSqlDatabase db = Database();
    QSqlQuery query(db);
    // SQLite: take the write lock at once, so that two programs opening a new store do not both migrate it.
    if (!Exec(query, IsPostgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    auto rollback = [&] {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (IsPostgres()) {
        query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
        query.addBindValue(kMigrationLockKey);
        if (!query.exec()) {
            error = ErrorText(query);
            return rollback();
        }
    }
    if (!Exec(query, QStringLiteral("CREATE TABLE IF NOT EXISTS toviconf_schema (version INTEGER NOT NULL)"),
              error))
        return rollback();
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM toviconf_schema")) || !query.next()) {
        error = ErrorText(query);
        return rollback();
    }
    schemaVersion = query.value(0).isNull() ? 0 : query.value(0).toInt();
    query.finish();
    if (schemaVersion > CSchemaMigrations::Latest()) {
        error =
            QStringLiteral("the records store %1 has schema version %2, made by a newer Toviconf; this one "
                           "knows up to %3 and leaves it as it is")
                .arg(Location())
                .arg(schemaVersion)
                .arg(CSchemaMigrations::Latest());
        return rollback();
    }
    for (const CSchemaMigrations::Migration& migration : CSchemaMigrations::All()) {
        if (migration.version <= schemaVersion)
            continue;
        for (const QString& statement : migration.statements) {
            if (!Exec(query, CSchemaMigrations::Dialect(statement, IsPostgres()), error))
                return rollback();
        }
        query.prepare(QStringLiteral("INSERT INTO toviconf_schema (version) VALUES (?)"));
        query.addBindValue(migration.version);
        if (!query.exec()) {
            error = ErrorText(query);
            return rollback();
        }
        schemaVersion = migration.version;
    }
    return Exec(query, QStringLiteral("COMMIT"), error) || rollback();
}

bool CRecordStore::Exec(QSqlQuery& query, const QString& statement, QString& error)
{
    if (query.exec(statement)) {
        query.finish();
        return true;
    }
    error = ErrorText(query);
    return false;
}

void CRecordStore::DeferCheckpoints(bool defer)
{
    if (!open || IsPostgres())
        return;
    QSqlQuery(Database()).exec(defer ? QStringLiteral("PRAGMA wal_autocheckpoint=0") : kAutoCheckpoint);
}

void CRecordStore::Checkpoint()
{
    if (open && !IsPostgres())
        QSqlQuery(Database()).exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

void CRecordStore::CheckpointInBackground()
{
    if (!open || IsPostgres())
        return;
    if (!checkpointer)
        checkpointer = std::make_unique<CCheckpointer>(config.sqlitePath);
    checkpointer->Request();
}

QString CRecordStore::ErrorText(const QSqlQuery& query) const
{
    return QStringLiteral("records store %1: %2").arg(Location(), query.lastError().text());
}
