// The records store and its journal, on SQLite and on a throwaway PostgreSQL cluster.

#include "machines/CMachine.h"
#include "records/CBackupHistory.h"
#include "records/CFleetActivity.h"
#include "records/CJournalRecorder.h"
#include "records/COperationsJournal.h"
#include "records/CRecordStore.h"
#include "records/CSchemaMigrations.h"
#include "report/CFleetReportCollector.h"
#include "report/CFleetReportHtml.h"
#include "session/CSilentSessionRunner.h"
#include "session/CSocketTovi.h"
#include "sim/CSimApplication.h"
#include "sim/CSimMachine.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "DriverTest.h"
#include "TestHelpers.h"

namespace {

using Outcome = CJournalEntry::Outcome;
using Filter = COperationsJournal::Filter;

// Packs the fields a finished record needs into one Completion, so each test can complete a record
// in a single call. The status comes from a Latin-1 literal, and the received files default to
// none.
COperationsJournal::Completion Ended(Outcome outcome, qint64 durationMs, const char* status,
                                     QList<CJournalEntry::File> received = {})
{
    COperationsJournal::Completion completion;
    completion.outcome = outcome;
    completion.durationMs = durationMs;
    completion.statusText = QString::fromLatin1(status);
    completion.received = std::move(received);
    return completion;
}

// Default-constructs a Filter and hands it to the callable, which sets only the fields a case
// cares about. This lets a filter be written inline inside a braced list of cases. Every field
// left alone keeps its default; an all-default filter passes every record, as the unfiltered Find
// calls below show.
template <typename Set> Filter With(Set set)
{
    Filter filter;
    set(filter);
    return filter;
}

// Stops the shared cluster when the test program ends.
class ClusterEnvironment : public testing::Environment
{
public:
    void TearDown() override { PostgresCluster::Shared().Stop(); }
};
// The variable exists so that the registration runs during static initialization, before
// googletest runs any test. From then on googletest owns the environment object and calls its
// TearDown once after all tests.
const testing::Environment* const clusterEnvironment =
    testing::AddGlobalTestEnvironment(new ClusterEnvironment);

// Each TEST_P below runs once for every driver that the instantiation at the end supplies.
// GetParam() tells SQLite from PostgreSQL; Open(), config and dir come from DriverTest.
class RecordStoreTest : public DriverTest
{
protected:
    // Builds a record started atMs milliseconds after the epoch in UTC, with a fixed operator,
    // workstation, program and version. The device name is derived from the system ID, so "S1"
    // gives "TOVI-S1". An empty system ID would give "TOVI-", which is why a test of a machine
    // known only by its address clears it.
    static CJournalEntry Entry(const char* operation, const char* systemId, const char* address, qint64 atMs)
    {
        CJournalEntry entry;
        entry.started = QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC);
        entry.operatorName = QStringLiteral("ops");
        entry.workstation = QStringLiteral("desk-1");
        entry.program = QStringLiteral("tovictl");
        entry.version = QStringLiteral("0.1.0");
        entry.operation = QString::fromLatin1(operation);
        entry.systemId = QString::fromLatin1(systemId);
        entry.address = QString::fromLatin1(address);
        entry.deviceName = QStringLiteral("TOVI-") + entry.systemId;
        return entry;
    }

    static QStringList Ids(const QList<CJournalEntry>& entries)
    {
        // One "systemId/operation" string per entry, in the order found, so comparing lists checks
        // both which records came back and their order. An entry without a system ID reads
        // "/backup".
        QStringList ids;
        for (const CJournalEntry& entry : entries)
            ids << entry.systemId + u'/' + entry.operation;
        return ids;
    }
};

} // namespace

// The inner scope closes the first store before the second opens the same location, so the second
// open sees a store that is already migrated. The schema table holds one row per applied
// migration. If the reopen ran any migration again, the count would exceed the number of
// migrations.
TEST_P(RecordStoreTest, NewStoreIsMigratedOnceAndReopens)
{
    {
        auto store = Open();
        ASSERT_TRUE(store->IsOpen());
        EXPECT_EQ(store->SchemaVersion(), CSchemaMigrations::Latest());
    }
    auto again = Open();
    ASSERT_TRUE(again->IsOpen());
    QSqlQuery query(again->Database());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*) FROM toviconf_schema")) && query.next());
    EXPECT_EQ(query.value(0).toInt(), int(CSchemaMigrations::All().size()))
        << "each migration is applied once";
}

// A row one past the latest version makes the store look as if newer code wrote it. The open must
// then fail rather than run against a schema it does not know, and its message must name the
// store's location and say "newer".
TEST_P(RecordStoreTest, StoreOfNewerSchemaIsRefusedAndKept)
{
    {
        auto store = Open();
        QSqlQuery query(store->Database());
        query.prepare(QStringLiteral("INSERT INTO toviconf_schema (version) VALUES (?)"));
        query.addBindValue(CSchemaMigrations::Latest() + 1);
        ASSERT_TRUE(query.exec());
    }
    // Built directly from the fixture's config instead of through Open(), so that the failing
    // result and its error text can be checked here.
    CRecordStore store(config);
    QString error;
    EXPECT_FALSE(store.Open(error));
    EXPECT_TRUE(error.contains(config.Location())) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("newer"))) << error.toStdString();
}

// A store whose machine indexes led with the machine (schema version 2) has them replaced when it opens, and
// its records are found by machine as before.
TEST_P(RecordStoreTest, StoreOfMachineLedIndexesIsMigrated)
{
    // Declared outside the inner scope because the Find after the reopen reuses it.
    QString error;
    {
        auto store = Open();
        COperationsJournal journal(*store);
        CJournalEntry entry = Entry("poll", "S1", "198.18.1.1", 1'000'000);
        ASSERT_TRUE(journal.Start(entry, error)) << error.toStdString();
        QSqlQuery query(store->Database());
        // Rebuilds both machine indexes with the machine column first and removes the row of
        // version 3, so the store reads as version 2. The reopen must then apply migration 3
        // again, bringing the version back to the latest. The record written before must still be
        // found by its address.
        for (const char* statement : {"DROP INDEX journal_system_id", "DROP INDEX journal_address",
                                      "CREATE INDEX journal_system_id ON journal (system_id, started_ms)",
                                      "CREATE INDEX journal_address ON journal (address, started_ms)",
                                      "DELETE FROM toviconf_schema WHERE version = 3"})
            ASSERT_TRUE(query.exec(QString::fromLatin1(statement))) << statement;
    }
    auto store = Open();
    ASSERT_TRUE(store->IsOpen());
    EXPECT_EQ(store->SchemaVersion(), CSchemaMigrations::Latest());
    COperationsJournal journal(*store);
    QList<CJournalEntry> found;
    ASSERT_TRUE(journal.Find(With([](Filter& f) { f.machine = QStringLiteral("198.18.1.1"); }), found, error))
        << error.toStdString();
    EXPECT_EQ(Ids(found), QStringList{"S1/poll"});
}

// Four records cover the outcomes: completed Ok, completed Failed with an identity learned only on
// completion, never completed, and Skipped. Reading them back checks the stored fields, the order,
// every filter, and the count beside each page.
TEST_P(RecordStoreTest, JournalKeepsRecordsAndFilters)
{
    auto store = Open();
    COperationsJournal journal(*store);
    QString error;

    // One parameter and one sent file with a 64-character digest, both expected back unchanged on
    // the oldest record read below.
    CJournalEntry firmware = Entry("firmware", "S1", "198.18.1.1", 1'000'000);
    firmware.parameters.insert(QStringLiteral("file"), QStringLiteral("/srv/fw/k101-4.2.bin"));
    firmware.files.append({QStringLiteral("sent"), QStringLiteral("k101-4.2.bin"), QString(64, u'a')});
    ASSERT_TRUE(journal.Start(firmware, error)) << error.toStdString();
    ASSERT_TRUE(journal.Complete(firmware.id, Ended(Outcome::Ok, 1234, "Ok."), error));

    // A machine known by its address alone tells its system ID and name during the operation.
    CJournalEntry backup = Entry("backup", "", "198.18.1.2", 2'000'000);
    backup.deviceName.clear();
    ASSERT_TRUE(journal.Start(backup, error)) << error.toStdString();
    // The completion carries a received file, plus the system ID and device name the machine told,
    // which the record lacked when it started. The "system ID" and "device name contains" cases
    // later find it as S2.
    COperationsJournal::Completion backupEnd =
        Ended(Outcome::Failed, 50, "Bad password",
              {{QStringLiteral("received"), QStringLiteral("S2.zlk"), QString(64, u'b')}});
    backupEnd.systemId = QStringLiteral("S2");
    backupEnd.deviceName = QStringLiteral("TOVI-S2");
    ASSERT_TRUE(journal.Complete(backup.id, backupEnd, error)) << error.toStdString();

    // Started at the same millisecond as the next record but written first. Of the two, the
    // skipped record, written later, therefore comes first.
    CJournalEntry killed = Entry("firmware", "S2", "198.18.1.2", 3'000'000); // never completed
    ASSERT_TRUE(journal.Start(killed, error)) << error.toStdString();

    CJournalEntry skipped = Entry("firmware", "S3", "198.18.1.3", 3'000'000);
    ASSERT_TRUE(journal.Start(skipped, error));
    ASSERT_TRUE(journal.Complete(skipped.id, Ended(Outcome::Skipped, 0, "Skipped: runs 4.2"), error));

    QList<CJournalEntry> found;
    // An empty filter passes every record.
    ASSERT_TRUE(journal.Find({}, found, error)) << error.toStdString();
    // Newest first; records of the same time in the order written, the later first.
    EXPECT_EQ(Ids(found), (QStringList{"S3/firmware", "S2/firmware", "S2/backup", "S1/firmware"}));
    ASSERT_EQ(found.size(), 4);
    // Index 3 is the oldest, started at 1'000'000, because results run newest first.
    const CJournalEntry& first = found[3];
    EXPECT_EQ(first.started, firmware.started);
    EXPECT_EQ(first.durationMs, 1234);
    EXPECT_EQ(first.outcome, Outcome::Ok);
    EXPECT_EQ(first.statusText, QStringLiteral("Ok."));
    EXPECT_EQ(first.deviceName, QStringLiteral("TOVI-S1"));
    EXPECT_EQ(first.parameters, firmware.parameters);
    ASSERT_EQ(first.files.size(), 1);
    EXPECT_EQ(first.files[0].name, QStringLiteral("k101-4.2.bin"));
    EXPECT_EQ(first.files[0].sha256, QString(64, u'a'));
    // Index 2 is the backup; its file direction and its device name came only from its completion.
    EXPECT_EQ(found[2].files.value(0).direction, QStringLiteral("received"));
    EXPECT_EQ(found[2].deviceName, QStringLiteral("TOVI-S2"));
    // Index 1 is the record that was never completed. It reads back as Interrupted with no
    // duration.
    EXPECT_EQ(found[1].outcome, Outcome::Interrupted);
    EXPECT_FALSE(found[1].durationMs.has_value());

    struct Case
    {
        const char* name;
        Filter filter;
        QStringList expected;
    };
    // Each case names a filter and the records it must return, newest first. "system ID" S2 also
    // finds the backup, whose system ID arrived only on completion. "since" 2'000'000 keeps the
    // backup started at exactly 2'000'000, while "until" 2'000'000 leaves it out: since is
    // inclusive and until exclusive.
    const QList<Case> cases = {
        {"system ID",
         With([](Filter& f) { f.machine = QStringLiteral("S2"); }),
         {"S2/firmware", "S2/backup"}},
        {"address", With([](Filter& f) { f.machine = QStringLiteral("198.18.1.1"); }), {"S1/firmware"}},
        {"operation", With([](Filter& f) { f.operation = QStringLiteral("backup"); }), {"S2/backup"}},
        {"since",
         With([](Filter& f) { f.since = QDateTime::fromMSecsSinceEpoch(2'000'000, Qt::UTC); }),
         {"S3/firmware", "S2/firmware", "S2/backup"}},
        {"until",
         With([](Filter& f) { f.until = QDateTime::fromMSecsSinceEpoch(2'000'000, Qt::UTC); }),
         {"S1/firmware"}},
        {"interrupted", With([](Filter& f) { f.outcome = Outcome::Interrupted; }), {"S2/firmware"}},
        {"failed", With([](Filter& f) { f.outcome = Outcome::Failed; }), {"S2/backup"}},
        {"machine and operation",
         With([](Filter& f) {
             f.machine = QStringLiteral("S2");
             f.operation = QStringLiteral("firmware");
         }),
         {"S2/firmware"}},
        {"limit", With([](Filter& f) { f.limit = 2; }), {"S3/firmware", "S2/firmware"}},
        {"a quote is a value, not SQL",
         With([](Filter& f) { f.machine = QStringLiteral("S1' OR '1'='1"); }),
         {}},
        // The journal window's column filters: substrings, without regard to case.
        {"device name contains",
         With([](Filter& f) {
             // Lower-case "tovi-s2" matches the stored "TOVI-S2".
             f.contains = {{Filter::Field::DeviceName, QStringLiteral("tovi-s2")}};
         }),
         {"S2/firmware", "S2/backup"}},
        {"time contains",
         With([](Filter& f) {
             // The backup started 2'000'000 ms after the epoch, that is 2000 s or 33 min 20 s. Its
             // start, written as UTC date and time, therefore contains this text, and no other
             // record's start does.
             f.contains = {{Filter::Field::Started, QStringLiteral("1970-01-01 00:33:20")}};
         }),
         {"S2/backup"}},
        {"interrupted reads as such",
         With([](Filter& f) {
             // Matches the record that was never completed, so the search reads its outcome as
             // Interrupted even though no outcome was ever written for it.
             f.contains = {{Filter::Field::Outcome, QStringLiteral("INTERR")}};
         }),
         {"S2/firmware"}},
        {"program and version",
         With([](Filter& f) {
             // Passes every record, since each reads "tovictl 0.1.0" when program and version are
             // joined by a space.
             f.contains = {{Filter::Field::Program, QStringLiteral("tovictl 0.1")}};
         }),
         {"S3/firmware", "S2/firmware", "S2/backup", "S1/firmware"}},
        {"a file's name or digest",
         With([](Filter& f) {
             // Ten upper-case 'B's fall inside the backup's digest of 64 lower-case 'b's. So the
             // files field covers digests and matches without regard to case.
             f.contains = {{Filter::Field::Files, QString(10, u'B')}};
         }),
         {"S2/backup"}},
        {"status and parameters together",
         With([](Filter& f) {
             // Several contains conditions apply together. "ok" matches the "Ok." status of S1's
             // firmware record, and "k101-4.2" matches its file parameter.
             f.contains = {{Filter::Field::Status, QStringLiteral("ok")},
                           {Filter::Field::Parameters, QStringLiteral("k101-4.2")}};
         }),
         {"S1/firmware"}},
        {"wildcards are plain characters",
         With([](Filter& f) {
             // No status contains a percent sign; if it were passed as an SQL pattern, it would
             // match every record.
             f.contains = {{Filter::Field::Status, QStringLiteral("%")}};
         }),
         {}},
        {"an underscore is no wildcard",
         With([](Filter& f) {
             // No operation contains "f_rmware" literally; as an SQL pattern, the underscore would
             // match the "i" of "firmware".
             f.contains = {{Filter::Field::Operation, QStringLiteral("f_rmware")}};
         }),
         {}},
        {"after a record, newest first",
         With([&](Filter& f) {
             // A position is the start time and id of the last record of a previous page. The page
             // goes on after the skipped record, which is first overall, and returns the rest in
             // the same order.
             f.after = Filter::Position{3'000'000, skipped.id};
         }),
         {"S2/firmware", "S2/backup", "S1/firmware"}},
        {"after a record, with a limit",
         With([&](Filter& f) {
             // After the killed record, with one record per page, the next is the backup at
             // 2'000'000.
             f.after = Filter::Position{3'000'000, killed.id};
             f.limit = 1;
         }),
         {"S2/backup"}},
    };
    // For each case the page is compared first. Then Count, given the paged filter, must equal the
    // size of a Find with the same filter but no limit and no position. The "limit" case, for
    // example, finds 2 and counts 4.
    for (const Case& c : cases) {
        ASSERT_TRUE(journal.Find(c.filter, found, error)) << c.name << ": " << error.toStdString();
        EXPECT_EQ(Ids(found), c.expected) << c.name;
        // A count is of every record that passes, whatever the page.
        qint64 count = -1;
        // A limit of 0 stands for no limit here, and a reset position for the first page.
        Filter unpaged = c.filter;
        unpaged.limit = 0;
        unpaged.after.reset();
        QList<CJournalEntry> all;
        ASSERT_TRUE(journal.Count(c.filter, count, error) && journal.Find(unpaged, all, error))
            << c.name << ": " << error.toStdString();
        EXPECT_EQ(count, all.size()) << c.name;
    }
    // The files come with the records of a page.
    ASSERT_TRUE(journal.Find(With([](Filter& f) { f.limit = 3; }), found, error));
    // A limit of 3 ends at the third newest record, the backup, which must arrive with its one
    // received file.
    EXPECT_EQ(found.value(2).files.size(), 1);
}

// The machine indexes are read week by week: a machine's records are found in every week they started in,
// within the filter's times, and still when the journal spans more weeks than are looked into one by one.
TEST_P(RecordStoreTest, MachineRecordsAreFoundInEveryWeek)
{
    // Six records in weeks 5, 12, 40 and 41, counted in whole weeks from the epoch. They belong to
    // machines known by system ID and to one known by address alone.
    auto store = Open();
    COperationsJournal journal(*store);
    constexpr qint64 week = CJournalWeeks::kMs;
    constexpr qint64 day = 24 * 3600 * 1000;
    QString error;
    // Starts and completes one record Ok, and returns false on the first failure so that the
    // caller's ASSERT prints the error.
    auto add = [&](const char* operation, const char* systemId, const char* address, qint64 atMs) {
        CJournalEntry entry = Entry(operation, systemId, address, atMs);
        return journal.Start(entry, error) && journal.Complete(entry.id, Ended(Outcome::Ok, 5, "Up"), error);
    };
    ASSERT_TRUE(add("poll", "S1", "198.18.1.1", 5 * week + 10)) << error.toStdString();
    ASSERT_TRUE(add("poll", "S1", "198.18.1.1", 40 * week + 7)) << error.toStdString();
    ASSERT_TRUE(add("firmware", "S1", "198.18.1.1", 40 * week + 3 * day)) << error.toStdString();
    ASSERT_TRUE(add("restart", "S1", "198.18.1.1", 41 * week + 1)) << error.toStdString();
    ASSERT_TRUE(add("poll", "S2", "198.18.1.2", 40 * week + 5 * day)) << error.toStdString();
    ASSERT_TRUE(add("backup", "", "198.18.1.3", 12 * week)) << error.toStdString();

    struct Case
    {
        const char* name;
        Filter filter;
        QStringList expected;
    };
    // A machine filter with optional since and until in milliseconds; an absent bound stays unset.
    auto machine = [](const char* id, std::optional<qint64> since = {}, std::optional<qint64> until = {}) {
        Filter filter;
        filter.machine = QString::fromLatin1(id);
        if (since)
            filter.since = QDateTime::fromMSecsSinceEpoch(*since, Qt::UTC);
        if (until)
            filter.until = QDateTime::fromMSecsSinceEpoch(*until, Qt::UTC);
        return filter;
    };
    // S1's records newest first: the restart at 41 weeks + 1 ms, the firmware at 40 weeks + 3
    // days, then the polls at 40 weeks + 7 ms and 5 weeks + 10 ms. The system ID and the address
    // find the same four.
    const QStringList everyS1{"S1/restart", "S1/firmware", "S1/poll", "S1/poll"};
    // "since, within a week" at 40 weeks + 5 ms drops only the poll of week 5. "until" at exactly
    // 40 weeks keeps only that poll, because until is exclusive. A since after until, or after the
    // last record, finds nothing.
    QList<Case> cases = {
        {"by system ID", machine("S1"), everyS1},
        {"by address", machine("198.18.1.1"), everyS1},
        {"by address alone", machine("198.18.1.3"), {"/backup"}},
        {"since, within a week", machine("S1", 40 * week + 5), {"S1/restart", "S1/firmware", "S1/poll"}},
        {"until, at a week's start", machine("S1", {}, 40 * week), {"S1/poll"}},
        {"since after the last", machine("S1", 41 * week + 2), {}},
        {"since after until", machine("S1", 41 * week, 40 * week), {}},
        {"unknown machine", machine("S9"), {}},
    };
    // Find and Count must both agree with each case's list; the phase tells which pass a failure
    // belongs to.
    auto check = [&](const char* phase) {
        for (const Case& c : cases) {
            QList<CJournalEntry> found;
            qint64 count = -1;
            ASSERT_TRUE(journal.Find(c.filter, found, error) && journal.Count(c.filter, count, error))
                << phase << ", " << c.name << ": " << error.toStdString();
            EXPECT_EQ(Ids(found), c.expected) << phase << ", " << c.name;
            EXPECT_EQ(count, c.expected.size()) << phase << ", " << c.name;
        }
    };
    check("weeks looked into");

    // The newest record of each machine, across weeks.
    CFleetActivity activity(*store);
    QHash<QString, CFleetActivity::LastOperation> bySystemId, byAddress;
    // The newest record per machine, regardless of week. S1's restart in week 41 outranks its
    // three records in week 40, and the machine without a system ID is keyed by its address.
    ASSERT_TRUE(activity.LastOperations(bySystemId, byAddress, error)) << error.toStdString();
    EXPECT_EQ(bySystemId.value(u"S1"_qs).operation, u"restart"_qs);
    EXPECT_EQ(bySystemId.value(u"S2"_qs).operation, u"poll"_qs);
    EXPECT_EQ(byAddress.value(u"198.18.1.3"_qs).operation, u"backup"_qs);

    // A record from two centuries on (a clock gone wrong): too many weeks to look into, the table is read.
    ASSERT_TRUE(add("restart", "S2", "198.18.1.2", 10'600 * week)) << error.toStdString();
    // S2 now has the far record plus its poll of week 40. The other machines' cases are unchanged
    // and must still pass once the journal spans more than ten thousand weeks.
    cases.append({"by system ID, far ahead", machine("S2"), {"S2/restart", "S2/poll"}});
    check("table read");
}

// The fleet report's figures: each machine's newest record (by system ID, else by address), a record never
// completed as interrupted, and failures counted per UTC day from the date given.
TEST_P(RecordStoreTest, FleetActivityFindsLastOperationsAndCountsDays)
{
    // Five records around the day held in monday: one before it, one never completed, and one
    // known by address alone. Three stored backups follow.
    auto store = Open();
    ASSERT_TRUE(store->IsOpen());
    COperationsJournal journal(*store);
    constexpr qint64 day = 24 * 3600 * 1000;
    const qint64 monday = QDateTime(QDate(2026, 12, 7), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    struct Record
    {
        const char* operation;
        const char* systemId;
        const char* address;
        qint64 atMs;
        std::optional<Outcome> outcome; // none: never completed
    };
    // Per day from monday: monday has the failed firmware (1 operation, 1 failed). Two days later
    // come the restart Ok and the backup never completed (2 operations, 0 failed), so an
    // interrupted record does not count as a failure. Three days later comes the failed install.
    // The day before monday is not counted, and the day without records gets no entry, which gives
    // three days.
    const Record records[] = {
        {"poll", "S1", "198.18.1.1", monday - day, Outcome::Failed}, // before the date: not counted
        {"firmware", "S1", "198.18.1.1", monday + 1000, Outcome::Failed},
        {"restart", "S1", "198.18.1.1", monday + 2 * day + 5, Outcome::Ok},
        {"backup", "S2", "198.18.1.2", monday + 2 * day + 9, std::nullopt},
        {"install", "", "198.18.1.3", monday + 3 * day, Outcome::Failed},
    };
    QString error;
    for (const Record& record : records) {
        CJournalEntry entry = Entry(record.operation, record.systemId, record.address, record.atMs);
        ASSERT_TRUE(journal.Start(entry, error)) << error.toStdString();
        if (record.outcome) {
            ASSERT_TRUE(journal.Complete(entry.id, Ended(*record.outcome, 10, "done"), error))
                << error.toStdString();
        }
    }

    CFleetActivity activity(*store);
    QHash<QString, CFleetActivity::LastOperation> bySystemId, byAddress;
    // Only S1 and S2 are keyed by system ID. The install without one is the only entry by address,
    // so a machine with a system ID is not listed again under its address. Outcomes read as
    // lower-case words.
    ASSERT_TRUE(activity.LastOperations(bySystemId, byAddress, error)) << error.toStdString();
    EXPECT_EQ(bySystemId.size(), 2);
    EXPECT_EQ(bySystemId.value(u"S1"_qs).operation, u"restart"_qs);
    EXPECT_EQ(bySystemId.value(u"S1"_qs).outcome, u"ok"_qs);
    EXPECT_EQ(bySystemId.value(u"S1"_qs).started.toMSecsSinceEpoch(), monday + 2 * day + 5);
    EXPECT_EQ(bySystemId.value(u"S2"_qs).outcome, u"interrupted"_qs);
    EXPECT_EQ(byAddress.keys(), QList<QString>{u"198.18.1.3"_qs});
    EXPECT_EQ(byAddress.value(u"198.18.1.3"_qs).outcome, u"failed"_qs);

    QList<CFleetActivity::Day> days;
    ASSERT_TRUE(activity.PerDay(QDateTime::fromMSecsSinceEpoch(monday, Qt::UTC), days, error))
        << error.toStdString();
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(days[0].day, QDate(2026, 12, 7));
    EXPECT_EQ(days[0].operations, 1);
    EXPECT_EQ(days[0].failed, 1);
    EXPECT_EQ(days[1].day, QDate(2026, 12, 9));
    EXPECT_EQ(days[1].operations, 2);
    EXPECT_EQ(days[1].failed, 0);
    EXPECT_EQ(days[2].failed, 1);

    // Each machine's newest stored backup, by system ID or, without one, by address.
    CBackupHistory history(*store);
    // Two backups of S1, one day apart, plus one address-only backup. The newest taken time per
    // machine is expected back, which for S1 is monday + day.
    const struct
    {
        const char* systemId;
        const char* address;
        qint64 atMs;
    } backups[] = {
        {"S1", "198.18.1.1", monday}, {"S1", "198.18.1.1", monday + day}, {"", "198.18.1.3", monday + 5}};
    for (const auto& backup : backups) {
        CBackupRecord record;
        record.systemId = QString::fromLatin1(backup.systemId);
        record.address = QString::fromLatin1(backup.address);
        record.origin = u"backup"_qs;
        record.taken = QDateTime::fromMSecsSinceEpoch(backup.atMs, Qt::UTC);
        ASSERT_TRUE(history.StoreBytes(QByteArray("bytes of ") + backup.address, record, error))
            << error.toStdString();
    }
    QHash<QString, QDateTime> backupsById, backupsByAddress;
    // Keys follow the same rule as the operations: the system ID when one is stored, otherwise the
    // address.
    ASSERT_TRUE(activity.LastBackups(backupsById, backupsByAddress, error)) << error.toStdString();
    EXPECT_EQ(backupsById.keys(), QList<QString>{u"S1"_qs});
    EXPECT_EQ(backupsById.value(u"S1"_qs).toMSecsSinceEpoch(), monday + day);
    EXPECT_EQ(backupsByAddress.value(u"198.18.1.3"_qs).toMSecsSinceEpoch(), monday + 5);
}

// The fleet report from the records: machines the records know since the date that no discovery found are
// rows of their own, silent since their last record; a machine whose system ID another device stored a
// backup under says so.
TEST_P(RecordStoreTest, FleetReportKeepsSilentMachinesAndNamesIdentityChanges)
{
    // now is fixed and the window starts 30 days before it, so S9's record, 60 days back, falls
    // outside.
    auto store = Open();
    COperationsJournal journal(*store);
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
    const qint64 day = 24 * 3600 * 1000;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const struct
    {
        const char* operation;
        const char* systemId;
        const char* address;
        qint64 atMs;
        Outcome outcome;
    } records[] = {
        {"poll", "S1", "198.18.1.1", nowMs - 2 * day, Outcome::Ok},
        {"restart", "S2", "198.18.1.2", nowMs - 3 * day, Outcome::Ok}, // down since its restart
        {"poll", "", "198.18.1.2", nowMs - day, Outcome::Failed},      // the same machine, not answering
        {"poll", "", "198.18.1.5", nowMs - day, Outcome::Failed},      // known by its address alone
        {"poll", "S9", "198.18.1.9", nowMs - 60 * day, Outcome::Ok},   // before the date
    };
    QString error;
    for (const auto& record : records) {
        CJournalEntry entry = Entry(record.operation, record.systemId, record.address, record.atMs);
        ASSERT_TRUE(journal.Start(entry, error)) << error.toStdString();
        ASSERT_TRUE(journal.Complete(entry.id, Ended(record.outcome, 10, "done"), error))
            << error.toStdString();
    }
    // Two backups stored under S1 from different addresses, both a day before now. The first row's
    // identity change, and the time the page prints beside it, come from them.
    CBackupHistory history(*store);
    for (const char* address : {"198.18.1.1", "198.18.1.7"}) {
        CBackupRecord record;
        record.systemId = QStringLiteral("S1");
        record.address = QString::fromLatin1(address);
        record.origin = QStringLiteral("backup");
        record.taken = now.addDays(-1);
        ASSERT_TRUE(history.StoreBytes(QByteArray("bytes from ") + address, record, error))
            << error.toStdString();
    }

    // The only machine discovery found: S1 at 198.18.1.1.
    CMachine found(CIpAddress::FromOctets(198, 18, 1, 1), true);
    found.systemId = QStringLiteral("S1");
    CFleetReportCollector collector(now, now.addDays(-30));
    collector.AddMachine(found, true);
    collector.ReadRecords(*store);
    const CFleetReport report = collector.Take();
    ASSERT_EQ(report.machines.size(), 3);
    EXPECT_EQ(report.machines[0].identityChange, QStringLiteral("identity changed: was 198.18.1.1"));
    EXPECT_FALSE(report.machines[0].silentSince.has_value());
    EXPECT_EQ(report.machines[1].systemId, QStringLiteral("S2"));
    EXPECT_EQ(report.machines[1].address, QStringLiteral("198.18.1.2"));
    // S2 is silent since its restart three days back, not since the later failed poll of its
    // address, and its last operation reads "restart".
    EXPECT_EQ(report.machines[1].silentSince, now.addDays(-3));
    EXPECT_EQ(report.machines[1].lastOperation, QStringLiteral("restart"));
    EXPECT_FALSE(report.machines[1].answering);
    EXPECT_EQ(report.machines[2].address, QStringLiteral("198.18.1.5"));
    EXPECT_EQ(report.machines[2].silentSince, now.addDays(-1));
    // The page wraps names in bdi elements. Silent rows show when their silence began; identity
    // changes show the time of the backup.
    const QString page = QString::fromUtf8(CFleetReportHtml::Write(report));
    EXPECT_TRUE(page.contains(QStringLiteral("<bdi>TOVI-S2</bdi> (silent since 2026-12-11 12:00)")))
        << "a row of its own";
    EXPECT_TRUE(page.contains(
        QStringLiteral("<bdi>identity changed: was 198.18.1.1</bdi></span> (2026-12-13 12:00)")));

    // Over decades the chart starts at the first record, and older activity is summed by week and year.
    CJournalEntry old = Entry("poll", "S1", "198.18.1.1",
                              QDateTime(QDate(1995, 3, 1), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch());
    ASSERT_TRUE(journal.Start(old, error)) << error.toStdString();
    // A window reaching far before any record: the chart must begin at the old poll's day, not at
    // the window's start.
    CFleetReportCollector decades(now, QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC));
    decades.ReadRecords(*store);
    const CFleetReport longReport = decades.Take();
    ASSERT_FALSE(longReport.days.isEmpty());
    EXPECT_EQ(longReport.days.first().day, QDate(1995, 3, 1));
    EXPECT_EQ(longReport.days.last().day, now.date());
    // The row count is bounded because older days are merged into longer spans.
    EXPECT_LT(longReport.days.size(), 92 + 530 + 25);
    int operations = 0;
    // Each row's day plus its span must equal the next row's day, so the rows cover the range
    // without gap or overlap. Meanwhile the sum counts every record.
    for (qsizetype i = 0; i < longReport.days.size(); ++i) {
        operations += longReport.days[i].operations;
        if (i > 0) {
            EXPECT_EQ(longReport.days[i - 1].day.addDays(longReport.days[i - 1].span), longReport.days[i].day)
                << i;
        }
    }
    // The five records written above plus the old poll; S9 is included now that the window reaches
    // it. Backups are not counted as operations.
    EXPECT_EQ(operations, 6);
    EXPECT_EQ(longReport.days.last().span, 1) << "the last days one by one";
    // The page must stay under 5 << 20 bytes, that is 5 MiB.
    EXPECT_LT(CFleetReportHtml::Write(longReport).size(), 5 << 20);

    // Records that cannot be read are unknown, never "none".
    QSqlQuery query(store->Database());
    // Dropping the journal's tables makes every read of them fail, while the stored backups
    // remain.
    ASSERT_TRUE(query.exec(QStringLiteral("DROP TABLE journal_report")) &&
                query.exec(QStringLiteral("DROP TABLE journal_file")) &&
                query.exec(QStringLiteral("DROP TABLE journal")));
    CFleetReportCollector unreadable(now, now.addDays(-30));
    unreadable.AddMachine(found, true);
    unreadable.ReadRecords(*store);
    const CFleetReport blind = unreadable.Take();
    // The discovered machine shows no last backup even though its backups are still stored.
    EXPECT_FALSE(blind.recordsRead);
    EXPECT_FALSE(blind.machines[0].lastBackup.has_value());
}

// Two connections to the same store interleave writes forty times: a starts, b starts, a
// completes. All 80 records must be there. Only a's 40, the completed ones, read Ok, because b's
// records are never completed.
TEST_P(RecordStoreTest, TwoConnectionsWritingAtOnceLoseNothing)
{
    auto one = Open();
    auto two = Open();
    COperationsJournal a(*one);
    COperationsJournal b(*two);
    QString error;
    for (int i = 0; i < 40; ++i) {
        CJournalEntry entry = Entry("poll", "A", "198.18.1.1", i);
        ASSERT_TRUE(a.Start(entry, error)) << error.toStdString();
        CJournalEntry other = Entry("poll", "B", "198.18.1.2", i);
        ASSERT_TRUE(b.Start(other, error)) << error.toStdString();
        ASSERT_TRUE(a.Complete(entry.id, Ended(Outcome::Ok, 1, "Up"), error)) << error.toStdString();
    }
    QList<CJournalEntry> found;
    ASSERT_TRUE(b.Find({}, found, error));
    EXPECT_EQ(found.size(), 80);
    ASSERT_TRUE(b.Find(With([](Filter& f) { f.outcome = Outcome::Ok; }), found, error));
    EXPECT_EQ(found.size(), 40);
}

// An install's report is kept with its record, whether the record was completed later or written once
// completed, and read again by the record's id; a record without one reads none.
TEST_P(RecordStoreTest, InstallReportIsKeptWithItsRecord)
{
    // Three records: one completed with a report, one written already completed with its report
    // through WriteAll, and a poll with no report.
    auto store = Open();
    COperationsJournal journal(*store);
    QString error;
    const QString report = u"Install Report\n\nPins Removed:\nMain.Temps[2]\nResult: failed: Timeout\n"_qs;

    CJournalEntry install = Entry("install", "S1", "198.18.1.1", 1'000);
    ASSERT_TRUE(journal.Start(install, error)) << error.toStdString();
    COperationsJournal::Completion failed = Ended(Outcome::Failed, 10, "Timeout");
    failed.report = report;
    ASSERT_TRUE(journal.Complete(install.id, failed, error)) << error.toStdString();

    // A Write pairs a start entry with its completion, both reached through ->. The report is then
    // read back by the id of the stored start entry.
    QList<COperationsJournal::Write> writes{
        {Entry("install", "S2", "198.18.1.2", 2'000), Ended(Outcome::Ok, 5, "Ok.")}};
    writes[0].completion->report = u"Install Report\nResult: installed, running Press 2.0\n"_qs;
    ASSERT_TRUE(journal.WriteAll(writes, error)) << error.toStdString();

    CJournalEntry poll = Entry("poll", "S3", "198.18.1.3", 3'000);
    ASSERT_TRUE(journal.Start(poll, error));
    ASSERT_TRUE(journal.Complete(poll.id, Ended(Outcome::Ok, 1, "Up"), error));

    QString read;
    ASSERT_TRUE(journal.Report(install.id, read, error)) << error.toStdString();
    EXPECT_EQ(read, report);
    ASSERT_TRUE(journal.Report(writes[0].start->id, read, error)) << error.toStdString();
    EXPECT_EQ(read, writes[0].completion->report);
    // A record without a report still reads successfully, as empty text.
    ASSERT_TRUE(journal.Report(poll.id, read, error)) << error.toStdString();
    EXPECT_TRUE(read.isEmpty());
}
// A workstation stopped in the middle of a write (Ctrl-Z) holds its transaction open. Readers read what was
// committed without waiting for it; writers give up after their wait, and the run goes on unrecorded with
// one warning. The waits here are short stand-ins for the defaults (writes 10 s, reads 30 s).
TEST_P(RecordStoreTest, AWriteHeldOpenElsewhereStopsWritersAfterTheirWaitAndNoReader)
{
    // The defaults that the shorter waits below replace.
    EXPECT_EQ(CRecordsConfig().writeWaitMs, 10000);
    EXPECT_EQ(CRecordsConfig().readWaitMs, 30000);
    QString error;
    {
        // A record committed from a connection that closes before the hold; every reader below
        // must see it.
        auto committed = Open();
        CJournalEntry entry = Entry("poll", "S1", "198.18.1.1", 1'000'000);
        ASSERT_TRUE(COperationsJournal(*committed).Start(entry, error)) << error.toStdString();
    }
    QString appPath = dir.filePath(QStringLiteral("app.zlk"));
    ASSERT_TRUE(CSimApplication::Generate(CSimMachine::Generated(1, Ip(u"198.18.1.2")), appPath, error))
        << error.toStdString();

    // Holds the write open. On SQLite, BEGIN IMMEDIATE takes the write lock at once. On
    // PostgreSQL, the EXCLUSIVE table lock blocks every writer of those tables yet still lets
    // plain SELECTs through.
    auto holder = Open();
    QSqlQuery held(holder->Database());
    ASSERT_TRUE(held.exec(GetParam() == CRecordsConfig::Driver::Sqlite ? QStringLiteral("BEGIN IMMEDIATE")
                                                                       : QStringLiteral("BEGIN")));
    if (GetParam() == CRecordsConfig::Driver::Postgres) {
        ASSERT_TRUE(held.exec(QStringLiteral("LOCK TABLE journal, journal_file, backup, backup_content IN "
                                             "EXCLUSIVE MODE")));
    }
    // An uncommitted record of S2 inside the held transaction, which no reader may see.
    held.prepare(
        QStringLiteral("INSERT INTO journal (started_ms, operator, workstation, program, version, "
                       "operation, system_id, address, device_name, parameters, status_text) VALUES "
                       "(?, 'ops', 'desk-2', 'tovictl', '0.1.0', 'poll', 'S2', '198.18.1.2', '', '{}', '')"));
    held.addBindValue(2'000'000);
    ASSERT_TRUE(held.exec()) << held.lastError().text().toStdString();

    // Read access opens a connection that sees only committed rows: S1's record, not the held S2.
    CRecordsConfig reading = config;
    reading.readWaitMs = 1500; // a reader that waited for the held write would fail
    CRecordStore reader(reading);
    ASSERT_TRUE(reader.Open(error, CRecordStore::Access::Read)) << error.toStdString();
    QList<CJournalEntry> found;
    ASSERT_TRUE(COperationsJournal(reader).Find({}, found, error)) << error.toStdString();
    EXPECT_EQ(Ids(found), QStringList{"S1/poll"});
    EXPECT_FALSE(QSqlQuery(reader.Database()).exec(QStringLiteral("DELETE FROM journal")))
        << "a reader writes nothing";

    // A writer that waits 300 ms. Starting a record must fail with the store's location in the
    // error, and storing a backup must fail with storeFailed set.
    CRecordsConfig writing = config;
    writing.writeWaitMs = 300;
    CRecordStore writer(writing);
    ASSERT_TRUE(writer.Open(error)) << error.toStdString();
    CJournalEntry blocked = Entry("poll", "S3", "198.18.1.3", 3'000'000);
    error.clear();
    EXPECT_FALSE(COperationsJournal(writer).Start(blocked, error));
    EXPECT_TRUE(error.contains(config.Location())) << error.toStdString();
    CBackupRecord record;
    record.systemId = QStringLiteral("S3");
    record.address = QStringLiteral("198.18.1.3");
    record.origin = QStringLiteral("backup");
    bool storeFailed = false;
    error.clear();
    EXPECT_FALSE(CBackupHistory(writer).StoreFile(appPath, record, error, &storeFailed));
    EXPECT_TRUE(storeFailed) << error.toStdString();

    // The recorder of a run: the machines go on, and the run says once that it was not recorded.
    {
        // The recorder goes through a machine's start, received file and end against the held
        // store. The whole run must yield exactly one warning naming the store, and the machine's
        // backup entry exists but is marked not stored.
        CJournalRecorder recorder(writing);
        QStringList warnings;
        recorder.SetWarning([&warnings](const QString& text) { warnings << text; });
        CSilentSessionRunner runner;
        CSocketTovi session(runner);
        session.SetOperation(SessionOperation::Backup);
        session.SetOutputPath(appPath);
        CMachine machine(Ip(u"198.18.1.3"), false);
        recorder.MachineStarted(machine, session);
        recorder.MachineReceived(machine, session);
        recorder.MachineEnded(machine, {QStringLiteral("Ok."), false, false, appPath});
        recorder.Flush();
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].contains(config.Location())) << warnings[0].toStdString();
        ASSERT_TRUE(recorder.Backup(&machine));
        EXPECT_FALSE(recorder.Backup(&machine)->stored);
    }

    // On PostgreSQL, ACCESS EXCLUSIVE conflicts with every lock, including a plain SELECT's. The
    // reader's Find, with its 1500 ms wait, must now fail and name the store.
    if (GetParam() == CRecordsConfig::Driver::Postgres) {
        // A lock that stops readers too (a schema change stopped half way): they give up after their wait.
        ASSERT_TRUE(held.exec(QStringLiteral("LOCK TABLE journal IN ACCESS EXCLUSIVE MODE")));
        error.clear();
        // The lock timeout may strike while Qt prepares the statement, whose message then names its
        // execution.
        EXPECT_FALSE(COperationsJournal(reader).Find({}, found, error));
        EXPECT_TRUE(error.contains(config.Location())) << error.toStdString();
    }
    // Rolling back releases every lock and discards the held S2 record; its result is not checked.
    held.exec(QStringLiteral("ROLLBACK"));
}

// Expands to the instantiations that give each TEST_P its driver parameter.
INSTANTIATE_FOR_DRIVERS(RecordStoreTest);
