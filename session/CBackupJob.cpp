/*
 * Carries out the backup steps of one machine's session. On the login reply it picks a target path
 * and starts downloading the running application. On the file reply it reports the backup
 * complete. The target path lies in a temporary folder or in the chosen folder, where the shared
 * CRunFileNames names it. OnEnd drops the temporary folder.
 */
#include "session/CBackupJob.h"

#include "machines/CMachine.h"
#include "session/CRunFileNames.h"
#include "session/CSafeFileName.h"
#include "session/CSocketTovi.h"

#include <QDir>
#include <QTemporaryDir>

CBackupJob::CBackupJob(QString folder, Clock clock, std::shared_ptr<CRunFileNames> names)
    : folder(std::move(folder)), clock(std::move(clock)), names(std::move(names))
{
}

CBackupJob::~CBackupJob() = default;

void CBackupJob::OnEnd(CSocketTovi&)
{
    // Releasing the QTemporaryDir removes the temporary folder and the file received into it,
    // since its automatic removal is left on.
    temporary.reset();
}

QString CBackupJob::Stem(const CMachine& machine, const QDateTime& when)
{
    const QString middle = u'_' + when.toString(QStringLiteral("yyyyMMddHHmmss")) + u'_';
    // This is the UTF-8 byte budget left for the system ID and the application name after the time
    // part, the extension and room for the run's counter.
    const int room = CSafeFileName::kMaxNameBytes - CSafeFileName::kCounterBytes -
                     CSafeFileName::Utf8Bytes(middle) - CSafeFileName::Utf8Bytes(kExtension);
    // A machine reports its application with the ending or without it (after an install, the bare name);
    // the file gets it once either way.
    QString config = machine.config;
    if (config.endsWith(kExtension, Qt::CaseInsensitive))
        config.chop(kExtension.size());
    // The system ID is limited against the whole budget first, and the application name gets only
    // what remains, so a long ID shortens the name before itself.
    const QString id = CSafeFileName::Limit(CSafeFileName::Clean(machine.systemId), room);
    const QString app =
        CSafeFileName::Limit(CSafeFileName::Clean(config), room - CSafeFileName::Utf8Bytes(id));
    return id + middle + app;
}

QString CBackupJob::FileName(const CMachine& machine, const QDateTime& when)
{
    return Stem(machine, when) + kExtension;
}

QString CBackupJob::FilePath(const QString& folder, const CMachine& machine, const QDateTime& when)
{
    return QDir(folder).filePath(FileName(machine, when));
}

CSessionJob::Answer CBackupJob::OnStep(CSocketTovi& session, SessionStep step)
{
    switch (step) {
    case SessionStep::LoginReply: {
        const CMachine* machine = session.CurrentMachine();
        // Without a current machine there is nothing to name the file after, so the job gives up.
        if (!machine)
            return Abandon;
        session.SetStatus(QStringLiteral("Requesting Backup."));
        const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
        QString path;
        // No folder means stored-only. A fresh temporary folder per machine keeps the file away
        // from any user folder.
        if (folder.isEmpty()) {
            temporary = std::make_unique<QTemporaryDir>(
                QDir(QDir::tempPath()).filePath(QStringLiteral("toviconf-XXXXXX")));
            if (!temporary->isValid()) {
                session.SetFailureStatus(QStringLiteral("Can't write local file %1")
                                             .arg(QDir::toNativeSeparators(QDir::tempPath())));
                return Abandon;
            }
            path = temporary->filePath(FileName(*machine, now));
        } else {
            // With a shared CRunFileNames, the name is claimed with a counter if needed; without
            // one, the plain name is used and may overwrite an existing file.
            path = names ? names->Claim(folder, Stem(*machine, now), kExtension)
                         : FilePath(folder, *machine, now);
        }
        // The 16 bytes are the path's 15 characters plus its terminating zero byte.
        session.BeginDownload(SessionProtocol::GetFile, QByteArray("target/zlrt.zlk", 16), path);
        return Wait;
    }
    case SessionStep::FileReply:
        session.SetStatus(QStringLiteral("Backup Complete."));
        return Done;
    // Any other step is not expected in a backup, so the job gives up.
    default:
        return Abandon;
    }
}
