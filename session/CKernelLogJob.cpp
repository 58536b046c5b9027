#include "session/CKernelLogJob.h"

#include "machines/CMachine.h"
#include "session/CSafeFileName.h"
#include "session/CSocketTovi.h"

#include <QFileInfo>

QString CKernelLogJob::LogPath(const QString& chosenPath, const CMachine& machine, bool perMachine)
{
    if (!perMachine)
        return chosenPath;
    const QString name = QFileInfo(chosenPath).fileName();
    const QString folder = chosenPath.left(chosenPath.size() - name.size());
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return folder + CSafeFileName::Limit(base + u'_' + CSafeFileName::Clean(machine.systemId) + extension);
}

CSessionJob::Answer CKernelLogJob::OnStep(CSocketTovi& session, SessionStep step)
{
    switch (step) {
    case SessionStep::LoginReply: {
        const CMachine* machine = session.CurrentMachine();
        if (!machine)
            return Abandon;
        session.SetStatus(QStringLiteral("Requesting Event Log."));
        QByteArray name("SYSLOG");
        name.append(QByteArray(16 - name.size(), '\0'));
        session.BeginDownload(SessionProtocol::GetLog, name, LogPath(chosenPath, *machine, perMachine));
        return Wait;
    }
    case SessionStep::FileReply:
        session.SetStatus(QStringLiteral("Event Log Retrieved."));
        return Done;
    default:
        return Abandon;
    }
}
