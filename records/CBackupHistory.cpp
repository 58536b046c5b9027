#include "records/CBackupHistory.h"

#include "apps/CAppIdentity.h"
#include "platform/CPrivateFile.h"
#include "records/CRecordStore.h"
#include "records/CWriteTransaction.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QVariant>

#include <memory>
#include <openssl/evp.h>

namespace {

// Serialises the history's writers on a PostgreSQL store (see CWriteTransaction).
constexpr qint64 kHistoryLockKey = 0x746f76692d626b70; // "tovi-bkp"

const QString kColumns = QStringLiteral(
    "b.id, b.taken_ms, b.system_id, b.address, b.device_name, b.origin, b.application, b.app_version, "
    "b.dataset, b.sha256, c.size, b.change_state FROM backup b JOIN backup_content c ON c.sha256 = b.sha256");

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
    record.change =
        CBackupRecord::ParseChange(query.value(11).toString()).value_or(CBackupRecord::Change::Changed);
    return record;
}

// While it lives, the store's commits leave the log as it is; when it goes, a checkpoint starts on the
// store's own thread.
class CDeferredCheckpoints
{
public:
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

} // namespace

QString CBackupHistory::Digest(QByteArrayView bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

bool CBackupHistory::StoreFile(const QString& path, CBackupRecord& record, QString& error, bool* storeFailed)
{
    if (storeFailed)
        *storeFailed = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the backup %1: %2").arg(path, file.errorString());
        return false;
    }
    const qint64 size = file.size();
    if (size > kMaxBytes) {
        error = TooLarge(size);
        return false;
    }
    const QByteArray bytes = file.read(size);
    if (bytes.size() != size) {
        error = QStringLiteral("cannot read the backup %1: %2").arg(path, file.errorString());
        return false;
    }
    file.close();
    const bool stored = Store(bytes, path, record, error);
    if (storeFailed)
        *storeFailed = !stored;
    return stored;
}

bool CBackupHistory::StoreBytes(const QByteArray& bytes, CBackupRecord& record, QString& error,
                                bool* storeFailed)
{
    if (storeFailed)
        *storeFailed = false;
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
    file.close();
    const bool stored = Store(bytes, file.fileName(), record, error);
    if (storeFailed)
        *storeFailed = !stored;
    return stored;
}

bool CBackupHistory::Store(const QByteArray& bytes, const QString& path, CBackupRecord& record,
                           QString& error)
{
    CAppIdentity identity;
    CAppIdentity::Read(path, identity); // a file that is no application is kept all the same, unnamed
    record.application = identity.name;
    record.version = identity.version;
    record.dataset = identity.dataset;
    record.sha256 = Digest(bytes);
    record.size = bytes.size();
    if (record.sha256.isEmpty()) {
        error = QStringLiteral("cannot work out the SHA-256 of the backup");
        return false;
    }
    if (!record.taken.isValid())
        record.taken = QDateTime::currentDateTimeUtc();
    const QString key = CBackupRecord::MachineKey(record.systemId, record.address);

    CWriteTransaction transaction(store, kHistoryLockKey);
    if (!transaction.Begin(error))
        return false;
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    // The machine's backup stored last: ids grow in the order the write lock was held.
    query.prepare(QStringLiteral("SELECT sha256 FROM backup WHERE machine_key = ? ORDER BY id DESC LIMIT 1"));
    query.addBindValue(key);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    record.change = !query.next()                                ? CBackupRecord::Change::First
                    : query.value(0).toString() == record.sha256 ? CBackupRecord::Change::Unchanged
                                                                 : CBackupRecord::Change::Changed;
    query.finish();

    // The contents go in only when no backup holds them yet: an unchanged machine costs one row.
    query.prepare(QStringLiteral("SELECT 1 FROM backup_content WHERE sha256 = ?"));
    query.addBindValue(record.sha256);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    const bool known = query.next();
    query.finish();
    // The commit of new contents leaves copying the log into the database to the store's own thread.
    const CDeferredCheckpoints deferred(known ? nullptr : &store);
    if (!known) {
        query.prepare(QStringLiteral("INSERT INTO backup_content (sha256, size, bytes) VALUES (?, ?, ?)"));
        query.addBindValue(record.sha256);
        query.addBindValue(record.size);
        query.addBindValue(bytes);
        if (!query.exec()) {
            error = store.ErrorText(query);
            return false;
        }
        query.finish();
    }

    query.prepare(QStringLiteral(
        "INSERT INTO backup (taken_ms, machine_key, system_id, address, device_name, origin, application, "
        "app_version, dataset, sha256, change_state) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    query.addBindValue(record.taken.toMSecsSinceEpoch());
    query.addBindValue(key);
    for (const QString* text : {&record.systemId, &record.address, &record.deviceName, &record.origin,
                                &record.application, &record.version, &record.dataset, &record.sha256})
        query.addBindValue(Text(*text));
    query.addBindValue(CBackupRecord::ChangeText(record.change));
    if (!query.exec() || !query.next()) {
        error = store.ErrorText(query);
        return false;
    }
    const qint64 id = query.value(0).toLongLong();
    query.finish();
    if (!transaction.Commit(error))
        return false;
    record.id = id;
    return true;
}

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

bool CBackupHistory::Resolve(const QString& reference, qint64& id, QString& error) const
{
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,18}$"));
    static const QRegularExpression digest(QStringLiteral("^[0-9a-fA-F]{8,64}$"));
    const QString text = reference.trimmed();
    if (number.match(text).hasMatch() && text.size() < 64) {
        id = text.toLongLong();
        CBackupRecord record;
        return Find(id, record, error);
    }
    if (!digest.match(text).hasMatch()) {
        error = QStringLiteral("%1 is no backup reference: give a backup's number or at least 8 hexadecimal "
                               "digits of its SHA-256")
                    .arg(reference);
        return false;
    }
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id, sha256 FROM backup WHERE sha256 LIKE ? ORDER BY taken_ms DESC, "
                                 "id DESC"));
    query.addBindValue(text.toLower() + u'%');
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    QString found;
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
        error = QStringLiteral("no backup in the history has a SHA-256 starting %1").arg(text);
        return false;
    }
    return true;
}

bool CBackupHistory::Read(qint64 id, QByteArray& bytes, QString& error) const
{
    QSqlQuery query(store.Database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT c.sha256, c.size, c.bytes FROM backup b JOIN backup_content c ON "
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
    const QString sha256 = query.value(0).toString();
    const qint64 size = query.value(1).toLongLong();
    bytes = query.value(2).toByteArray();
    query.finish();
    if (bytes.size() != size || Digest(bytes) != sha256) {
        bytes.clear();
        error = QStringLiteral("the stored contents of backup %1 in %2 are damaged: they no longer match "
                               "their SHA-256 %3")
                    .arg(id)
                    .arg(store.Location(), sha256);
        return false;
    }
    return true;
}

bool CBackupHistory::Export(qint64 id, const QString& path, QString& error) const
{
    QByteArray bytes;
    if (!Read(id, bytes, error))
        return false;
    QSaveFile file(path);
    if (!CPrivateFile::Open(file, QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool CBackupHistory::Prune(const PruneRule& rule, Pruned& pruned, QString& error)
{
    pruned = Pruned();
    QStringList conditions;
    QVariantList values;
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
    QSqlQuery query(store.Database());
    // n counts each machine's backups from its newest; the newest always stays.
    query.prepare(
        QStringLiteral("DELETE FROM backup WHERE id IN (SELECT id FROM (SELECT id, taken_ms, "
                       "ROW_NUMBER() OVER (PARTITION BY machine_key ORDER BY taken_ms DESC, id DESC) "
                       "AS n FROM backup) ranked WHERE n > 1 AND (") +
        conditions.join(QStringLiteral(" OR ")) + QStringLiteral("))"));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        error = store.ErrorText(query);
        return false;
    }
    pruned.backups = query.numRowsAffected();
    query.finish();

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
