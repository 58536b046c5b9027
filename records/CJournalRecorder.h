#pragma once

#include "records/CBackupRecord.h"
#include "records/CJournalEntry.h"
#include "records/CRecordsConfig.h"
#include "session/CFleetObserver.h"
#include "session/CSessionJob.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

class CBackupHistory;
class CJournalWriter;
class CRecordStore;

// Writes the fleet records of a run: the operations journal (a record as each machine starts, completed
// as it ends) and the backup history (every application received from a machine: a backup, or the one
// fetched before an install). The journal is written by a thread of its own (CJournalWriter), opened at
// the first machine; the history on the caller's thread, at the first backup. A store that cannot be
// opened or written never holds the run up: the warning is given once, and nothing more is recorded by
// this recorder.
class CJournalRecorder : public CFleetObserver
{
public:
    using Warning = std::function<void(const QString& text)>;

    // The store named by the user's settings (settings.xml, else the default SQLite file).
    CJournalRecorder();
    explicit CJournalRecorder(const CRecordsConfig& config);
    ~CJournalRecorder() override;

    // The operations are named after the session's kind (poll, firmware, ...); a command session (configure,
    // ident, web) takes this name, as does a machine skipped before any session started.
    void SetOperationName(const QString& name) { operationName = name; }
    void SetWarning(Warning value) { warning = std::move(value); }
    // Waits until every journal record handed over is written; a failure found then is warned of.
    void Flush();
    // Why the run is not (wholly) recorded; empty while every record went in. Flush first to know of the
    // journal's last records.
    const QString& FailureText() const { return failure; }

    // What became of the machine's last backup of the run in the history: stored (the record), or not
    // (the reason); none when the machine sent none.
    struct BackupOutcome
    {
        bool stored = false;
        CBackupRecord record;
        QString error;
    };
    const BackupOutcome* Backup(const CMachine* machine) const;

    static QString OperationText(int sessionOperation);
    static QString FileDigest(const QString& path);

    void MachineStarted(const CMachine& machine, const CSocketTovi& session) override;
    void MachineReceived(const CMachine& machine, const CSocketTovi& session) override;
    void MachineEnded(const CMachine& machine, const End& end) override;
    void MachineSkipped(const CMachine& machine, const QString& status) override;

private:
    struct Running
    {
        quint64 token = 0;
        QElapsedTimer clock;
    };

    bool EnsureJournal();
    bool EnsureHistory();
    // A failure the journal's thread met since, warned of; false then.
    bool JournalWritable();
    void Fail(const QString& text);
    // A file's name and digest; the digest of one source file is worked out once per run.
    // `name` stands for the file's own name where the job names it otherwise.
    bool Describe(const QString& path, const QString& direction, QList<CJournalEntry::File>& files,
                  const QString& name = QString());
    // How the session's job names its work in the journal.
    static CSessionJob::JournalNames JobNames(const CSocketTovi& session);
    CJournalEntry NewEntry(const CMachine& machine, const QString& operation) const;
    // The session's parameters as the journal names them: never its password.
    QJsonObject Parameters(const CSocketTovi& session);

    CRecordsConfig config;
    QString configError;
    std::unique_ptr<CJournalWriter> journal;
    std::unique_ptr<CRecordStore> store; // the history's
    std::unique_ptr<CBackupHistory> history;
    // Who and what runs, the same for every record.
    QString operatorName;
    QString workstation;
    QString program;
    QString version;
    Warning warning;
    QString failure;
    QString operationName;
    QString lastOperation; // for machines skipped before any session told the operation
    QHash<const CMachine*, Running> running;
    QHash<QString, QString> sourceDigests;
    struct Settings
    {
        int port = -1;
        int restart = -1;
        QString file;
        QString folder;
        bool operator==(const Settings&) const = default;
    };
    Settings lastSettings;
    QJsonObject lastParameters;
    QHash<const CMachine*, BackupOutcome> backups;
    // Files received and stored, named in the journal even when their job has removed them.
    QHash<const CMachine*, CJournalEntry::File> received;
};
