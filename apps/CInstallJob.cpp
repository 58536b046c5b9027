/*
 * Runs the install on each machine as a series of session steps answered by InstallStep. At login
 * it either sends at once or first fetches the machine's current application, or copies a
 * prefetched one. Integrate then writes the report lines and an optional backup, and SendApp
 * builds and uploads the file. The machine then installs it, stops the runtime and receives the
 * last runtime control. One builder and one report sink serve the machines in turn; at OnEnd each
 * machine's text is stored by machine pointer for its epilogue, and the temporary files are
 * released.
 */
#include "apps/CInstallJob.h"

#include "apps/AppsLog.h"
#include "apps/CInstallConclusion.h"
#include "apps/CInstallOptions.h"
#include "apps/CInstallType.h"
#include "machines/CMachine.h"
#include "session/CBackupJob.h"
#include "session/CSocketTovi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <new>

using namespace SessionProtocol;

// The builder reads this->settings because the parameter has already been moved. The settings
// member is declared before builder, so it is initialised first.
CInstallJob::CInstallJob(Settings settings) : settings(std::move(settings)), builder(this->settings.keys)
{
    builder.SetDatasetName(this->settings.datasetName);
    // The machine's report is gathered here and written to the log in one piece once its file is built, so
    // that the reports of machines served at once never mix.
    builder.SetReport(CInstallReport(&reportText));
}

// The header names the machine by host name with its address, or by address alone. headerLength
// lets KeepReport tell whether anything followed the header.
void CInstallJob::BeginReport(const CSocketTovi& session)
{
    reportText.Clear();
    const CMachine& machine = *session.CurrentMachine();
    const QString name = machine.hostName.isEmpty()
                             ? machine.address.ToText()
                             : QStringLiteral("%1 (%2)").arg(machine.hostName, machine.address.ToText());
    reportText.AppendLog(QStringLiteral("----- %1  %2  %3 -----")
                             .arg(Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), name,
                                  QFileInfo(session.SourcePath()).fileName()),
                         1);
    headerLength = reportText.Text().size();
}

// QHash insert replaces any earlier report for the same machine. The sink is cleared for the next
// machine.
void CInstallJob::KeepReport(const CMachine* machine)
{
    // A machine with nothing to report (its values not carried over) writes nothing, not even the header.
    if (machine && reportText.Text().size() > headerLength)
        reports.insert(machine, reportText.Text());
    reportText.Clear();
    headerLength = 0;
}

// The report is handed over once and then erased, so a second call for the same machine returns
// null.
std::unique_ptr<CJobEpilogue> CInstallJob::Epilogue(const CMachine& machine)
{
    const auto found = reports.constFind(&machine);
    if (found == reports.cend())
        return nullptr;
    auto conclusion = std::make_unique<CInstallConclusion>(settings.report, *found);
    reports.erase(found);
    return conclusion;
}

// The options use a field width of 8 hex digits, so 0x801 shows as "0x00000801". Wider values
// print more digits.
CSessionJob::JournalNames CInstallJob::Journal() const
{
    JournalNames names;
    const QString type = CInstallType::TextOf(settings.installType);
    names.parameters.insert(QStringLiteral("install type"),
                            type.isEmpty() ? QString::number(settings.installType) : type);
    names.parameters.insert(QStringLiteral("dataset"), settings.datasetName);
    names.parameters.insert(QStringLiteral("options"),
                            QStringLiteral("0x%1").arg(settings.installOptions, 8, 16, QLatin1Char('0')));
    return names;
}

CInstallJob::~CInstallJob()
{
    RemoveMachineFiles();
}

// Returns false only for exactly 4.0; 4.1 and 3.x both pack.
bool CInstallJob::PacksApp(const CMachine& machine)
{
    return !(machine.fwMajor == 4 && machine.fwMinor == 0);
}

// For example, 0x0102 gives the bytes 02 01 00 00 00 00 00 00.
QByteArray CInstallJob::OptionBytes(uint64_t options)
{
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((options >> (8 * i)) & 0xFF);
    return bytes;
}

// Firmware 5 and later receives the install type as the parameter with the option bytes. Older
// firmware gets a fixed restart. For example, firmware 4.2, type 1 with the totals option at Reset
// restarts and clears totals.
CInstallJob::FinalRequest CInstallJob::LastRequest(const CMachine& machine, int32_t installType,
                                                   uint64_t options)
{
    const QString restarted = QStringLiteral("App Installed. Restarted.");
    if (machine.fwMajor >= 5)
        return {quint16(installType), OptionBytes(options), restarted};
    // Before firmware 5 an Upgrade keeps everything: a plain restart of the new app.
    if (installType == 4)
        return {RestartCommand, {}, restarted};
    if (CInstallOptions::Choice(options, kTotals) == CInstallOptions::Reset)
        return {RestartClearTotals, {}, QStringLiteral("App Installed. Restarted and cleared totals.")};
    return {RestartPlain, {}, restarted};
}

QString CInstallJob::DefaultFetchPath()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return QDir(documents).filePath(QStringLiteral("Visual Zelkor/temp.zlk"));
}

QString CInstallJob::BackupPath(const QString& folder, const CMachine& machine, const QDateTime& when)
{
    return CBackupJob::FilePath(folder, machine, when);
}

// An injected clock fixes the time of the report and of the backup names.
QDateTime CInstallJob::Now() const
{
    return settings.clock ? settings.clock() : QDateTime::currentDateTime();
}

void CInstallJob::RemoveUploadFile()
{
    // The temporary file removes itself.
    uploadFile.reset();
}

// Releasing fetchFile deletes a temporary fetch, because QTemporaryFile removes its file when
// destroyed. A fixed-path fetch is deleted here only when the install did not complete. installed
// is reset for the next machine.
void CInstallJob::RemoveMachineFiles()
{
    RemoveUploadFile();
    fetchFile.reset();
    if (!installed && !fetchedPath.isEmpty() && QFile::exists(fetchedPath) && !QFile::remove(fetchedPath))
        qCWarning(lcApps) << "cannot remove" << fetchedPath;
    fetchedPath.clear();
    installed = false;
}

// Empty unless StopReply set restarted; each LoginReply clears it.
CRestartExpectation CInstallJob::AfterRestart(const CMachine&) const
{
    CRestartExpectation expectation;
    if (!restarted)
        return expectation;
    expectation.kind = CRestartExpectation::Application;
    expectation.appName = settings.appName;
    expectation.appVersion = settings.appVersion;
    return expectation;
}

void CInstallJob::OnEnd(CSocketTovi& session)
{
    KeepReport(session.CurrentMachine());
    RemoveMachineFiles();
}

namespace {

// A new, uniquely named file in the temporary folder, closed and kept until the object goes.
std::unique_ptr<QTemporaryFile> MakeTemporary(const QString& pattern)
{
    // Opening reserves the unique name, and closing leaves the file on disk so other code can
    // write to it by path until the object is destroyed.
    auto file = std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(pattern));
    if (!file->open())
        return nullptr;
    file->close();
    return file;
}

} // namespace

// In temporary mode each machine gets its own file. Otherwise the parent folders of the fixed path
// are created first.
QString CInstallJob::FetchPath()
{
    if (settings.fetchToTemporary) {
        fetchFile = MakeTemporary(QStringLiteral("toviconfXXXXXX.zlk"));
        return fetchFile ? fetchFile->fileName() : QString();
    }
    const QString path = settings.fetchPath.isEmpty() ? DefaultFetchPath() : settings.fetchPath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

// An empty currentAppPath means no values are carried over and no pins report runs. bad_alloc from
// building abandons only this machine, with a status text.
CSessionJob::Answer CInstallJob::SendApp(CSocketTovi& session, const QString& currentAppPath)
{
    session.SetStatus(QStringLiteral("Sending App."));
    RemoveUploadFile();
    uploadFile = MakeTemporary(QStringLiteral("toviconfXXXXXX"));
    if (!uploadFile) {
        session.SetFailureStatus(
            QStringLiteral("Can't write local file %1").arg(QDir::toNativeSeparators(QDir::tempPath())));
        return Abandon;
    }
    const QString uploadPath = uploadFile->fileName();
    builder.SetCompressApp(PacksApp(*session.CurrentMachine()));
    QString error;
    bool built = false;
    try {
        built = builder.BuildInstallFile(uploadPath, session.SourcePath(), currentAppPath, &error);
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Not enough memory to build the file to send");
    }
    if (!built) {
        session.SetFailureStatus(error);
        return Abandon;
    }
    // The session reads the size itself; a file it cannot measure ends the job without a text.
    if (!session.BeginUploadFile(uploadPath, UploadKind::Application))
        return Done;
    return Wait;
}

// The old file is removed first, because QFile::copy does not overwrite an existing file.
bool CInstallJob::KeepBackup(CSocketTovi& session)
{
    const QString path = BackupPath(settings.backupFolder, *session.CurrentMachine(), Now());
    QDir().mkpath(settings.backupFolder);
    QFile::remove(path);
    if (QFile::copy(session.OutputPath(), path))
        return true;
    session.SetFailureStatus(QStringLiteral("Can't write local file %1").arg(QDir::toNativeSeparators(path)));
    return false;
}

// fetchedPath is recorded first so RemoveMachineFiles can delete the fetch if the job fails later,
// including a failed backup.
CSessionJob::Answer CInstallJob::Integrate(CSocketTovi& session)
{
    const CMachine* machine = session.CurrentMachine();
    fetchedPath = session.OutputPath();
    session.SetStatus(QStringLiteral("Current Setup Retrieved. Integrating..."));
    if (!settings.backupFolder.isEmpty() && !KeepBackup(session))
        return Abandon;
    const CInstallReport report(&reportText);
    report.AppendReport(u"Install Report", 2);
    report.AppendReport(u"Date: ", 0);
    report.AppendReport(QLocale::system().toString(Now(), QLocale::ShortFormat), 1);
    report.AppendReport(u"App: ", 0);
    report.AppendReport(session.SourcePath(), 1);
    report.AppendReport(u"Target: ", 0);
    report.AppendReport(machine->hostName, 2);
    return SendApp(session, session.OutputPath());
}

// A session without a current machine is abandoned before any step runs.
CSessionJob::Answer CInstallJob::InstallStep(CSocketTovi& session, SessionStep step)
{
    const CMachine* machine = session.CurrentMachine();
    if (!machine)
        return Abandon;
    switch (step) {
    case SessionStep::LoginReply: {
        restarted = false;
        BeginReport(session);
        // Unless Keypad Constants is "Use target values", nothing is fetched.
        if (CInstallOptions::Choice(settings.installOptions, kKeypadConstants) != CInstallOptions::UseTarget)
            return SendApp(session, QString());
        const QString path = FetchPath();
        if (path.isEmpty()) {
            session.SetFailureStatus(
                QStringLiteral("Can't write local file %1").arg(QDir::toNativeSeparators(QDir::tempPath())));
            return Abandon;
        }
        // Fetched already before the run: taken to where this machine's fetch would have gone.
        if (const QString before = settings.prefetched ? settings.prefetched->value(machine) : QString();
            !before.isEmpty()) {
            // If the prefetched copy fails, the step falls through to a normal download.
            QFile::remove(path);
            if (QFile::copy(before, path)) {
                session.SetOutputPath(path);
                return Integrate(session);
            }
        }
        // No payload: the machine's current application.
        session.BeginDownload(GetFile, QByteArray(), path);
        return Wait;
    }
    case SessionStep::FileReply:
        return Integrate(session);
    case SessionStep::UploadReply:
        // The machine already holds the upload, so the temporary file is dropped at once.
        RemoveUploadFile();
        session.SendRequest(RuntimeControl, InstallUploaded, SessionStep::InstallReply);
        session.SetStatus(QStringLiteral("Installing App."));
        return Wait;
    case SessionStep::InstallReply:
        session.SendRequest(RuntimeControl, StopRuntime, SessionStep::StopReply);
        return Wait;
    case SessionStep::StopReply: {
        // The last request is not awaited. Setting installed keeps the fetched application when
        // the job ends.
        const FinalRequest last = LastRequest(*machine, settings.installType, settings.installOptions);
        session.SendRequest(RuntimeControl, last.parameter, SessionStep::Unawaited, last.payload);
        session.SetStatus(last.status);
        installed = true;
        restarted = true;
        return Done;
    }
    // Any other step abandons the machine.
    default:
        return Abandon;
    }
}
