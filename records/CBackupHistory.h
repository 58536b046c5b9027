#pragma once

#include "records/CBackupRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class CRecordStore;

// The backup history on a store: every application fetched from a machine, with the application's name,
// version and dataset read from it. Contents are stored once per SHA-256, so a backup that equals an
// earlier one, of any machine, costs one row. The window's Backup History and tovictl history work
// through this class alone:
//   List    a machine's backups (or all), newest first, without their contents;
//   Read    the stored bytes of one, checked against their digest (to install them again);
//   Export  one back to a file, byte for byte;
//   Prune   old backups, and the contents no backup refers to any more.
class CBackupHistory
{
public:
    // The largest backup stored: a machine's application is a few MiB.
    static constexpr qint64 kMaxBytes = qint64(256) << 20;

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

    explicit CBackupHistory(CRecordStore& store) : store(store) {}

    // Stores a backup. In: the record's machine (system ID, address, device name), origin and time (none:
    // now). Out: its id, digest, size, application, version, dataset and change against the machine's
    // previous stored backup. False with the reason; storeFailed (when given) tells a store that could not
    // be written from a backup that could not be taken in (unreadable, too large).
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

    // The SHA-256 of the bytes in lower-case hex.
    static QString Digest(QByteArrayView bytes);

private:
    bool Store(const QByteArray& bytes, const QString& path, CBackupRecord& record, QString& error);

    CRecordStore& store;
};
