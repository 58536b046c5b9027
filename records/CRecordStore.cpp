#include "records/CRecordStore.h"

#include "platform/CPrivateFolder.h"
#include "records/CSchemaMigrations.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Serialises the migrations of several workstations on one PostgreSQL database.
constexpr qint64 kMigrationLockKey = 0x746f7669636f6e66; // "toviconf"
const char kSqliteHeader[] = "SQLite format 3";          // the file's first 16 bytes, with the NUL
// SQLite's own default: the log is copied back once it holds 1,000 pages (16 MiB of a new store's).
const QString kAutoCheckpoint = QStringLiteral("PRAGMA wal_autocheckpoint=1000");

// May this user write the file or folder? Root may write anything: one without a single write bit counts
// as read-only for root too, as its owner made it.
bool Writable(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    return ::stat(native.constData(), &info) == 0 && (info.st_mode & 0222) != 0 &&
           ::access(native.constData(), W_OK) == 0;
}

// A -wal or -shm file that an earlier opening left without its owner's write bit (SQLite gives them the
// database's mode, so opening a read-only database once made them read-only) would keep every later
// writer out: it gets the database's mode back.
void RepairSideFileModes(const QString& path)
{
    struct stat database
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &database) != 0)
        return;
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray side = QFile::encodeName(path + QLatin1String(suffix));
        struct stat info
        {
        };
        if (::lstat(side.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == database.st_uid && (info.st_mode & 0777) != (database.st_mode & 0777) &&
            (info.st_mode & S_IWUSR) == 0)
            ::chmod(side.constData(), database.st_mode & 0777);
    }
}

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
    inMemory = false;
    checkpointer.reset();
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
}

std::unique_ptr<CRecordStore> CRecordStore::OpenUserStore(QString& error, Access access)
{
    CRecordsConfig config;
    if (!CRecordsConfig::Load(config, error))
        return nullptr;
    auto store = std::make_unique<CRecordStore>(config);
    if (!store->Open(error, access))
        return nullptr;
    return store;
}

bool CRecordStore::Open(QString& error, Access wanted)
{
    Close();
    access = wanted;
    const bool connected = IsPostgres()             ? OpenPostgres(error)
                           : access == Access::Read ? OpenSqliteForReading(error)
                                                    : OpenSqlite(error);
    if (!connected || !Migrate(error)) {
        Close();
        return false;
    }
    if (IsPostgres()) {
        // Set after the migrations, which may take long on a large store; they wait for locks no longer.
        const int waitMs = access == Access::Read ? config.readWaitMs : config.writeWaitMs;
        if (!SetSession(QStringLiteral("statement_timeout"), QString::number(waitMs), error) ||
            (access == Access::Read &&
             !SetSession(QStringLiteral("default_transaction_read_only"), QStringLiteral("on"), error))) {
            Close();
            return false;
        }
    }
    open = true;
    return true;
}

bool CRecordStore::ConnectSqlite(const QString& name, const QString& options, QString& error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    if (!db.isValid()) {
        error = QStringLiteral("the SQLite driver of Qt is missing (package libqt6sql6-sqlite); the records "
                               "database %1 cannot be opened")
                    .arg(config.sqlitePath);
        return false;
    }
    db.setDatabaseName(name);
    const int waitMs = access == Access::Read ? config.readWaitMs : config.writeWaitMs;
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(waitMs) + options);
    if (!db.open()) {
        error = QStringLiteral("cannot open the records database %1: %2")
                    .arg(config.sqlitePath, db.lastError().text());
        return false;
    }
    return true;
}

bool CRecordStore::CheckSqliteHeader(QString& error)
{
    const QString& path = config.sqlitePath;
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
    return true;
}

bool CRecordStore::OpenSqlite(QString& error)
{
    const QString& path = config.sqlitePath;
    const QFileInfo info(path);
    if (!CPrivateFolder::Make(info.absolutePath(), error)) {
        error = QStringLiteral("the records database %1 cannot be made: %2").arg(path, error);
        return false;
    }
    // A new file is made here, private to the user; SQLite gives its -wal and -shm files the same mode.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600); // whatever the umask
        ::close(fd);
    } else if (errno != EEXIST) {
        error = QStringLiteral("cannot create the records database %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!CheckSqliteHeader(error))
        return false;
    // SQLite would open a file it may not write for reading, and make -wal and -shm files as read-only as
    // the file: refused before it touches anything.
    if (!Writable(path) || !Writable(info.absolutePath())) {
        error = QStringLiteral("the records database %1 is read-only (the file or its folder): it can be "
                               "read, but nothing can be recorded in it")
                    .arg(path);
        return false;
    }
    RepairSideFileModes(path);
    if (!ConnectSqlite(path, QString(), error) || !CheckSqliteContents(error))
        return false;
    QSqlQuery query(Database());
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

bool CRecordStore::OpenSqliteForReading(QString& error)
{
    const QString& path = config.sqlitePath;
    const QFileInfo info(path);
    if (!info.exists()) {
        // Nothing recorded yet: an empty store in memory, and no file made by a reader.
        inMemory = true;
        return ConnectSqlite(QStringLiteral(":memory:"), QString(), error);
    }
    if (!CheckSqliteHeader(error))
        return false;
    if (Writable(path) && Writable(info.absolutePath())) {
        // Like a writer's connection, which removes its -wal and -shm files when it closes; it writes
        // nothing.
        RepairSideFileModes(path);
        if (!ConnectSqlite(path, QString(), error) || !CheckSqliteContents(error))
            return false;
        QSqlQuery query(Database());
        return Exec(query, QStringLiteral("PRAGMA query_only=1"), error);
    }
    // A store its user may not write. SQLite reads a WAL database through its -wal and -shm files, and
    // makes them where they are missing, as read-only as the database: a later writer could not use them.
    // Without them no program can be writing it (none could make them), so the file is read as it
    // stands, without any lock. With both, they are read as they are.
    const bool wal = QFileInfo::exists(path + QStringLiteral("-wal"));
    const bool shm = QFileInfo::exists(path + QStringLiteral("-shm"));
    if (wal && !shm && QFileInfo(path + QStringLiteral("-wal")).size() > 0) {
        error =
            QStringLiteral("the records database %1 is read-only and its write-ahead log %1-wal cannot be "
                           "read without a %1-shm file, which only its owner can make: open the store "
                           "once with write access")
                .arg(path);
        return false;
    }
    QUrl uri = QUrl::fromLocalFile(info.absoluteFilePath());
    uri.setQuery(wal && shm ? QStringLiteral("mode=ro") : QStringLiteral("immutable=1"));
    return ConnectSqlite(uri.toString(QUrl::FullyEncoded),
                         QStringLiteral(";QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"), error) &&
           CheckSqliteContents(error);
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
        if (!busy || clock.elapsed() > config.writeWaitMs) {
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
    // Before the file is switched to WAL, which changes its header.
    int version = 0;
    if (ours && !ReadSchemaVersion(version, error))
        return false;
    if (version > CSchemaMigrations::Latest()) {
        error = NewerSchemaText(version);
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
    // Over TCP, TLS unless the settings turn it off: the client gives up on a server that declines it
    // before any password could be asked for.
    db.setConnectOptions(config.ConnectOptions());
    const bool opened = db.open();
    db.setPassword(QString()); // kept no longer than the connection needs it
    if (!opened) {
        error = QStringLiteral("cannot connect to the records store %1: %2")
                    .arg(Location(), db.lastError().text());
        return false;
    }
    // The server's notices ("already exists, skipping") are not the operator's business.
    QSqlQuery query(db);
    const int waitMs = access == Access::Read ? config.readWaitMs : config.writeWaitMs;
    return Exec(query, QStringLiteral("SET client_min_messages = warning"), error) &&
           SetSession(QStringLiteral("lock_timeout"), QString::number(waitMs), error);
}

bool CRecordStore::SetSession(const QString& name, const QString& value, QString& error)
{
    QSqlQuery query(Database());
    query.prepare(QStringLiteral("SELECT set_config(?, ?, false)"));
    query.addBindValue(name);
    query.addBindValue(value);
    if (!query.exec()) {
        error = ErrorText(query);
        return false;
    }
    query.finish();
    return true;
}

bool CRecordStore::ReadSchemaVersion(int& version, QString& error)
{
    version = 0;
    QSqlQuery query(Database());
    const QString exists =
        IsPostgres() ? QStringLiteral("SELECT to_regclass('toviconf_schema') IS NOT NULL")
                     : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                      "'toviconf_schema'");
    if (!query.exec(exists) || !query.next()) {
        error = ErrorText(query);
        return false;
    }
    const bool made = query.value(0).toBool();
    query.finish();
    if (!made)
        return true;
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM toviconf_schema")) || !query.next()) {
        error = ErrorText(query);
        return false;
    }
    version = query.value(0).isNull() ? 0 : query.value(0).toInt();
    query.finish();
    return true;
}

QString CRecordStore::NewerSchemaText(int version) const
{
    return QStringLiteral("the records store %1 has schema version %2, made by a newer Toviconf; this one "
                          "knows up to %3 and leaves it as it is")
        .arg(Location())
        .arg(version)
        .arg(CSchemaMigrations::Latest());
}

bool CRecordStore::Migrate(QString& error)
{
    // A store of the latest schema, as nearly always: nothing to lock, nothing to write.
    if (!ReadSchemaVersion(schemaVersion, error))
        return false;
    if (schemaVersion > CSchemaMigrations::Latest()) {
        error = NewerSchemaText(schemaVersion);
        return false;
    }
    if (schemaVersion == CSchemaMigrations::Latest())
        return true;
    if (access == Access::Read && !IsPostgres() && !inMemory) {
        // An older store is brought up to date by a writer's connection, which then reads for this one.
        const int found = schemaVersion;
        Close();
        access = Access::Write;
        const bool migrated = OpenSqlite(error) && Migrate(error);
        access = Access::Read;
        if (!migrated) {
            error = QStringLiteral("the records store %1 has schema version %2 and is brought up to date "
                                   "before it is read: %3")
                        .arg(Location())
                        .arg(found)
                        .arg(error);
            return false;
        }
        QSqlQuery query(Database());
        return Exec(query, QStringLiteral("PRAGMA query_only=1"), error);
    }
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
        error = NewerSchemaText(schemaVersion);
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
    if (!open || IsPostgres() || access == Access::Read)
        return;
    QSqlQuery(Database()).exec(defer ? QStringLiteral("PRAGMA wal_autocheckpoint=0") : kAutoCheckpoint);
}

void CRecordStore::Checkpoint()
{
    if (open && !IsPostgres() && access == Access::Write)
        QSqlQuery(Database()).exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

void CRecordStore::CheckpointInBackground()
{
    if (!open || IsPostgres() || access == Access::Read)
        return;
    if (!checkpointer)
        checkpointer = std::make_unique<CCheckpointer>(config.sqlitePath);
    checkpointer->Request();
}

QString CRecordStore::ErrorText(const QSqlQuery& query) const
{
    return QStringLiteral("records store %1: %2").arg(Location(), query.lastError().text());
}
