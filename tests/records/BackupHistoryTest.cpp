// The backup history on both drivers: contents once per digest, the change against a machine's previous
// backup, listing, reading back, export and pruning.

#include "records/CBackupHistory.h"
#include "records/CRecordStore.h"
#include "records/CSchemaMigrations.h"
#include "sim/CSimApplication.h"
#include "sim/CSimMachine.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "DriverTest.h"
#include "TestHelpers.h"

namespace {

using Change = CBackupRecord::Change;

// Fixture for the TEST_P suite. Open() gives a CRecordStore for the driver in use, and dir serves
// as a scratch folder for generated and exported files.
class BackupHistoryTest : public DriverTest
{
protected:
    // A machine's application file as tovisim serves it: name, version and dataset of its own.
    QByteArray Application(int n, const char* dataset = "Base")
    {
        // The tests rely on machine 0 serving Line1.zlk and machine 1 serving Line2.zlk. The
        // dataset makes the bytes differ while the application stays the same.
        CSimMachine machine = CSimMachine::Generated(n, Ip(u"198.18.1.1"));
        machine.setup = QString::fromLatin1(dataset);
        // files grows on every call, so two calls with the same n and dataset never share a file
        // name.
        const QString path = dir.filePath(QStringLiteral("app%1-%2.zlk").arg(n).arg(++files));
        QString error;
        EXPECT_TRUE(CSimApplication::Generate(machine, path, error)) << error.toStdString();
        return ReadAll(path);
    }

    // An empty systemId gives a machine known by its address alone. The device name is derived
    // from the system ID, and taken is in UTC milliseconds so records compare by time without time
    // zones.
    static CBackupRecord Machine(const char* systemId, const char* address, qint64 atMs)
    {
        CBackupRecord record;
        record.systemId = QString::fromLatin1(systemId);
        record.address = QString::fromLatin1(address);
        record.deviceName = QStringLiteral("TOVI-") + record.systemId;
        record.origin = QStringLiteral("backup");
        record.taken = QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC);
        return record;
    }

    // The record is taken by value. StoreBytes fills in id, change, names and digest, and the
    // filled copy is returned. A failure is a non-fatal EXPECT, so the test goes on with the
    // record as passed.
    CBackupRecord Store(CBackupHistory& history, const QByteArray& bytes, CBackupRecord record)
    {
        QString error;
        EXPECT_TRUE(history.StoreBytes(bytes, record, error)) << error.toStdString();
        return record;
    }

    // The table name is pasted into the SQL, so it must be a literal from the test.
    static int Count(CRecordStore& store, const char* table)
    {
        QSqlQuery query(store.Database());
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) &&
                    query.next());
        return query.value(0).toInt();
    }

    // Ids stay in list order, so comparisons check order as well as membership.
    static QList<qint64> Ids(const QList<CBackupRecord>& records)
    {
        QList<qint64> ids;
        for (const CBackupRecord& record : records)
            ids << record.id;
        return ids;
    }

    // Flips one byte of a content's stored chunk, as a failing disk would.
    static void Flip(CRecordStore& store, const QString& sha256, int chunk, int at)
    {
        // Reads chunk number chunk of the content with digest sha256, flips the lowest bit of byte
        // at, and writes the chunk back. finish() releases the SELECT's result before the same
        // query object is reused for the UPDATE. ASSERT_LT stops the test if at lies beyond the
        // chunk.
        QSqlQuery query(store.Database());
        query.prepare(QStringLiteral("SELECT bytes FROM backup_chunk WHERE sha256 = ? AND n = ?"));
        query.addBindValue(sha256);
        query.addBindValue(chunk);
        ASSERT_TRUE(query.exec() && query.next());
        QByteArray bytes = query.value(0).toByteArray();
        query.finish();
        ASSERT_LT(at, bytes.size());
        bytes[at] = char(bytes[at] ^ 0x01);
        query.prepare(QStringLiteral("UPDATE backup_chunk SET bytes = ? WHERE sha256 = ? AND n = ?"));
        query.addBindValue(bytes);
        query.addBindValue(sha256);
        query.addBindValue(chunk);
        ASSERT_TRUE(query.exec());
    }

    // Bytes over several stored chunks, every chunk different.
    static QByteArray Large(qint64 size, int seed)
    {
        // Every byte is set in the loop, so Qt::Uninitialized leaves nothing undefined. seed
        // shifts the pattern, so calls with different seeds give different bytes.
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 2654435761u + seed) >> 11);
        return bytes;
    }

    int files = 0;
};

} // namespace

// Trace: a, then a again is Unchanged, then b is Changed. Back to a is Changed too, because each
// backup is compared only with that machine's previous one. S2 and the address-only machine start
// at First. Junk after S2's a is Changed and has no application name.
TEST_P(BackupHistoryTest, ContentsAreStoredOnceAndEachBackupComparedWithTheMachinesPrevious)
{
    auto store = Open();
    CBackupHistory history(*store);
    const QByteArray a = Application(0, "Night");
    const QByteArray b = Application(1);
    ASSERT_NE(a, b);

    const CBackupRecord first = Store(history, a, Machine("S1", "198.18.1.1", 1000));
    EXPECT_EQ(first.change, Change::First);
    EXPECT_EQ(first.application, QStringLiteral("Line1.zlk"));
    EXPECT_EQ(first.version, QStringLiteral("1v0r0"));
    EXPECT_EQ(first.dataset, QStringLiteral("Night"));
    EXPECT_EQ(first.sha256, CBackupHistory::Digest(a));
    EXPECT_EQ(first.size, a.size());
    const CBackupRecord again = Store(history, a, Machine("S1", "198.18.1.1", 2000));
    EXPECT_EQ(again.change, Change::Unchanged);
    const CBackupRecord other = Store(history, b, Machine("S1", "198.18.1.1", 3000));
    EXPECT_EQ(other.change, Change::Changed);
    EXPECT_EQ(other.application, QStringLiteral("Line2.zlk"));
    // Back to the first contents: changed against the previous backup, still one copy.
    const CBackupRecord back = Store(history, a, Machine("S1", "198.18.1.1", 4000));
    EXPECT_EQ(back.change, Change::Changed);
    // Another machine with the same contents, and one known by its address alone, start their own line.
    EXPECT_EQ(Store(history, a, Machine("S2", "198.18.1.2", 5000)).change, Change::First);
    EXPECT_EQ(Store(history, b, Machine("", "198.18.1.3", 6000)).change, Change::First);
    EXPECT_EQ(Store(history, b, Machine("", "198.18.1.3", 7000)).change, Change::Unchanged);
    // Bytes that are no application are kept all the same, without names.
    const CBackupRecord junk =
        Store(history, QByteArray("not an application"), Machine("S2", "198.18.1.2", 8000));
    EXPECT_EQ(junk.change, Change::Changed);
    EXPECT_TRUE(junk.application.isEmpty());

    // Eight backup rows share three stored contents.
    EXPECT_EQ(Count(*store, "backup"), 8);
    EXPECT_EQ(Count(*store, "backup_content"), 3) << "a, b and the junk, each once";

    QList<CBackupRecord> found;
    QString error;
    // An empty filter lists every backup, newest taken first, with all stored fields read back.
    ASSERT_TRUE(history.List({}, found, error)) << error.toStdString();
    ASSERT_EQ(found.size(), 8);
    EXPECT_EQ(found.first().id, junk.id) << "newest first";
    EXPECT_EQ(found.last().id, first.id);
    const CBackupRecord& listed = found.last();
    EXPECT_EQ(listed.taken, first.taken);
    EXPECT_EQ(listed.systemId, QStringLiteral("S1"));
    EXPECT_EQ(listed.address, QStringLiteral("198.18.1.1"));
    EXPECT_EQ(listed.deviceName, QStringLiteral("TOVI-S1"));
    EXPECT_EQ(listed.origin, QStringLiteral("backup"));
    EXPECT_EQ(listed.dataset, QStringLiteral("Night"));
    EXPECT_EQ(listed.sha256, first.sha256);
    EXPECT_EQ(listed.size, a.size());

    struct Case
    {
        const char* machine;
        int limit;
        QList<qint64> expected;
    };
    // A filter matches a system ID or an address. Limit 2 keeps the two newest of S1's four, and
    // an unknown address gives none. The quoted OR string also gives none, showing the filter is
    // bound as a value, not pasted into SQL.
    for (const Case& c :
         {Case{"S1", 0, {back.id, other.id, again.id, first.id}}, Case{"198.18.1.1", 2, {back.id, other.id}},
          Case{"198.18.1.9", 0, {}}, Case{"S1' OR '1'='1", 0, {}}}) {
        ASSERT_TRUE(history.List({QString::fromLatin1(c.machine), c.limit}, found, error))
            << error.toStdString();
        EXPECT_EQ(Ids(found), c.expected) << c.machine;
    }
}

TEST_P(BackupHistoryTest, ABackupComesBackByteForByteByNumberOrDigest)
{
    auto store = Open();
    CBackupHistory history(*store);
    const QByteArray a = Application(2);
    // 64 KiB of varied bytes, zeros included, check that storage keeps binary data exactly.
    QByteArray everyByte(1 << 16, '\0');
    for (int i = 0; i < everyByte.size(); ++i)
        everyByte[i] = char(i * 7 + i / 256);
    const CBackupRecord one = Store(history, a, Machine("S1", "198.18.1.1", 1000));
    const CBackupRecord two = Store(history, everyByte, Machine("S1", "198.18.1.1", 2000));
    // three holds the same contents as one but is newer, so a digest reference resolves to three.
    const CBackupRecord three = Store(history, a, Machine("S2", "198.18.1.2", 3000));

    QString error;
    QByteArray bytes;
    ASSERT_TRUE(history.Read(two.id, bytes, error)) << error.toStdString();
    EXPECT_EQ(bytes, everyByte);
    const QString out = dir.filePath(QStringLiteral("out/S1.zlk"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(out).absolutePath()));
    // out holds other text first, so Export must replace it whole.
    WriteAll(out, "an older file that is replaced");
    ASSERT_TRUE(history.Export(one.id, out, error)) << error.toStdString();
    EXPECT_EQ(ReadAll(out), a);

    struct Case
    {
        QString reference;
        qint64 id; // 0: refused
        const char* says;
    };
    // A decimal number names a backup, and a "#" before it means a number only (a leading space is
    // allowed). Hex of at least 8 characters, in any case, is a digest or its prefix and picks the
    // newest backup holding those contents. "abc" is too short to be a prefix. "999999" names no
    // backup and has only six digits, so the error names the number.
    const Case cases[] = {
        {QString::number(two.id), two.id, ""},
        {two.sha256, two.id, ""},
        {two.sha256.left(8).toUpper(), two.id, ""},
        {one.sha256.left(10), three.id, ""}, // the newest backup holding those contents
        {QStringLiteral("999999"), 0, "no backup 999999"},
        {QStringLiteral("abc"), 0, "at least 8"},
        {QStringLiteral("S1.zlk"), 0, "no backup reference"},
        {u'#' + QString::number(two.id), two.id, ""}, // as the list shows it
        {QStringLiteral(" #") + QString::number(one.id), one.id, ""},
        {QStringLiteral("#999999"), 0, "no backup 999999"},
        {QStringLiteral("#abcdef12"), 0, "no backup reference"}, // "#" names a number
        {QStringLiteral("#"), 0, "no backup reference"},
        {QStringLiteral("%%%%%%%%"), 0, "no backup reference"},
    };
    for (const Case& c : cases) {
        qint64 id = 0;
        error.clear();
        EXPECT_EQ(history.Resolve(c.reference, id, error), c.id != 0) << c.reference.toStdString();
        if (c.id != 0)
            EXPECT_EQ(id, c.id) << c.reference.toStdString();
        else
            EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
    }

    // Digits only that number no backup are the start of a digest.
    QByteArray digits("digits");
    // Appends 'x' until the digest starts with eight digits, giving a reference made only of
    // digits that is also a digest prefix.
    while (!QRegularExpression(QStringLiteral("^[0-9]{8}")).match(CBackupHistory::Digest(digits)).hasMatch())
        digits += 'x';
    const CBackupRecord numeric = Store(history, digits, Machine("S3", "198.18.1.3", 4000));
    qint64 id = 0;
    EXPECT_TRUE(history.Resolve(numeric.sha256.left(8), id, error)) << error.toStdString();
    EXPECT_EQ(id, numeric.id);
    // With "#" the same digits may only be a number, which names no backup, so Resolve fails.
    EXPECT_FALSE(history.Resolve(u'#' + numeric.sha256.left(8), id, error));

    // Contents altered behind the program's back are not given out as the backup.
    QSqlQuery query(store->Database());
    // Overwrites every chunk of one's contents. three shares those contents, so reading three must
    // fail as damaged, and Export of one must fail and leave out holding a from the earlier
    // export.
    query.prepare(QStringLiteral("UPDATE backup_chunk SET bytes = ? WHERE sha256 = ?"));
    query.addBindValue(QByteArray("tampered"));
    query.addBindValue(one.sha256);
    ASSERT_TRUE(query.exec());
    EXPECT_FALSE(history.Read(three.id, bytes, error));
    EXPECT_TRUE(error.contains(QStringLiteral("damaged"))) << error.toStdString();
    EXPECT_FALSE(history.Export(one.id, out, error));
    EXPECT_EQ(ReadAll(out), a) << "the file is left as it was";
}

TEST_P(BackupHistoryTest, PruningKeepsEachMachinesNewestAndDropsUnusedContents)
{
    auto store = Open();
    CBackupHistory history(*store);
    // Milliseconds in a day, kept 64-bit so multiples of it do not overflow int.
    const qint64 day = 24 * 3600 * 1000LL;
    // One application in four datasets: changed contents, the same application identifier.
    QList<QByteArray> apps;
    // Same machine number, different dataset: the bytes differ but the application identifier
    // stays, so no identity change is marked.
    for (const char* dataset : {"Base", "Night", "Day", "Late"})
        apps << Application(0, dataset);
    // S1: four backups, days 1 to 4, each different; S2: one old backup holding S1's first contents; S3: the
    // same contents twice.
    QList<CBackupRecord> s1;
    for (int n = 0; n < 4; ++n)
        s1 << Store(history, apps[n], Machine("S1", "198.18.1.1", (n + 1) * day));
    const CBackupRecord s2 = Store(history, apps[0], Machine("S2", "198.18.1.2", day / 2));
    const CBackupRecord s3a = Store(history, apps[3], Machine("S3", "198.18.1.3", day));
    const CBackupRecord s3b = Store(history, apps[3], Machine("S3", "198.18.1.3", 2 * day));

    QString error;
    CBackupHistory::Pruned pruned;
    // An empty rule has no keep count and no date, and Prune returns false without removing
    // anything.
    EXPECT_FALSE(history.Prune({}, pruned, error)) << "no rule, nothing removed";

    // Keep 2 of each: S1 loses days 1 and 2 (day 1's contents stay, S2 holds them).
    ASSERT_TRUE(history.Prune({2, std::nullopt}, pruned, error)) << error.toStdString();
    EXPECT_EQ(pruned.backups, 2);
    EXPECT_EQ(pruned.contents, 1);
    EXPECT_EQ(pruned.bytes, apps[1].size());
    QList<CBackupRecord> found;
    ASSERT_TRUE(history.List({}, found, error));
    EXPECT_EQ(Ids(found), (QList<qint64>{s1[3].id, s1[2].id, s3b.id, s3a.id, s2.id}));

    // Older than day 3.5: S1's day 3 and S3's older backup go (its contents stay with its newer one); S2's
    // only backup stays however old.
    ASSERT_TRUE(history.Prune({0, QDateTime::fromMSecsSinceEpoch(3 * day + day / 2, Qt::UTC)}, pruned, error))
        << error.toStdString();
    EXPECT_EQ(pruned.backups, 2);
    EXPECT_EQ(pruned.contents, 1);
    ASSERT_TRUE(history.List({}, found, error));
    EXPECT_EQ(Ids(found), (QList<qint64>{s1[3].id, s3b.id, s2.id}));
    EXPECT_EQ(Count(*store, "backup_content"), 2);
    QByteArray bytes;
    // Reading each remaining backup and matching its digest shows pruning removed no contents
    // still in use.
    for (const CBackupRecord& kept : found) {
        ASSERT_TRUE(history.Read(kept.id, bytes, error)) << error.toStdString();
        EXPECT_EQ(CBackupHistory::Digest(bytes), kept.sha256);
    }
    // The pruned backup can no longer be read.
    EXPECT_FALSE(history.Read(s3a.id, bytes, error));
}

// A second device answering with a machine's system ID from another address, or one address running
// another application, is marked where it took the history over; pruning keeps what the machine was.
TEST_P(BackupHistoryTest, AnotherDeviceClaimingASystemIdIsMarkedAndCannotPruneTheMachineAway)
{
    // Each backup is stored a day after the one before, in table order, so the order of stored
    // matches the table.
    auto store = Open();
    CBackupHistory history(*store);
    const qint64 day = 24 * 3600 * 1000LL;
    const QByteArray line1 = Application(0); // Line1.zlk
    const QByteArray line2 = Application(1); // Line2.zlk, another identifier
    const QByteArray junk("no application");

    struct Case
    {
        const char* systemId;
        const char* address;
        const QByteArray* bytes;
        const char* says; // "" when the identity holds
    };
    // Row 3 is S1 from a new address running Line2, so it is marked with the address and
    // application it replaced. Row 4 repeats it unmarked, because its previous backup is now row
    // 3. S2's switch to Line2 is marked, but junk has no identifier to compare. The address-only
    // machine changing application is not marked.
    const Case cases[] = {
        {"S1", "198.18.1.1", &line1, ""},
        {"S1", "198.18.1.1", &line1, ""},
        {"S1", "198.18.1.9", &line2, "identity changed: was 198.18.1.1 running Line1.zlk"}, // the impostor
        {"S1", "198.18.1.9", &line2, ""},
        {"S2", "198.18.1.2", &line1, ""},
        {"S2", "198.18.1.2", &line2,
         "identity changed: was 198.18.1.2 running Line1.zlk"}, // other application
        {"S2", "198.18.1.2", &junk, ""},                        // no identifier: nothing known against it
        {"", "198.18.1.3", &line1, ""},
        {"", "198.18.1.3", &line2, ""}, // known by its address alone: a new application is only a change
    };
    QList<CBackupRecord> stored;
    for (const Case& c : cases) {
        stored << Store(history, *c.bytes, Machine(c.systemId, c.address, (stored.size() + 1) * day));
        EXPECT_EQ(stored.last().IdentityChangeText(), QString::fromLatin1(c.says)) << stored.size();
    }
    // A marked backup is still a change of contents.
    EXPECT_EQ(stored[2].change, Change::Changed);
    EXPECT_EQ(stored[0].appGuid, QStringLiteral("5e1f0000-0000-4000-8000-000000000001"));

    // Listed as stored, with the same mark.
    QList<CBackupRecord> found;
    QString error;
    // S1 newest first: found[0] is stored[3] and found[1] is the marked stored[2], and List must
    // return the mark and identifier as stored.
    ASSERT_TRUE(history.List({QStringLiteral("S1"), 0}, found, error)) << error.toStdString();
    ASSERT_EQ(found.size(), 4);
    EXPECT_EQ(found[1].IdentityChangeText(),
              QStringLiteral("identity changed: was 198.18.1.1 running Line1.zlk"));
    EXPECT_EQ(found[1].appGuid, stored[2].appGuid);
    EXPECT_TRUE(found[0].IdentityChangeText().isEmpty());
    // ToJson carries the mark under "identityChanged", with the earlier address as "wasAddress".
    EXPECT_EQ(found[1].ToJson()[QStringLiteral("identityChanged")][QStringLiteral("wasAddress")].toString(),
              QStringLiteral("198.18.1.1"));

    // Keep 1: S1 keeps the impostor's newest, its marked first and the machine's last before it, twice over.
    CBackupHistory::Pruned pruned;
    // Keep 1 still leaves S1 three backups: the newest, the marked one and the machine's last
    // before it; only stored[0] goes. A second round removes nothing more. The address-only
    // machine keeps only its newest, stored[8].
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(history.Prune({1, std::nullopt}, pruned, error)) << error.toStdString();
        ASSERT_TRUE(history.List({QStringLiteral("S1"), 0}, found, error));
        EXPECT_EQ(Ids(found), (QList<qint64>{stored[3].id, stored[2].id, stored[1].id})) << round;
    }
    ASSERT_TRUE(history.List({QStringLiteral("198.18.1.3"), 0}, found, error));
    EXPECT_EQ(Ids(found), QList<qint64>{stored[8].id});
}

// A system ID can never name the history of a machine known by its address alone, nor the reverse.
TEST_P(BackupHistoryTest, DeviceSystemIdsAndAddressKeysNeverMeet)
{
    // A system ID that begins with "@" or "!" must not produce the key of an address-only machine
    // or of the ID without its first character. SystemIdOfKey must get each ID back from its key.
    for (const char* id : {"@198.18.1.3", "!@198.18.1.3", "!x"})
        EXPECT_NE(CBackupRecord::MachineKey(QString::fromLatin1(id), QStringLiteral("198.18.1.66")),
                  CBackupRecord::MachineKey(QString(), QString::fromLatin1(id).mid(1)))
            << id;
    EXPECT_NE(CBackupRecord::MachineKey(QStringLiteral("!@x"), {}),
              CBackupRecord::MachineKey(QStringLiteral("@x"), {}));
    for (const char* id : {"S1", "@198.18.1.3", "!x"})
        EXPECT_EQ(CBackupRecord::SystemIdOfKey(CBackupRecord::MachineKey(QString::fromLatin1(id), {})),
                  QString::fromLatin1(id));

    auto store = Open();
    CBackupHistory history(*store);
    const QByteArray app = Application(0);
    Store(history, app, Machine("", "198.18.1.3", 1000));
    const CBackupRecord claimed = Store(history, Application(1), Machine("@198.18.1.3", "198.18.1.66", 2000));
    EXPECT_EQ(claimed.change, Change::First) << "a history of its own";
    EXPECT_EQ(Store(history, app, Machine("", "198.18.1.3", 3000)).change, Change::Unchanged);
}

// A store of the schema before the identity columns: its rows read without an identity, and a row a
// device stored under an address's key by sending "@ADDRESS" as its system ID moves to a key of its own.
TEST_P(BackupHistoryTest, StoreBeforeIdentitiesIsMigratedApart)
{
    const QByteArray app = Application(0);
    {
        auto store = Open();
        QSqlQuery query(store->Database());
        for (const char* table : {"backup_chunk", "backup", "backup_content", "journal_report",
                                  "journal_file", "journal", "toviconf_schema"})
            ASSERT_TRUE(query.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table))));
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE toviconf_schema (version INTEGER NOT NULL)")));
        for (const CSchemaMigrations::Migration& migration : CSchemaMigrations::All()) {
            if (migration.version > 3)
                break;
            for (const QString& statement : migration.statements)
                ASSERT_TRUE(query.exec(CSchemaMigrations::Dialect(statement, store->IsPostgres())))
                    << statement.toStdString();
        }
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO toviconf_schema (version) VALUES (3)")));
        query.prepare(QStringLiteral("INSERT INTO backup_content (sha256, size, bytes) VALUES (?, ?, ?)"));
        query.addBindValue(CBackupHistory::Digest(app));
        query.addBindValue(app.size());
        query.addBindValue(app);
        ASSERT_TRUE(query.exec());
        for (const char* systemId : {"", "@198.18.1.3"}) {
            query.prepare(QStringLiteral(
                "INSERT INTO backup (taken_ms, machine_key, system_id, address, device_name, origin, "
                "application, app_version, dataset, sha256, change_state) VALUES (1, '@198.18.1.3', ?, "
                "'198.18.1.3', 'TOVI', 'backup', 'Line1.zlk', '1v0r0', 'Base', ?, 'first')"));
            query.addBindValue(QString::fromLatin1(systemId));
            query.addBindValue(CBackupHistory::Digest(app));
            ASSERT_TRUE(query.exec()) << store->ErrorText(query).toStdString();
        }
    }
    auto store = Open();
    EXPECT_EQ(store->SchemaVersion(), CSchemaMigrations::Latest());
    CBackupHistory history(*store);
    QList<CBackupRecord> found;
    QString error;
    ASSERT_TRUE(history.List({}, found, error)) << error.toStdString();
    ASSERT_EQ(found.size(), 2);
    // Migrated rows carry no identity mark and no application identifier.
    EXPECT_FALSE(found[0].identityChanged);
    EXPECT_TRUE(found[0].appGuid.isEmpty());
    // Each goes on from its own row: neither takes the other for its previous backup.
    const CBackupRecord byAddress = Store(history, Application(1), Machine("", "198.18.1.3", 2000));
    EXPECT_EQ(byAddress.change, Change::Changed);
    EXPECT_FALSE(byAddress.identityChanged);
    const CBackupRecord claimed = Store(history, app, Machine("@198.18.1.3", "198.18.1.3", 3000));
    EXPECT_EQ(claimed.change, Change::Unchanged) << "against its own old row, not the address's new one";
}

// A failing disk damages stored contents: the next backup of the same bytes replaces them and says so, so
// that every backup holding them is whole again; verify lists damaged ones with their backups.
TEST_P(BackupHistoryTest, DamagedContentsAreReplacedByTheNextBackupOfThem)
{
    // 2.5 chunks of bytes take three chunk rows and the small application one, giving 4. Flip
    // targets byte 12345 of chunk 1, so the chunk must be larger than that, which Flip's ASSERT_LT
    // checks.
    auto store = Open();
    CBackupHistory history(*store);
    const QByteArray large = Large(CBackupHistory::kChunkBytes * 5 / 2, 1);
    const QByteArray small = Application(0);
    const CBackupRecord one = Store(history, large, Machine("S1", "198.18.1.1", 1000));
    const CBackupRecord other = Store(history, small, Machine("S2", "198.18.1.2", 2000));
    EXPECT_EQ(Count(*store, "backup_chunk"), 4) << "three chunks and one";
    EXPECT_FALSE(one.replacedDamaged);
    Flip(*store, one.sha256, 1, 12345);

    QString error;
    QByteArray bytes;
    EXPECT_FALSE(history.Read(one.id, bytes, error));
    EXPECT_TRUE(error.contains(QStringLiteral("damaged"))) << error.toStdString();
    CBackupHistory::Verified verified;
    // Verify without repair only reports: two contents checked, and one damaged along with the
    // backup that holds it.
    ASSERT_TRUE(history.Verify(false, verified, error)) << error.toStdString();
    EXPECT_EQ(verified.contents, 2);
    ASSERT_EQ(verified.damaged.size(), 1);
    EXPECT_EQ(verified.damaged[0].sha256, one.sha256);
    EXPECT_EQ(Ids(verified.damaged[0].backups), QList<qint64>{one.id});

    // Storing the same bytes again is Unchanged against one, but it rewrites the damaged contents
    // and sets replacedDamaged. After that, one and again read back whole, and the next store has
    // nothing to replace.
    const CBackupRecord again = Store(history, large, Machine("S1", "198.18.1.1", 3000));
    EXPECT_EQ(again.change, Change::Unchanged);
    EXPECT_TRUE(again.replacedDamaged);
    EXPECT_TRUE(again.ToJson()["replacedDamaged"].toBool());
    for (qint64 id : {one.id, again.id}) {
        ASSERT_TRUE(history.Read(id, bytes, error)) << error.toStdString();
        EXPECT_EQ(bytes, large);
    }
    const QString out = dir.filePath(QStringLiteral("one.zlk"));
    ASSERT_TRUE(history.Export(one.id, out, error)) << error.toStdString();
    EXPECT_EQ(ReadAll(out), large);
    EXPECT_FALSE(Store(history, large, Machine("S1", "198.18.1.1", 4000)).replacedDamaged);
    ASSERT_TRUE(history.Verify(false, verified, error)) << error.toStdString();
    EXPECT_TRUE(verified.damaged.isEmpty());

    // Damage of every kind is found: a byte, a chunk gone, a chunk too many, a size that lies.
    struct Case
    {
        const char* name;
        const char* statement; // bound: the digest
    };
    // Each case damages the contents, Verify must find exactly one damaged item, and the next
    // store must repair it. The cases run in order, each starting from contents the previous store
    // repaired. The extra chunk is numbered 3, one past the last of the three.
    const Case cases[] = {
        {"chunk gone", "DELETE FROM backup_chunk WHERE sha256 = ? AND n = 2"},
        {"chunk too many", "INSERT INTO backup_chunk (sha256, n, bytes) SELECT sha256, 3, bytes FROM "
                           "backup_chunk WHERE sha256 = ? AND n = 0"},
        {"size", "UPDATE backup_content SET size = size - 1 WHERE sha256 = ?"},
    };
    for (const Case& c : cases) {
        QSqlQuery query(store->Database());
        query.prepare(QString::fromLatin1(c.statement));
        query.addBindValue(one.sha256);
        ASSERT_TRUE(query.exec()) << c.name;
        ASSERT_TRUE(history.Verify(false, verified, error)) << error.toStdString();
        EXPECT_EQ(verified.damaged.size(), 1) << c.name;
        const CBackupRecord fresh = Store(history, large, Machine("S1", "198.18.1.1", 5000));
        EXPECT_TRUE(fresh.replacedDamaged) << c.name;
        ASSERT_TRUE(history.Verify(false, verified, error)) << error.toStdString();
        EXPECT_TRUE(verified.damaged.isEmpty()) << c.name;
    }
    // The other machine's contents were never touched and still read back.
    ASSERT_TRUE(history.Read(other.id, bytes, error)) << error.toStdString();
    EXPECT_EQ(bytes, small);
}

// Repair cannot make damaged bytes again: it removes them with the backups that hold them, so that the
// history lists only backups that can be exported, and leaves every whole one.
TEST_P(BackupHistoryTest, VerifyRepairRemovesWhatCannotBeRestored)
{
    // Repair cannot rebuild a1's contents. It removes the damaged contents with both backups
    // holding them, listed newest first, and leaves b1 with its one content and chunk.
    auto store = Open();
    CBackupHistory history(*store);
    const QByteArray a = Application(0);
    const QByteArray b = Application(1);
    const CBackupRecord a1 = Store(history, a, Machine("S1", "198.18.1.1", 1000));
    const CBackupRecord b1 = Store(history, b, Machine("S1", "198.18.1.1", 2000));
    const CBackupRecord a2 = Store(history, a, Machine("S2", "198.18.1.2", 3000));
    Flip(*store, a1.sha256, 0, 100);

    QString error;
    CBackupHistory::Verified verified;
    ASSERT_TRUE(history.Verify(true, verified, error)) << error.toStdString();
    ASSERT_EQ(verified.damaged.size(), 1);
    EXPECT_EQ(Ids(verified.damaged[0].backups), (QList<qint64>{a2.id, a1.id}));
    EXPECT_EQ(verified.removedBackups, 2);
    QList<CBackupRecord> found;
    ASSERT_TRUE(history.List({}, found, error));
    EXPECT_EQ(Ids(found), QList<qint64>{b1.id});
    EXPECT_EQ(Count(*store, "backup_content"), 1);
    EXPECT_EQ(Count(*store, "backup_chunk"), 1);
    ASSERT_TRUE(history.Verify(false, verified, error));
    EXPECT_TRUE(verified.damaged.isEmpty());
    // The next backup of those bytes stores them afresh.
    const CBackupRecord a3 = Store(history, a, Machine("S2", "198.18.1.2", 4000));
    EXPECT_EQ(a3.change, Change::First);
    QByteArray bytes;
    ASSERT_TRUE(history.Read(a3.id, bytes, error)) << error.toStdString();
    EXPECT_EQ(bytes, a);
}

// A store of the schema that kept each content in one value keeps its backups, now in chunks.
TEST_P(BackupHistoryTest, ContentsOfTheSingleValueSchemaMoveIntoChunks)
{
    // 2 chunks plus 7 bytes need three chunks, the small backup one and the empty one none, giving
    // 4. taken_ms rises 1, 2, 3 with id, so the newest-first list is empty, small, large.
    const QByteArray large = Large(CBackupHistory::kChunkBytes * 2 + 7, 2);
    const QByteArray small("a small backup");
    {
        auto store = Open();
        QSqlQuery query(store->Database());
        for (const char* table : {"backup_chunk", "backup", "backup_content", "journal_report",
                                  "journal_file", "journal", "toviconf_schema"})
            ASSERT_TRUE(query.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table))));
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE toviconf_schema (version INTEGER NOT NULL)")));
        for (const CSchemaMigrations::Migration& migration : CSchemaMigrations::All()) {
            if (migration.version > 3)
                break;
            for (const QString& statement : migration.statements)
                ASSERT_TRUE(query.exec(CSchemaMigrations::Dialect(statement, store->IsPostgres())));
        }
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO toviconf_schema (version) VALUES (3)")));
        int id = 0;
        for (const QByteArray& bytes : {large, small, QByteArray()}) {
            const QString sha256 = CBackupHistory::Digest(bytes);
            query.prepare(
                QStringLiteral("INSERT INTO backup_content (sha256, size, bytes) VALUES (?, ?, ?)"));
            query.addBindValue(sha256);
            query.addBindValue(bytes.size());
            // A null QByteArray is swapped for an empty non-null one so the column gets empty
            // bytes, not a null value.
            query.addBindValue(bytes.isNull() ? QByteArray("") : bytes);
            ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
            query.prepare(QStringLiteral(
                "INSERT INTO backup (taken_ms, machine_key, system_id, address, device_name, origin, "
                "application, app_version, dataset, sha256, change_state) VALUES (?, 'S1', 'S1', "
                "'198.18.1.1', '', 'backup', '', '', '', ?, 'changed')"));
            query.addBindValue(++id);
            query.addBindValue(sha256);
            ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        }
    }
    auto store = Open();
    ASSERT_TRUE(store->IsOpen());
    EXPECT_EQ(store->SchemaVersion(), CSchemaMigrations::Latest());
    EXPECT_EQ(Count(*store, "backup_chunk"), 4) << "three chunks, one, none for no bytes";
    CBackupHistory history(*store);
    QList<CBackupRecord> found;
    QString error;
    ASSERT_TRUE(history.List({}, found, error)) << error.toStdString();
    ASSERT_EQ(found.size(), 3);
    const QByteArray expected[] = {QByteArray(), small, large}; // newest first
    for (int n = 0; n < 3; ++n) {
        QByteArray bytes;
        ASSERT_TRUE(history.Read(found[n].id, bytes, error)) << error.toStdString();
        EXPECT_EQ(bytes, expected[n]);
    }
    CBackupHistory::Verified verified;
    ASSERT_TRUE(history.Verify(false, verified, error)) << error.toStdString();
    EXPECT_EQ(verified.contents, 3);
    EXPECT_TRUE(verified.damaged.isEmpty());
}

// A store made before the history existed opens with its journal kept and the history added.
TEST_P(BackupHistoryTest, StoreOfTheFirstSchemaIsMigrated)
{
    {
        // A store of migration 1 only, at version 1, with one journal row. Reopening must migrate
        // it to the latest version, keep the row and accept a first backup.
        auto store = Open();
        QSqlQuery query(store->Database());
        for (const char* table : {"backup_chunk", "backup", "backup_content", "journal_report",
                                  "journal_file", "journal", "toviconf_schema"})
            ASSERT_TRUE(query.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table))));
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE toviconf_schema (version INTEGER NOT NULL)")));
        for (const QString& statement : CSchemaMigrations::All().front().statements)
            ASSERT_TRUE(query.exec(CSchemaMigrations::Dialect(statement, store->IsPostgres())));
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO toviconf_schema (version) VALUES (1)")));
        ASSERT_TRUE(query.exec(QStringLiteral(
            "INSERT INTO journal (started_ms, operator, workstation, program, version, operation, system_id, "
            "address, device_name, parameters, status_text) VALUES (1, 'ops', 'desk', 'tovictl', '0.1', "
            "'poll', "
            "'S1', '198.18.1.1', 'TOVI', '{}', 'Up')")));
    }
    auto store = Open();
    ASSERT_TRUE(store->IsOpen());
    EXPECT_EQ(store->SchemaVersion(), CSchemaMigrations::Latest());
    EXPECT_EQ(Count(*store, "journal"), 1);
    CBackupHistory history(*store);
    EXPECT_EQ(Store(history, Application(0), Machine("S1", "198.18.1.1", 1000)).change, Change::First);
}

INSTANTIATE_FOR_DRIVERS(BackupHistoryTest);
