/*
 * Records a fleet run as it goes: a journal record started as each machine starts and completed as
 * it ends, and a backup-history entry for each application that a backup or install session
 * receives. Each store is made on first need. Fail latches the first error and drops every store,
 * after which each callback returns without recording. Per-machine state is kept in hashes keyed
 * by the machine's pointer: MachineStarted's token and clock, and MachineReceived's outcome and
 * file, which MachineEnded reads.
 */
#include "records/CJournalRecorder.h"

#include "machines/CMachine.h"
#include "records/CBackupHistory.h"
#include "records/CJournalWriter.h"
#include "records/CRecordStore.h"
#include "session/CSessionJob.h"
#include "session/CSocketTovi.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSysInfo>

Q_LOGGING_CATEGORY(lcRecords, "toviconf.records", QtWarningMsg)

namespace {

QString ProgramVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    // An unset application version falls back to the version the program was built with.
    return version.isEmpty() ? QStringLiteral(TOVICONF_VERSION) : version;
}

} // namespace

// Delegates to the config constructor with a default config, then loads the user's. A load failure
// is only kept in configError, and is reported through Fail when the journal or history is first
// needed.
CJournalRecorder::CJournalRecorder() : CJournalRecorder(CRecordsConfig())
{
    if (!CRecordsConfig::Load(config, configError))
        configError = QStringLiteral("the records store is not set up right: %1").arg(configError);
}

CJournalRecorder::CJournalRecorder(const CRecordsConfig& config)
    : config(config), operatorName(CJournalEntry::CurrentOperator()),
      workstation(QSysInfo::machineHostName()), program(QCoreApplication::applicationName()),
      version(ProgramVersion())
{
}

// The writer's destructor writes what is left.
CJournalRecorder::~CJournalRecorder() = default;

QString CJournalRecorder::OperationText(int sessionOperation)
{
    switch (SessionOperation(sessionOperation)) {
    case SessionOperation::Poll:
        return QStringLiteral("poll");
    case SessionOperation::Restart:
        return QStringLiteral("restart");
    case SessionOperation::Firmware:
        return QStringLiteral("firmware");
    case SessionOperation::IoFirmware:
        return QStringLiteral("io-firmware");
    case SessionOperation::InstallApp:
        return QStringLiteral("install");
    case SessionOperation::Backup:
        return QStringLiteral("backup");
    case SessionOperation::KernelLog:
        return QStringLiteral("kernel-log");
    case SessionOperation::Command:
        break;
    }
    return QStringLiteral("command");
}

// Hashes the whole file as SHA-256 in lower-case hex. A file that cannot be opened or read gives
// an empty string, which callers take as no file.
QString CJournalRecorder::FileDigest(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

// Once a failure is latched this returns false. The writer is made only at the first call; later
// calls only check the failure its thread has reported since.
bool CJournalRecorder::EnsureJournal()
{
    if (!failure.isEmpty())
        return false;
    if (journal)
        return JournalWritable();
    if (!configError.isEmpty()) {
        Fail(configError);
        return false;
    }
    journal = std::make_unique<CJournalWriter>(config);
    journal->Open(); // a store that cannot be opened is told at the next machine, or at the run's end
    return true;
}

bool CJournalRecorder::JournalWritable()
{
    if (!failure.isEmpty())
        return false;
    if (!journal)
        return true;
    const QString error = journal->FailureText();
    if (error.isEmpty())
        return true;
    Fail(error);
    return false;
}

// Opens the history's store on the caller's thread at the first received backup. An open failure
// latches, so later backups do not retry it.
bool CJournalRecorder::EnsureHistory()
{
    if (!failure.isEmpty())
        return false;
    if (history)
        return true;
    if (!configError.isEmpty()) {
        Fail(configError);
        return false;
    }
    store = std::make_unique<CRecordStore>(config);
    QString error;
    if (!store->Open(error)) {
        Fail(error);
        return false;
    }
    history = std::make_unique<CBackupHistory>(*store);
    return true;
}

void CJournalRecorder::Flush()
{
    if (!journal)
        return;
    journal->Flush();
    JournalWritable();
}

// The first failure wins and later calls are ignored. Dropping the writer, history and store, and
// clearing running, makes every later callback return early: MachineEnded finds no running record,
// and the Ensure functions see the latched failure.
void CJournalRecorder::Fail(const QString& text)
{
    if (!failure.isEmpty())
        return;
    failure = text;
    journal.reset();
    history.reset();
    store.reset();
    running.clear();
    // Said once, by the owner where it has a place for it.
    if (warning)
        warning(text);
    else
        qCWarning(lcRecords) << "journal not written:" << text;
}

// Appends nothing and returns false for an empty path or a file that cannot be hashed. Sent files
// are hashed once per path for the whole run, so a source sent to 200 machines is read once;
// received files are hashed at every call.
bool CJournalRecorder::Describe(const QString& path, const QString& direction,
                                QList<CJournalEntry::File>& files, const QString& name)
{
    if (path.isEmpty())
        return false;
    QString digest;
    if (direction == u"sent") {
        auto found = sourceDigests.constFind(path);
        digest =
            found != sourceDigests.cend() ? *found : sourceDigests.insert(path, FileDigest(path)).value();
    } else {
        digest = FileDigest(path);
    }
    if (digest.isEmpty())
        return false; // a download given up is removed: nothing was received
    files.append({direction, name.isEmpty() ? QFileInfo(path).fileName() : name, digest});
    return true;
}

CJournalEntry CJournalRecorder::NewEntry(const CMachine& machine, const QString& operation) const
{
    CJournalEntry entry;
    entry.started = QDateTime::currentDateTimeUtc();
    entry.operatorName = operatorName;
    entry.workstation = workstation;
    entry.program = program;
    entry.version = version;
    entry.operation = operation;
    entry.systemId = machine.systemId;
    entry.address = machine.address.ToText();
    entry.deviceName = machine.hostName;
    return entry;
}

QJsonObject CJournalRecorder::Parameters(const CSocketTovi& session)
{
    // The machines of a run share their session's settings: the last object made is given again.
    const bool restart = session.GetOperation() == SessionOperation::Restart;
    // The restart parameter takes part only in a restart session; otherwise -1 keeps it out of
    // both the comparison and the object.
    const Settings settings{session.Port(), restart ? int(session.RestartParameter()) : -1,
                            session.SourcePath(), session.BackupFolder()};
    if (settings == lastSettings && !lastParameters.isEmpty())
        return lastParameters;
    QJsonObject parameters;
    parameters.insert(QStringLiteral("port"), session.Port());
    if (!session.SourcePath().isEmpty())
        parameters.insert(QStringLiteral("file"), session.SourcePath());
    if (!session.BackupFolder().isEmpty())
        parameters.insert(QStringLiteral("folder"), session.BackupFolder());
    if (restart)
        parameters.insert(QStringLiteral("restart"), session.RestartParameter());
    lastSettings = settings;
    lastParameters = parameters;
    return parameters;
}

CSessionJob::JournalNames CJournalRecorder::JobNames(const CSocketTovi& session)
{
    return session.Job() ? session.Job()->Journal() : CSessionJob::JournalNames();
}

// Starts the machine's journal record and its clock. The operation is named by the job first, else
// by SetOperationName for a command session, else by the session's kind. The name is kept in
// lastOperation even when the journal has failed, for MachineSkipped.
void CJournalRecorder::MachineStarted(const CMachine& machine, const CSocketTovi& session)
{
    const CSessionJob::JournalNames names = JobNames(session);
    lastOperation = !names.operation.isEmpty() ? names.operation
                    : session.GetOperation() == SessionOperation::Command && !operationName.isEmpty()
                        ? operationName
                        : OperationText(int(session.GetOperation()));
    if (!EnsureJournal())
        return;
    CJournalEntry entry = NewEntry(machine, lastOperation);
    entry.parameters = Parameters(session);
    // Job parameters are added after the session's, so a job value replaces a session value with
    // the same key.
    for (auto it = names.parameters.begin(); it != names.parameters.end(); ++it)
        entry.parameters.insert(it.key(), it.value());
    // Where the job renames the sent file, the file parameter shows that name instead of the
    // source path, but only if a file parameter was set.
    if (!names.sentName.isEmpty() && entry.parameters.contains(QStringLiteral("file")))
        entry.parameters.insert(QStringLiteral("file"), names.sentName);
    Describe(session.SourcePath(), QStringLiteral("sent"), entry.files, names.sentName);
    Running& record = running[&machine];
    record.token = journal->Start(std::move(entry));
    record.clock.start();
}

const CJournalRecorder::BackupOutcome* CJournalRecorder::Backup(const CMachine* machine) const
{
    const auto found = backups.constFind(machine);
    return found == backups.cend() ? nullptr : &*found;
}

// Only backup and install sessions store what they received. The machine's outcome is reset first,
// so Backup reports this run's last backup and never an earlier error.
void CJournalRecorder::MachineReceived(const CMachine& machine, const CSocketTovi& session)
{
    const SessionOperation kind = session.GetOperation();
    if (kind != SessionOperation::Backup && kind != SessionOperation::InstallApp)
        return;
    BackupOutcome& outcome = backups[&machine];
    outcome = BackupOutcome();
    if (!EnsureHistory()) {
        outcome.error = failure;
        return;
    }
    outcome.record.systemId = machine.systemId;
    outcome.record.address = machine.address.ToText();
    outcome.record.deviceName = machine.hostName;
    const QString named = JobNames(session).operation;
    outcome.record.origin = named.isEmpty() ? OperationText(int(kind)) : named;
    bool storeFailed = false;
    // storeFailed tells a store failure, which stops all recording, apart from a failure of this
    // file alone, which is only kept in the machine's outcome.
    if (!history->StoreFile(session.OutputPath(), outcome.record, outcome.error, &storeFailed)) {
        if (storeFailed)
            Fail(outcome.error);
        return;
    }
    outcome.stored = true;
    // Kept for MachineEnded, so the journal names the file by the digest the history stored.
    received.insert(&machine, {QStringLiteral("received"), QFileInfo(session.OutputPath()).fileName(),
                               outcome.record.sha256});
}

// Completes the machine's running record. Nothing happens for a machine that was never started, or
// once the journal is gone or has failed.
void CJournalRecorder::MachineEnded(const CMachine& machine, const End& end)
{
    auto found = running.find(&machine);
    if (found == running.end() || !journal || !JournalWritable())
        return;
    const Running record = *found;
    running.erase(found);
    COperationsJournal::Completion completion;
    completion.durationMs = record.clock.elapsed();
    // A cancel is recorded as Interrupted even when the end also failed.
    completion.outcome = end.cancelled ? CJournalEntry::Outcome::Interrupted
                         : end.failed  ? CJournalEntry::Outcome::Failed
                                       : CJournalEntry::Outcome::Ok;
    completion.statusText = end.status;
    // A backup that another device may have stored under this system ID says so where it is recorded.
    if (const auto backup = backups.constFind(&machine);
        backup != backups.cend() && backup->stored && backup->record.identityChanged)
        completion.statusText += QStringLiteral(" (%1)").arg(backup->record.IdentityChangeText());
    completion.systemId = machine.systemId;
    completion.deviceName = machine.hostName;
    completion.report = end.report;
    // A file the history took in is named as it was received: its job may have removed it since.
    if (const auto stored = received.constFind(&machine); stored != received.cend())
        completion.received.append(*stored);
    else
        Describe(end.outputPath, QStringLiteral("received"), completion.received);
    received.remove(&machine);
    journal->Complete(record.token, std::move(completion));
}

// A skipped machine gets a record started and completed at once. It is named by SetOperationName,
// else by the last operation a session started, else unknown.
void CJournalRecorder::MachineSkipped(const CMachine& machine, const QString& status)
{
    const QString operation = !operationName.isEmpty()  ? operationName
                              : lastOperation.isEmpty() ? QStringLiteral("unknown")
                                                        : lastOperation;
    if (!EnsureJournal())
        return;
    COperationsJournal::Completion completion;
    completion.outcome = CJournalEntry::Outcome::Skipped;
    completion.statusText = status;
    journal->Complete(journal->Start(NewEntry(machine, operation)), std::move(completion));
}
