#include "session/CBackupJob.h"

#include "machines/CMachine.h"
#include "session/CSafeFileName.h"
#include "session/CSocketTovi.h"

#include <QDir>

CBackupJob::CBackupJob(QString folder, Clock clock) : folder(std::move(folder)), clock(std::move(clock)) {}

QString CBackupJob::FileName(const CMachine& machine, const QDateTime& when)
{
    const QString stamp = when.toString(QStringLiteral("yyyyMMddHHmmss"));
    return CSafeFileName::Limit(CSafeFileName::Clean(machine.systemId) + u'_' + stamp + u'_' +
                                CSafeFileName::Clean(machine.config));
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
        session.BeginDownload(SessionProtocol::GetFile, QByteArray("target/zlrt.zlk", 16),
                              FilePath(folder, *machine, now));
        return Wait;
    }
    case SessionStep::FileReply:
        session.SetStatus(QStringLiteral("Backup Complete."));
        return Done;
    default:
        return Abandon;
    }
}
