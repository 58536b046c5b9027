#include "records/CSchemaMigrations.h"

const std::vector<CSchemaMigrations::Migration>& CSchemaMigrations::All()
{
    // Times are milliseconds since the epoch, UTC. A journal record's outcome stays NULL until the
    // operation ends, so a record whose program was killed reads as interrupted.
    static const std::vector<Migration> migrations = {
        {1,
         {
             QStringLiteral("CREATE TABLE journal ("
                            " id {id},"
                            " started_ms BIGINT NOT NULL,"
                            " duration_ms BIGINT,"
                            " operator TEXT NOT NULL,"
                            " workstation TEXT NOT NULL,"
                            " program TEXT NOT NULL,"
                            " version TEXT NOT NULL,"
                            " operation TEXT NOT NULL,"
                            " system_id TEXT NOT NULL,"
                            " address TEXT NOT NULL,"
                            " device_name TEXT NOT NULL,"
                            " parameters TEXT NOT NULL,"
                            " outcome TEXT,"
                            " status_text TEXT NOT NULL)"),
             QStringLiteral("CREATE INDEX journal_started ON journal (started_ms)"),
             QStringLiteral("CREATE INDEX journal_system_id ON journal (system_id, started_ms)"),
             QStringLiteral("CREATE INDEX journal_address ON journal (address, started_ms)"),
             QStringLiteral("CREATE TABLE journal_file ("
                            " journal_id BIGINT NOT NULL REFERENCES journal (id) ON DELETE CASCADE,"
                            " direction TEXT NOT NULL,"
                            " name TEXT NOT NULL,"
                            " sha256 TEXT NOT NULL)"),
             QStringLiteral("CREATE INDEX journal_file_record ON journal_file (journal_id)"),
         }},
        // The backup history. A backup's contents are kept once per SHA-256, however many backups hold
        // them; a backup row names its machine by machine_key (the system ID, else "@" and the address).
        // change_state says how it compares with the machine's previous backup: first, changed, unchanged.
        {2,
         {
             QStringLiteral("CREATE TABLE backup_content ("
                            " sha256 TEXT PRIMARY KEY,"
                            " size BIGINT NOT NULL,"
                            " bytes {blob} NOT NULL)"),
             QStringLiteral("CREATE TABLE backup ("
                            " id {id},"
                            " taken_ms BIGINT NOT NULL,"
                            " machine_key TEXT NOT NULL,"
                            " system_id TEXT NOT NULL,"
                            " address TEXT NOT NULL,"
                            " device_name TEXT NOT NULL,"
                            " origin TEXT NOT NULL,"
                            " application TEXT NOT NULL,"
                            " app_version TEXT NOT NULL,"
                            " dataset TEXT NOT NULL,"
                            " sha256 TEXT NOT NULL REFERENCES backup_content (sha256),"
                            " change_state TEXT NOT NULL)"),
             QStringLiteral("CREATE INDEX backup_machine ON backup (machine_key, taken_ms)"),
             QStringLiteral("CREATE INDEX backup_system_id ON backup (system_id, taken_ms)"),
             QStringLiteral("CREATE INDEX backup_address ON backup (address, taken_ms)"),
             QStringLiteral("CREATE INDEX backup_sha256 ON backup (sha256)"),
         }},
        // The journal's machine indexes lead with the week a record started in (604,800,000 ms). A fleet run
        // then adds its records to the current week's part of each index, a few pages, where an index led by
        // the machine took one page per machine (a whole page to the log for every record, once the journal
        // is large). A machine's records are found week by week.
        {3,
         {
             QStringLiteral("DROP INDEX journal_system_id"),
             QStringLiteral("DROP INDEX journal_address"),
             QStringLiteral("CREATE INDEX journal_system_id ON journal ((started_ms / 604800000), system_id, "
                            "started_ms)"),
             QStringLiteral(
                 "CREATE INDEX journal_address ON journal ((started_ms / 604800000), address, started_ms)"),
         }},
        // A backup's contents in chunks of 1 MiB (CBackupHistory::kChunkBytes), each a row of its own: a
        // backup is stored and read a chunk at a time, never held whole (a PostgreSQL value is sent and
        // received whole, escaped). Stored contents move into chunks of the same size.
        {4,
         {
             QStringLiteral("CREATE TABLE backup_chunk ("
                            " sha256 TEXT NOT NULL REFERENCES backup_content (sha256) ON DELETE CASCADE,"
                            " n INTEGER NOT NULL,"
                            " bytes {blob} NOT NULL,"
                            " PRIMARY KEY (sha256, n))"),
             QStringLiteral("WITH RECURSIVE part (sha256, n) AS ("
                            " SELECT sha256, 0 FROM backup_content WHERE size > 0"
                            " UNION ALL SELECT p.sha256, p.n + 1 FROM part p JOIN backup_content c"
                            " ON c.sha256 = p.sha256 WHERE (p.n + 1) * 1048576 < c.size)"
                            " INSERT INTO backup_chunk (sha256, n, bytes)"
                            " SELECT p.sha256, p.n, substr(c.bytes, p.n * 1048576 + 1, 1048576)"
                            " FROM part p JOIN backup_content c ON c.sha256 = p.sha256"),
             QStringLiteral("ALTER TABLE backup_content DROP COLUMN bytes"),
         }},
        // Backup identity.
        // app_guid: the application's identifier. was_address and was_application are set on a backup whose
        // system ID was stored last from another address or with another application: where it was and what
        // it ran. Rows from before stay NULL. A device system ID starting "@" or "!" is keyed "!" and the ID,
        // apart from the keys of machines known by address ("@" and the address).
        {5,
         {
             QStringLiteral("ALTER TABLE backup ADD COLUMN app_guid TEXT"),
             QStringLiteral("ALTER TABLE backup ADD COLUMN was_address TEXT"),
             QStringLiteral("ALTER TABLE backup ADD COLUMN was_application TEXT"),
             QStringLiteral(
                 "UPDATE backup SET machine_key = '!' || system_id WHERE substr(system_id, 1, 1) IN "
                 "('@', '!')"),
             QStringLiteral("CREATE INDEX backup_identity_changed ON backup (machine_key, id) WHERE "
                            "was_address IS NOT NULL"),
         }},
        // An install's report, kept with the machine's journal record so that it can be shown again after the
        // program ends; few records have one, so it lives beside the journal rather than in it.
        {6,
         {
             QStringLiteral("CREATE TABLE journal_report ("
                            " journal_id BIGINT PRIMARY KEY REFERENCES journal (id) ON DELETE CASCADE,"
                            " report TEXT NOT NULL)"),
         }},
    };
    return migrations;
}

QString CSchemaMigrations::Dialect(QString statement, bool postgres)
{
    statement.replace(QStringLiteral("{id}"),
                      postgres ? QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                               : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"));
    statement.replace(QStringLiteral("{blob}"), postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB"));
    return statement;
}
