/*
 * Keeps backups in the record store with each distinct content stored once, keyed by its SHA-256.
 * A backup row names its machine and application and points at a backup_content row, whose bytes
 * lie in numbered backup_chunk rows. StoreFile and StoreBytes hash the input, then Store compares
 * it with the machine's last backup and writes it under the history's write lock. Read and Export
 * stream the chunks back through ReadChunks, which rehashes them so that damaged contents are
 * refused. Verify and Prune walk the whole history under the same lock and remove damaged or old
 * backups, together with contents no backup refers to any more.
 */
#include "records/CBackupHistory.h"

#include "apps/CAppIdentity.h"
#include "platform/COutputFile.h"
#include "records/CRecordStore.h"
#include "records/CWriteTransaction.h"

#include <QFile>
#include <QFileDevice>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <openssl/evp.h>
#include <utility>

namespace {

// Serialises the history's writers on a PostgreSQL store (see CWriteTransaction).
constexpr qint64 kHistoryLockKey = 0x746f76692d626b70; // "tovi-bkp"

// Every reader of backup rows selects these columns in this order, and ReadRecord reads them by
// index, so a change to one needs the same change in the other. The join supplies the size, which
// is kept with the contents.
const QString kColumns = QStringLiteral(
    "b.id, b.taken_ms, b.system_id, b.address, b.device_name, b.origin, b.application, b.app_version, "
    "b.dataset, b.sha256, c.size, b.change_state, b.app_guid, b.was_address, b.was_application FROM backup b "
    "JOIN backup_content c ON c.sha256 = b.sha256");

// A text as a bound value: Qt binds a null QString as SQL NULL, and every text column is NOT NULL.
QVariant Text(const QString& text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

CBackupRecord ReadRecord(const QSqlQuery& query)
{
    CBackupRecord record;
    record.id = query.value(0).toLongLong();
    record.taken = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC);
    record.systemId = query.value(2).toString();
    record.address = query.value(3).toString();
    record.deviceName = query.value(4).toString();
    record.origin = query.value(5).toString();
    record.application = query.value(6).toString();
    record.version = query.value(7).toString();
    record.dataset = query.value(8).toString();
    record.sha256 = query.value(9).toString();
    record.size = query.value(10).toLongLong();
    // A change text that cannot be parsed is read as Changed.
    record.change =
        CBackupRecord::ParseChange(query.value(11).toString()).value_or(CBackupRecord::Change::Changed);
    record.appGuid = query.value(12).toString();
    // Column 13, was_address, is NULL exactly when the stored backup kept its identity, so whether
    // it is NULL alone sets identityChanged.
    record.identityChanged = !query.value(13).isNull();
    record.wasAddress = query.value(13).toString();
    record.wasApplication = query.value(14).toString();
    return record;
}

// While it lives, the store's commits leave the log as it is; when it goes, a checkpoint starts on the
// store's own thread.
class CDeferredCheckpoints
{
public:
    // A null store makes the object do nothing, which is how Store asks for no deferral when it
    // writes no contents.
    explicit CDeferredCheckpoints(CRecordStore* store) : store(store)
    {
        if (store)
            store->DeferCheckpoints(true);
    }
    ~CDeferredCheckpoints()
    {
        if (!store)
            return;
        store->DeferCheckpoints(false);
        // Runs on every way out of the scope that holds the object, failures included, and only
        // after deferral has been switched off.
        store->CheckpointInBackground();
    }
    CDeferredCheckpoints(const CDeferredCheckpoints&) = delete;
    CDeferredCheckpoints& operator=(const CDeferredCheckpoints&) = delete;

private:
    CRecordStore* store;
};

QString TooLarge(qint64 size)
{
    return QStringLiteral("a backup of %1 bytes is larger than the history keeps (%2 bytes)")
        .arg(size)
        .arg(CBackupHistory::kMaxBytes);
}

// The SHA-256 of bytes handed over piece by piece.
class CSha256
{
public:
    // ok is false when the context cannot be made or initialised, and once false it stays false
    // through every later Add, so one failed step makes Hex return an empty text.
    CSha256() : context(EVP_MD_CTX_new())
    {
        ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    }
    ~CSha256() { EVP_MD_CTX_free(context); }
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Add(QByteArrayView bytes)
    {
        ok = ok && EVP_DigestUpdate(context, bytes.data(), size_t(bytes.size())) == 1;
    }
    // Lower-case hex; empty when the digest could not be worked out.
    QString Hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // EVP_DigestFinal_ex finishes the context, so Hex gives the hash of everything added
        // before it.
        if (!ok || EVP_DigestFinal_ex(context, digest, &length) != 1)
            return QString();
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
    }

private:
    EVP_MD_CTX* context;
    bool ok = false;
};

QString DamagedText(qint64 id, const QString& location, const QString& sha256)
{
    return QStringLiteral("the stored contents of backup %1 in %2 are damaged: they no longer match their "
                          "SHA-256 %3 (tovictl history verify)")
        .arg(id)
        .arg(location, sha256);
}

} // namespace

// A backup's bytes chunk by chunk: from memory without a copy, or from a file through one buffer (a new
// one only while something else still holds the last).
class CBackupHistory::CChunkSource
{
public:
    // Memory form: keeps a pointer to `bytes`, which must outlive the source and every chunk it
    // hands out.
    explicit CChunkSource(const QByteArray& bytes) : bytes(&bytes), size(bytes.size()) {}
    // File form: reads `file` at explicit offsets, serving `size` bytes as the caller measured
    // them.
    CChunkSource(QFile& file, qint64 size) : file(&file), size(size) {}

    qint64 Size() const { return size; }

    // The chunk at offset, kChunkBytes or what is left.
    bool Chunk(qint64 offset, QByteArray& chunk, QString& error) const
    {
        // Callers pass offsets that are multiples of kChunkBytes below size. With a size of 2.5
        // chunks, the offsets 0, kChunkBytes and 2·kChunkBytes give two whole chunks and one half
        // chunk.
        const qint64 length = std::min(kChunkBytes, size - offset);
        if (bytes) {
            // fromRawData shares the caller's memory, so the chunk is valid only while the
            // source's QByteArray stays unchanged.
            chunk = QByteArray::fromRawData(bytes->constData() + offset, length);
            return true;
        }
        // The buffer is reused only when it has the right length and no one else shares it.
        // Writing into a shared one would change data that an earlier holder, such as a bound
        // query value, still sees, so a fresh one is made instead.
        if (chunk.size() != length || !chunk.isDetached())
            chunk = QByteArray(length, Qt::Uninitialized);
        // Each read seeks first, so the hashing pass and WriteChunks can both read the file from
        // its start. A file that shrank since its size was taken fails here.
        if (!file->seek(offset) || file->read(chunk.data(), length) != length) {
            error =
                QStringLiteral("cannot read the backup %1: %2").arg(file->fileName(), file->errorString());
            return false;
        }
        return true;
    }

private:
    const QByteArray* bytes = nullptr;
    QFile* file = nullptr;
    qint64 size = 0;
};

// The lower-case hex SHA-256 of `bytes`, or an empty text when OpenSSL fails.
QString CBackupHistory::Digest(QByteArrayView bytes)
{
    CSha256 digest;
    digest.Add(bytes);
    return digest.Hex();
}

// storeFailed, when given, separates a failure inside Store from a failure reading the file: it
// stays false until Store runs and then is set to the opposite of Store's result.
bool CBackupHistory::StoreFile(const QString& path, CBackupRecord& record, QString& error, bool* storeFailed)
{
    if (storeFailed)
        *storeFailed = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        error = QStringLiteral("cannot read the backup %1: %2").arg(path, file.errorString());
        return false;
    }
    // The size is taken once and serves both passes, the hash and the chunk writing.
    const qint64 size = file.size();
    if (size > kMaxBytes) {
        error = TooLarge(size);
        return false;
    }
    const CChunkSource source(file, size);
    CSha256 digest;
    QByteArray chunk;
    // First pass: hash the whole file, so that Store can compare it with stored contents before
    // writing anything.
    for (qint64 offset = 0; offset < size; offset += kChunkBytes) {
        if (!source.Chunk(offset, chunk, error))
            return false;
        digest.Add(chunk);
    }
    record.sha256 = digest.Hex();
    const bool stored = Store(source, path, record, error);
    if (storeFailed)
        *storeFailed = !stored;
    return stored;
}

bool CBackupHistory::StoreBytes(const QByteArray& bytes, CBackupRecord& record, QString& error,
                                bool* storeFailed)
{
    if (storeFailed)
        *storeFailed = false;
    // Checked before the temporary file is written, so an oversized backup touches no disk.
    if (bytes.size() > kMaxBytes) {
        error = TooLarge(bytes.size());
        return false;
    }
    // The application readers read files.
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        error =
            QStringLiteral("cannot write a temporary file to read the backup: %1").arg(file.errorString());
        return false;
    }
    // Closed but kept: QTemporaryFile removes the file only when `file` is destroyed at return,
    // after Store has read it by name.
    file.close();
    record.sha256 = Digest(bytes);
    // The chunks come from memory; the temporary file only serves CAppIdentity::Read.
    const bool stored = Store(CChunkSource(bytes), file.fileName(), record, error);
    if (storeFailed)
        *storeFailed = !stored;
    return stored;
}

// Fills in the record's application fields, size and change state. Then, inside one write
// transaction, it compares the backup with the machine's last one, writes the contents unless an
// intact copy exists, and inserts the backup row. record.id and replacedDamaged are set only after
// the commit succeeds.
bool CBackupHistory::Store(const CChunkSource& source, const QString& path, CBackupRecord& record,
                           QString& error)
{
    CAppIdentity identity;
    CAppIdentity::Read(path, identity); // a file that is no application is kept all the same, unnamed
    record.application = identity.name;
    // The file's identifier is the application's (a record drawn up without a reply holds a made-up one).
    record.appGuid = identity.identifier;
    record.version = identity.version;
    record.dataset = identity.dataset;
    record.size = source.Size();
    record.replacedDamaged = false;
    // An empty digest means the hashing failed; stopping here keeps a row without a usable content
    // key out of the history.
    if (record.sha256.isEmpty()) {
        error = QStringLiteral("cannot work out the SHA-256 of the backup");
        return false;
    }
    // A caller may set the time the backup was taken; otherwise it is now, in UTC, stored as
    // milliseconds since the epoch.
    if (!record.taken.isValid())
        record.taken = QDateTime::currentDateTimeUtc();
    // Backups of one machine are grouped by this key, here and in Prune's PARTITION BY.
    const QString key = CBackupRecord::MachineKey(record.systemId, record.address);

    // Begun before the last backup is read, so that the change state, the content check and the
    // insert all happen under the history's lock, without another writer in between.
    CWriteTransaction transaction(store, kHistoryLockKey);
    if (!transaction.Begin(error))
        return false;
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    // The machine's backup stored last: ids grow in the order the write lock was held.
    query.prepare(
        QStringLiteral("SELECT sha256, address, app_guid, application FROM backup WHERE machine_key "
                       "= ? ORDER BY id DESC LIMIT 1"));
    query.addBindValue(key);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    // No earlier row gives First. An earlier row with the same SHA-256 gives Unchanged, even when
    // the address moved. Anything else gives Changed.
    const bool previous = query.next();
    record.change = !previous                                    ? CBackupRecord::Change::First
                    : query.value(0).toString() == record.sha256 ? CBackupRecord::Change::Unchanged
                                                                 : CBackupRecord::Change::Changed;
    // A system ID is the device's word: one stored last from another address or with another application
    // may be another device claiming it. An application identifier not known on either side says nothing.
    record.identityChanged = false;
    record.wasAddress.clear();
    record.wasApplication.clear();
    // A backup without a system ID is never marked, since it claims no identity.
    if (previous && !record.systemId.isEmpty()) {
        const QString wasGuid = query.value(2).toString();
        const bool otherAddress = query.value(1).toString() != record.address;
        // A previous identifier that is empty, next to a new one that is set, gives false; two set
        // and different identifiers give true.
        const bool otherApplication =
            !wasGuid.isEmpty() && !record.appGuid.isEmpty() && wasGuid != record.appGuid;
        if (otherAddress || otherApplication) {
            record.identityChanged = true;
            record.wasAddress = query.value(1).toString();
            record.wasApplication = query.value(3).toString();
        }
    }
    // finish frees the result before the same query object is prepared again.
    query.finish();

    // The contents go in only when no backup holds them yet: an unchanged machine costs one row. Stored
    // contents that no longer match their digest (a failing disk) are replaced with these bytes, or every
    // later backup of them would be lost with them.
    query.prepare(QStringLiteral("SELECT size FROM backup_content WHERE sha256 = ?"));
    query.addBindValue(record.sha256);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    const bool known = query.next();
    const qint64 storedSize = known ? query.value(0).toLongLong() : 0;
    query.finish();
    bool intact = true;
    // Contents already stored are reread and rehashed inside the transaction. A read error aborts
    // the store; a mismatch only sets intact to false.
    if (known && !IsIntact(record.sha256, storedSize, intact, error))
        return false;
    // The commit of new contents leaves copying the log into the database to the store's own thread.
    const CDeferredCheckpoints deferred(known && intact ? nullptr : &store);
    if (!known) {
        query.prepare(QStringLiteral("INSERT INTO backup_content (sha256, size) VALUES (?, ?)"));
        query.addBindValue(record.sha256);
        query.addBindValue(record.size);
    } else if (!intact) {
        // All chunks of damaged contents are deleted first, so no old chunk stays beside the
        // rewritten ones numbered from 0.
        query.prepare(QStringLiteral("DELETE FROM backup_chunk WHERE sha256 = ?"));
        query.addBindValue(record.sha256);
        if (!query.exec()) {
            error = store.ErrorText(query);
            return false;
        }
        query.finish();
        // The stored size is set to that of the new bytes, because ReadChunks also judges damage
        // by size.
        query.prepare(QStringLiteral("UPDATE backup_content SET size = ? WHERE sha256 = ?"));
        query.addBindValue(record.size);
        query.addBindValue(record.sha256);
    }
    // New and damaged contents both arrive here: the INSERT or UPDATE prepared above runs, then
    // the chunks are written.
    if (!known || !intact) {
        if (!query.exec()) {
            error = store.ErrorText(query);
            return false;
        }
        query.finish();
        if (!WriteChunks(source, record.sha256, error))
            return false;
    }

    // The backup row is written in every case, even when its contents were already stored;
    // RETURNING gives its id without another query.
    query.prepare(QStringLiteral(
        "INSERT INTO backup (taken_ms, machine_key, system_id, address, device_name, origin, application, "
        "app_version, dataset, sha256, change_state, app_guid, was_address, was_application) VALUES (?, ?, "
        "?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    query.addBindValue(record.taken.toMSecsSinceEpoch());
    query.addBindValue(key);
    // Eight text columns in the statement's order; Text turns null ones into empty texts.
    for (const QString* text : {&record.systemId, &record.address, &record.deviceName, &record.origin,
                                &record.application, &record.version, &record.dataset, &record.sha256})
        query.addBindValue(Text(*text));
    query.addBindValue(CBackupRecord::ChangeText(record.change));
    query.addBindValue(Text(record.appGuid));
    // NULL: the identity held.
    query.addBindValue(record.identityChanged ? Text(record.wasAddress)
                                              : QVariant(QMetaType(QMetaType::QString)));
    query.addBindValue(record.identityChanged ? Text(record.wasApplication)
                                              : QVariant(QMetaType(QMetaType::QString)));
    if (!query.exec() || !query.next()) {
        error = store.ErrorText(query);
        return false;
    }
    const qint64 id = query.value(0).toLongLong();
    query.finish();
    // record.id stays untouched on every failure, so a record with an id was really committed.
    if (!transaction.Commit(error))
        return false;
    record.id = id;
    // True when damaged stored contents were just replaced with these bytes.
    record.replacedDamaged = !intact;
    return true;
}

// Writes the contents as rows numbered from 0, each kChunkBytes long except the last. Zero bytes
// give no row, which ReadChunks reads back as an empty content whose digest it still checks.
bool CBackupHistory::WriteChunks(const CChunkSource& source, const QString& sha256, QString& error)
{
    QSqlQuery query(store.Database());
    query.prepare(QStringLiteral("INSERT INTO backup_chunk (sha256, n, bytes) VALUES (?, ?, ?)"));
    QByteArray chunk;
    int n = 0;
    for (qint64 offset = 0; offset < source.Size(); offset += kChunkBytes, ++n) {
        if (!source.Chunk(offset, chunk, error))
            return false;
        // All three values are bound again each time, because the one prepared statement runs once
        // per chunk.
        query.bindValue(0, sha256);
        query.bindValue(1, n);
        query.bindValue(2, chunk);
        if (!query.exec()) {
            error = store.ErrorText(query);
            return false;
        }
        query.finish();
        query.bindValue(2, QVariant()); // lets the buffer go back to the source for the next chunk
    }
    return true;
}

// Reads chunks 0, 1, 2 and on until one is missing, hashing each and handing it to sink. A false
// result means a store error or a sink that refused; true with intact false means damage.
bool CBackupHistory::ReadChunks(const QString& sha256, qint64 size,
                                const std::function<bool(QByteArrayView)>& sink, bool& intact,
                                QString& error) const
{
    intact = false;
    CSha256 digest;
    qint64 total = 0;
    // One chunk per statement: a PostgreSQL result is held whole in memory until it is done with.
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT bytes FROM backup_chunk WHERE sha256 = ? AND n = ?"));
    for (int n = 0;; ++n) {
        query.bindValue(0, sha256);
        query.bindValue(1, n);
        if (!query.exec()) {
            error = store.ErrorText(query);
            return false;
        }
        // A missing chunk ends the loop, and a gap leaves the total short of size, which counts as
        // damage.
        if (!query.next())
            break;
        const QByteArray chunk = query.value(0).toByteArray();
        query.finish();
        total += chunk.size();
        // Size 100 with two chunks of 60 stops at 120, before the second chunk reaches the sink,
        // so a caller never receives more than size bytes.
        if (total > size)
            return true; // more bytes than the content has: damaged
        digest.Add(chunk);
        // A sink returning false stops the read without setting error; Export relies on this to
        // report its own write error.
        if (sink && !sink(chunk))
            return false;
    }
    // next() returning false may mean an error rather than no row; lastError tells the two apart.
    if (query.lastError().isValid()) {
        error = store.ErrorText(query);
        return false;
    }
    // Both sides are lower-case hex, because Store saves the digest as Hex gives it.
    intact = total == size && digest.Hex() == sha256;
    return true;
}

// Reads the chunks only to check them, with no sink, so no more than one chunk is held in memory
// at a time.
bool CBackupHistory::IsIntact(const QString& sha256, qint64 size, bool& intact, QString& error) const
{
    return ReadChunks(sha256, size, nullptr, intact, error);
}

// Every backup that shares these contents, newest first, so a report can name what damage affects.
bool CBackupHistory::BackupsHolding(const QString& sha256, QList<CBackupRecord>& records,
                                    QString& error) const
{
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT ") + kColumns +
                  QStringLiteral(" WHERE b.sha256 = ? ORDER BY b.taken_ms DESC, b.id DESC"));
    query.addBindValue(sha256);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    records.clear();
    while (query.next())
        records.append(ReadRecord(query));
    return true;
}

// Machine "m1" with limit 20 gives WHERE (system_id = ? OR address = ?) with "m1" bound twice,
// then ORDER BY and LIMIT 20. A limit of 0 or less lists everything.
bool CBackupHistory::List(const Filter& filter, QList<CBackupRecord>& records, QString& error) const
{
    QString sql = QStringLiteral("SELECT ") + kColumns;
    QVariantList values;
    if (!filter.machine.isEmpty()) {
        sql += QStringLiteral(" WHERE (b.system_id = ? OR b.address = ?)");
        values << filter.machine << filter.machine;
    }
    sql += QStringLiteral(" ORDER BY b.taken_ms DESC, b.id DESC");
    if (filter.limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << filter.limit;
    }
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    records.clear();
    while (query.next())
        records.append(ReadRecord(query));
    return true;
}

bool CBackupHistory::Find(qint64 id, CBackupRecord& record, QString& error) const
{
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" WHERE b.id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    if (!query.next()) {
        error = QStringLiteral("no backup %1 in the history (see tovictl history)").arg(id);
        return false;
    }
    record = ReadRecord(query);
    return true;
}

// Turns a backup number ("12" or "#12") or a prefix of 8 to 64 hex digits of a SHA-256 into a
// backup id.
bool CBackupHistory::Resolve(const QString& reference, qint64& id, QString& error) const
{
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,18}$"));
    static const QRegularExpression digest(QStringLiteral("^[0-9a-fA-F]{8,64}$"));
    QString text = reference.trimmed();
    // "#12" as the list shows it is a backup's number, never a digest.
    const bool numbered = text.startsWith(u'#');
    if (numbered)
        text = text.mid(1);
    // "#12" takes only this path and fails with Find's error when there is no backup 12. "12"
    // fails the same way, being too short for a digest. "12345678" with no such backup falls
    // through to the prefix search.
    if (number.match(text).hasMatch()) {
        id = text.toLongLong();
        CBackupRecord record;
        if (Find(id, record, error))
            return true;
        // Digits only that number no backup may start a digest.
        if (numbered || !digest.match(text).hasMatch())
            return false;
    }
    if (numbered || !digest.match(text).hasMatch()) {
        error = QStringLiteral("%1 is no backup reference: give a backup's number or at least 8 hexadecimal "
                               "digits of its SHA-256")
                    .arg(reference);
        return false;
    }
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id, sha256 FROM backup WHERE sha256 LIKE ? ORDER BY taken_ms DESC, "
                                 "id DESC"));
    // Stored digests are lower-case hex, so the prefix is lowered: "AB12CD34" searches for
    // "ab12cd34%".
    query.addBindValue(text.toLower() + u'%');
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    QString found;
    // Several backups of the same contents count as one answer, the newest by time taken; a
    // second, different digest makes the prefix ambiguous.
    while (query.next()) {
        const QString sha256 = query.value(1).toString();
        if (found.isEmpty()) {
            found = sha256;
            id = query.value(0).toLongLong();
        } else if (sha256 != found) {
            error =
                QStringLiteral("%1 starts the SHA-256 of more than one backup: give more digits").arg(text);
            return false;
        }
    }
    if (found.isEmpty()) {
        // Text of digits only was also tried as a number, so the message names both readings.
        error = number.match(text).hasMatch()
                    ? QStringLiteral("no backup %1 in the history, nor one whose SHA-256 starts %1").arg(text)
                    : QStringLiteral("no backup in the history has a SHA-256 starting %1").arg(text);
        return false;
    }
    return true;
}

bool CBackupHistory::Read(qint64 id, QByteArray& bytes, QString& error) const
{
    bytes.clear();
    QString sha256;
    qint64 size = 0;
    if (!Locate(id, sha256, size, error))
        return false;
    bool intact = false;
    // Checked before reserve, so a damaged size can never make the buffer ask for more than
    // kMaxBytes.
    if (size > kMaxBytes) { // a size no backup can have: the row is damaged
        error = DamagedText(id, store.Location(), sha256);
        return false;
    }
    bytes.reserve(size);
    const auto append = [&bytes](QByteArrayView chunk) {
        bytes.append(chunk);
        return true;
    };
    // The bytes are cleared on any failure or damage, so a caller never sees partial contents.
    if (!ReadChunks(sha256, size, append, intact, error)) {
        bytes.clear();
        return false;
    }
    if (!intact) {
        bytes.clear();
        error = DamagedText(id, store.Location(), sha256);
        return false;
    }
    return true;
}

// Streams the contents into a private output file chunk by chunk, so the backup never lies whole
// in memory. The file is committed only when every chunk was written and the digest matched.
bool CBackupHistory::Export(qint64 id, const QString& path, QString& error) const
{
    QString sha256;
    qint64 size = 0;
    if (!Locate(id, sha256, size, error))
        return false;
    COutputFile file(path, COutputFile::Mode::Private);
    if (!file.Open(error))
        return false;
    QFileDevice& device = file.Device();
    const auto write = [&device](QByteArrayView chunk) {
        return device.write(chunk.data(), chunk.size()) == chunk.size();
    };
    bool intact = false;
    // Cleared so that an empty error after ReadChunks fails means the write lambda refused, not
    // the store.
    error.clear();
    if (!ReadChunks(sha256, size, write, intact, error)) {
        if (error.isEmpty())
            error = QStringLiteral("cannot write %1: %2").arg(file.Name(), device.errorString());
        return false;
    }
    // Damage is known only after the last chunk has been written, so Commit is skipped instead.
    if (!intact) {
        error = DamagedText(id, store.Location(), sha256);
        return false;
    }
    return file.Commit(error);
}

bool CBackupHistory::Locate(qint64 id, QString& sha256, qint64& size, QString& error) const
{
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT c.sha256, c.size FROM backup b JOIN backup_content c ON "
                                 "c.sha256 = b.sha256 WHERE b.id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    if (!query.next()) {
        error = QStringLiteral("no backup %1 in the history (see tovictl history)").arg(id);
        return false;
    }
    sha256 = query.value(0).toString();
    size = query.value(1).toLongLong();
    return true;
}

// Checks every stored content against its size and digest, and lists the damaged ones with the
// backups that hold them. With repair, it then deletes those backups, chunks and contents in one
// write transaction.
bool CBackupHistory::Verify(bool repair, Verified& verified, QString& error)
{
    verified = Verified();
    // The content list is read whole first, in its own scope, so that query is gone before each
    // IsIntact runs its own queries.
    QList<std::pair<QString, qint64>> contents;
    {
        QSqlQuery query(store.Database());
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT sha256, size FROM backup_content ORDER BY sha256"))) {
            error = store.ErrorText(query);
            return false;
        }
        while (query.next())
            contents.append({query.value(0).toString(), query.value(1).toLongLong()});
    }
    for (const auto& [sha256, size] : contents) {
        bool intact = false;
        if (!IsIntact(sha256, size, intact, error))
            return false;
        ++verified.contents;
        // verified.bytes sums the recorded sizes, damaged contents included.
        verified.bytes += size;
        if (intact)
            continue;
        Damaged damaged{sha256, size, {}};
        if (!BackupsHolding(sha256, damaged.backups, error))
            return false;
        verified.damaged.append(damaged);
    }
    // Without repair, or with nothing damaged, no write lock is taken.
    if (!repair || verified.damaged.isEmpty())
        return true;

    CWriteTransaction transaction(store, kHistoryLockKey);
    if (!transaction.Begin(error))
        return false;
    QSqlQuery query(store.Database());
    for (const Damaged& damaged : std::as_const(verified.damaged)) {
        // A backup stored since the check may have replaced the bytes: whole ones stay.
        bool intact = false;
        if (!IsIntact(damaged.sha256, damaged.size, intact, error))
            return false;
        if (intact)
            continue;
        // The backups first (they refer to the content), then its chunks and the content.
        const char* statements[] = {"DELETE FROM backup WHERE sha256 = ?",
                                    "DELETE FROM backup_chunk WHERE sha256 = ?",
                                    "DELETE FROM backup_content WHERE sha256 = ?"};
        for (const char* statement : statements) {
            query.prepare(QString::fromLatin1(statement));
            query.addBindValue(damaged.sha256);
            if (!query.exec()) {
                error = store.ErrorText(query);
                return false;
            }
            // Compares pointers into the array, so only the backup deletion counts toward
            // removedBackups.
            if (statement == statements[0])
                verified.removedBackups += query.numRowsAffected();
            query.finish();
        }
    }
    return transaction.Commit(error);
}

// Deletes backups by their rank within each machine, by age, or by either, then removes contents
// that no backup refers to any more, all in one transaction; pruned reports what went.
bool CBackupHistory::Prune(const PruneRule& rule, Pruned& pruned, QString& error)
{
    pruned = Pruned();
    QStringList conditions;
    QVariantList values;
    // keep of 0 sets no count limit. With keep 3 and an age, the conditions are joined with OR, so
    // a machine's fourth newest backup goes, and so does its second newest when it is older than
    // the age.
    if (rule.keep > 0) {
        conditions << QStringLiteral("n > ?");
        values << rule.keep;
    }
    if (rule.olderThan) {
        conditions << QStringLiteral("taken_ms < ?");
        values << rule.olderThan->toMSecsSinceEpoch();
    }
    if (conditions.isEmpty()) {
        error = QStringLiteral("nothing to prune by: give the backups to keep or an age");
        return false;
    }
    CWriteTransaction transaction(store, kHistoryLockKey);
    if (!transaction.Begin(error))
        return false;
    // LEAD in id order looks at the machine's next backup: before_change is 1 when that backup
    // carries a was_address. For ids 5, 6 and 7 with 7 marked, 6 stays because of before_change
    // and 7 stays because it is marked.
    QSqlQuery query(store.Database());
    // n counts each machine's backups from its newest; the newest always stays. So do the backups on either
    // side of an identity change: the one that changed it (marked) and the one stored before it (the last of
    // the machine that held the system ID until then), as the mark is never removed.
    query.prepare(
        QStringLiteral("DELETE FROM backup WHERE id IN (SELECT id FROM (SELECT id, taken_ms, was_address, "
                       "ROW_NUMBER() OVER (PARTITION BY machine_key ORDER BY taken_ms DESC, id DESC) AS n, "
                       "LEAD(CASE WHEN was_address IS NULL THEN 0 ELSE 1 END, 1, 0) OVER (PARTITION BY "
                       "machine_key ORDER BY id) AS before_change FROM backup) ranked WHERE n > 1 AND "
                       "was_address IS NULL AND before_change = 0 AND (") +
        conditions.join(QStringLiteral(" OR ")) + QStringLiteral("))"));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    pruned.backups = query.numRowsAffected();
    query.finish();

    // Counted before deleting so that pruned can report the contents and bytes freed; both
    // statements run in the same transaction.
    const QString unused = QStringLiteral(
        " FROM backup_content AS c WHERE NOT EXISTS (SELECT 1 FROM backup b WHERE b.sha256 = c.sha256)");
    if (!query.exec(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(c.size), 0)") + unused) || !query.next()) {
        error = store.ErrorText(query);
        return false;
    }
    pruned.contents = query.value(0).toInt();
    pruned.bytes = query.value(1).toLongLong();
    query.finish();
    if (!query.exec(QStringLiteral("DELETE") + unused)) {
        error = store.ErrorText(query);
        return false;
    }
    query.finish();
    return transaction.Commit(error);
}
