/*
 * Builds the kernel-log file name for each machine and drives the session that downloads the log
 * into it. MachineParts splits the chosen path and joins the cleaned system ID to the stem within
 * the name byte limit. OnStep uses it on login and, in a run of several, claims the final name
 * from the shared CRunFileNames before starting the download.
 */
#include "session/CKernelLogJob.h"

#include "machines/CMachine.h"
#include "session/CRunFileNames.h"
#include "session/CSafeFileName.h"
#include "session/CSocketTovi.h"

#include <QFileInfo>

namespace {

// The longest ending after the last dot still taken for an extension.
constexpr int kMaxExtensionBytes = 32;
// What the chosen stem keeps at least when a long system ID would take the whole name.
constexpr int kMinStemBytes = 32;

} // namespace

CKernelLogJob::CKernelLogJob(QString chosenPath, bool perMachine, std::shared_ptr<CRunFileNames> names)
    : chosenPath(std::move(chosenPath)), perMachine(perMachine), names(std::move(names))
{
}

CKernelLogJob::Parts CKernelLogJob::MachineParts(const QString& chosenPath, const CMachine& machine)
{
    const QString name = QFileInfo(chosenPath).fileName();
    Parts parts;
    // The folder keeps its trailing separator, so folder + stem + extension rebuilds a full path.
    parts.folder = chosenPath.left(chosenPath.size() - name.size());
    const qsizetype dot = name.lastIndexOf(u'.');
    // dot > 0 keeps a leading-dot name such as ".log" whole as the stem, and an ending longer than
    // 32 bytes is treated as part of the stem.
    const bool hasExtension = dot > 0 && CSafeFileName::Utf8Bytes(name.mid(dot)) <= kMaxExtensionBytes;
    const QString stem = hasExtension ? name.left(dot) : name;
    parts.extension = hasExtension ? name.mid(dot) : QString();

    // These are the bytes left for stem and ID after the counter, the extension and the joining
    // underscore.
    const int room = CSafeFileName::kMaxNameBytes - CSafeFileName::kCounterBytes -
                     CSafeFileName::Utf8Bytes(parts.extension) - 1;
    // The ID may use all the room except what the stem reserves. A 10-byte stem reserves 10 bytes,
    // while a 50-byte stem reserves only 32, and the stem then takes whatever the ID left.
    const int stemShare = qMin(CSafeFileName::Utf8Bytes(stem), kMinStemBytes);
    const QString id = CSafeFileName::Limit(CSafeFileName::Clean(machine.systemId), room - stemShare);
    parts.stem = CSafeFileName::Limit(stem, room - CSafeFileName::Utf8Bytes(id)) + u'_' + id;
    return parts;
}

QString CKernelLogJob::LogPath(const QString& chosenPath, const CMachine& machine, bool perMachine)
{
    if (!perMachine)
        return chosenPath;
    const Parts parts = MachineParts(chosenPath, machine);
    return parts.folder + parts.stem + parts.extension;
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
        // The log name travels as a fixed 16-byte field padded with zero bytes.
        name.append(QByteArray(16 - name.size(), '\0'));
        QString path = chosenPath;
        if (perMachine) {
            const Parts parts = MachineParts(chosenPath, *machine);
            path = names ? names->Claim(parts.folder, parts.stem, parts.extension)
                         : parts.folder + parts.stem + parts.extension;
        }
        session.BeginDownload(SessionProtocol::GetLog, name, path);
        return Wait;
    }
    case SessionStep::FileReply:
        session.SetStatus(QStringLiteral("Event Log Retrieved."));
        return Done;
    default:
        return Abandon;
    }
}
