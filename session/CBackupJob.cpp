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
    temporary.reset();
}

QString CBackupJob::FileName(const CMachine& machine, const QDateTime& when)
{
    const QString middle = u'_' + when.toString(QStringLiteral("yyyyMMddHHmmss")) + u'_';
    const int room =
        CSafeFileName::kMaxNameBytes - CSafeFileName::kCounterBytes - CSafeFileName::Utf8Bytes(middle);
    const QString id = CSafeFileName::Limit(CSafeFileName::Clean(machine.systemId), room);
    const QString app =
        CSafeFileName::Limit(CSafeFileName::Clean(machine.config), room - CSafeFileName::Utf8Bytes(id));
    return id + middle + app;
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
        if (!machine)
            return Abandon;
        session.SetStatus(QStringLiteral("Requesting Backup."));
        const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
        QString path;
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
            path =
                names ? names->Claim(folder, FileName(*machine, now), {}) : FilePath(folder, *machine, now);
        }
        session.BeginDownload(SessionProtocol::GetFile, QByteArray("target/zlrt.zlk", 16), path);
        return Wait;
    }
    case SessionStep::FileReply:
        session.SetStatus(QStringLiteral("Backup Complete."));
        return Done;
    default:
        return Abandon;
    }
}
