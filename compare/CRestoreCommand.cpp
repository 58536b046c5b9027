/*
 * Prepares and launches a Restore of one stored backup onto one machine. Run exports the record's
 * stored bytes to a temporary file and checks that the file reads as an application. It then
 * derives the restore settings from that file: name, version, setting groups, and a factory for
 * the check that runs after the restart. Finally it hands a session for that single machine to the
 * launcher. AppSettingsFlags opens the same file to read its setup, and falls back to the base
 * groups when opening, reading or parsing fails.
 */
#include "compare/CRestoreCommand.h"

#include "apps/CAppIdentity.h"
#include "apps/CGAppContainer.h"
#include "apps/CInstallOptions.h"
#include "apps/CRestoreJob.h"
#include "base/CGXml.h"
#include "compare/CRestoreCheck.h"
#include "machines/CMachine.h"
#include "machines/CMachineList.h"
#include "records/CBackupHistory.h"
#include "records/CBackupRecord.h"
#include "session/CSessionLauncher.h"
#include "session/CSocketTovi.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

constexpr int kErrorSize = 1024;

} // namespace

uint32_t CRestoreCommand::AppSettingsFlags(const QString& path, const CAppKeys& keys)
{
    CGAppContainer app(keys);
    if (!app.Open(path))
        return CInstallOptions::kBaseSettingsFlags;
    // The id section's text, cut to the container's passphrase limit, becomes the passphrase
    // before the setup section is read; with no id section, no passphrase is set here.
    if (const std::optional<QString> id = app.GetSectionText(u"id"))
        app.SetPassPhrase(id->left(CGAppContainer::kMaxPassPhrase));
    const std::optional<QString> setup = app.GetSectionText(u"setup");
    CGXml setups;
    QString error;
    // A missing setup section and a setup that does not parse both give the base groups, as a file
    // that does not open does.
    if (!setup || setups.ParseText(u"SETUPS", *setup, error, kErrorSize, u"SETUPS") != XmlOk)
        return CInstallOptions::kBaseSettingsFlags;
    return CInstallOptions::AppSettingsFlags(setups.GetRoot());
}

CommandOutcome CRestoreCommand::Run(CMachine& machine, const CBackupRecord& record,
                                    const CBackupHistory& history, const QString& password, QString& error)
{
    // The stored bytes, byte for byte, in a file of their own for the run.
    const QTemporaryDir folder;
    // Each early return gives NothingToDo with error filled in, and no session is launched.
    if (!folder.isValid()) {
        error = QStringLiteral("no temporary folder: %1").arg(folder.errorString());
        return CommandOutcome::NothingToDo;
    }
    // The file is named after the record: record 12 gives backup-12.zlk inside the temporary
    // folder.
    const QString path = QDir(folder.path()).filePath(QStringLiteral("backup-%1.zlk").arg(record.id));
    if (!history.Export(record.id, path, error))
        return CommandOutcome::NothingToDo;
    CAppIdentity identity;
    if (!CAppIdentity::Read(path, identity, keys)) {
        error = QStringLiteral("backup #%1 is no application file").arg(record.id);
        return CommandOutcome::NothingToDo;
    }
    CRestoreJob::Settings settings;
    settings.backupId = record.id;
    settings.appSettingsFlags = AppSettingsFlags(path, keys);
    settings.appName = identity.name;
    settings.appVersion = identity.version;
    // The factory captures path, id and keys by value, so each CRestoreCheck it makes gets copies
    // rather than references to Run's locals.
    settings.check = [path, id = record.id, keys = keys](const CMachine&) {
        return std::make_unique<CRestoreCheck>(path, id, keys);
    };
    // Only this machine is in the run. Its session installs an application from the exported file,
    // driven by a CRestoreJob holding the settings above. The launcher's result alone picks
    // Succeeded or Failed.
    const bool ok = launcher.Run(CMachineList{&machine}, password, [&](CSocketTovi& session) {
        session.SetOperation(SessionOperation::InstallApp);
        session.SetSourcePath(path);
        session.SetJob(std::make_unique<CRestoreJob>(settings));
    });
    return ok ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}
