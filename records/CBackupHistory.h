#pragma once

#include "records/CBackupRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class CRecordStore;

// The backup history on a store: every application fetched from a machine, with the application's name,
// version and dataset read from it. Contents are stored once per SHA-256, so a backup that equals an
// earlier one, of any machine, costs one row. The window's Backup History and tovictl history work
// through this class alone:
//   List    a machine's backups (or all), newest first, without their contents;
//   Read    the stored bytes of one, checked against their digest (to install them again);
//   Export  one back to a file, byte for byte;
//   Prune   old backups, and the contents no backup refers to any more;
//   Verify  every stored content against its digest.
// Contents are kept in rows of kChunkBytes, written and read one at a time, so that storing or
// exporting a backup holds a chunk in memory, not the backup.
class CBackupHistory
{
public:
    // The largest backup stored: a machine's application is a few MiB.
    static constexpr qint64 kMaxBytes = qint64(256) << 20;
    // The bytes of one stored chunk.
    static constexpr qint64 kChunkBytes = qint64(1) << 20;

    struct Filter
    {
        QString machine; // a system ID or an address; empty: every machine
        int limit = 0;   // 0: all
    };

    struct PruneRule
    {
        int keep = 0;                       // keep each machine's N newest backups; 0: no such limit
        std::optional<QDateTime> olderThan; // remove backups taken before this time
    };

    struct Pruned
    {
        int backups = 0;  // rows removed
        int contents = 0; // distinct contents removed with them
        qint64 bytes = 0; // their size
    };

    // A content whose stored bytes no longer match its digest, with the backups that hold it.
    struct Damaged
    {
        QString sha256;
        qint64 size = 0;
        QList<CBackupRecord> backups;
    };

    struct Verified
    {
        int contents = 0; // contents checked
        qint64 bytes = 0; // their size
        QList<Damaged> damaged;
        int removedBackups = 0; // with repair: the backups removed with the damaged contents
    };

    explicit CBackupHistory(CRecordStore& store) : store(store) {}

    // Stores a backup. In: the record's machine (system ID, address, device name), origin and time (none:
    // now). Out: its id, digest, size, application, version, dataset and change against the machine's
    // previous stored backup. When its digest is stored already, the stored bytes are checked: damaged
    // ones are replaced with these (record.replacedDamaged), which makes every backup holding them whole.
    // False with the reason; storeFailed (when given) tells a store that could not be written from a backup
    // that could not be taken in (unreadable, too large).
    bool StoreFile(const QString& path, CBackupRecord& record, QString& error, bool* storeFailed = nullptr);
    bool StoreBytes(const QByteArray& bytes, CBackupRecord& record, QString& error,
                    bool* storeFailed = nullptr);

    // The backups that pass the filter, newest first.
    bool List(const Filter& filter, QList<CBackupRecord>& records, QString& error) const;
    // One backup by its id; false with a message when there is none.
    bool Find(qint64 id, CBackupRecord& record, QString& error) const;
    // A reference as an operator gives it: a backup's id, or its SHA-256 or a unique start of it (at least
    // 8 hexadecimal digits; the newest backup holding those contents).
    bool Resolve(const QString& reference, qint64& id, QString& error) const;
    // The stored bytes of a backup; false when they do not match their digest.
    bool Read(qint64 id, QByteArray& bytes, QString& error) const;
    // Writes a backup's bytes to the file, replacing it only once every byte is written.
    bool Export(qint64 id, const QString& path, QString& error) const;
    // Removes the backups the rule names, never a machine's newest one, and the contents left unused.
    bool Prune(const PruneRule& rule, Pruned& pruned, QString& error);
    // Checks every stored content against its digest. With repair, the damaged contents and the backups
    // holding them are removed: their bytes cannot be made again from the store, and a backup that can no
    // longer be exported or installed is no backup; the machine's next backup stores its bytes afresh.
    // False only when the store could not be read (or written, with repair).
    bool Verify(bool repair, Verified& verified, QString& error);

    // The SHA-256 of the bytes in lower-case hex.
    static QString Digest(QByteArrayView bytes);

private:
    class CChunkSource;

    bool Store(const CChunkSource& source, const QString& path, CBackupRecord& record, QString& error);
    bool WriteChunks(const CChunkSource& source, const QString& sha256, QString& error);
    // Hands the stored chunks of a content to sink in order, and says whether they are whole: as many
    // bytes as its size, with its digest. False when the store could not be read or sink refused.
    bool ReadChunks(const QString& sha256, qint64 size, const std::function<bool(QByteArrayView)>& sink,
                    bool& intact, QString& error) const;
    bool IsIntact(const QString& sha256, qint64 size, bool& intact, QString& error) const;
    bool Locate(qint64 id, QString& sha256, qint64& size, QString& error) const;
    bool BackupsHolding(const QString& sha256, QList<CBackupRecord>& records, QString& error) const;

    CRecordStore& store;
};
