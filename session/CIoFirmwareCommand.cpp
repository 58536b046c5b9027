/*
 * Runs Update I/O Firmware. The operator picks an .rbf file, the command checks that it can be
 * opened for reading and remembers its folder, then asks for the target and admin password through
 * CRemoteSystemTarget. Each machine's session is then configured with a CIoFirmwareJob for that
 * file.
 */
#include "session/CIoFirmwareCommand.h"
#include "platform/CRecentFolder.h"

#include "machines/CMachine.h"
#include "session/CIoFirmwareJob.h"
#include "session/CRemoteSystemTarget.h"
#include "session/CSessionLauncher.h"
#include "session/CSocketTovi.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kCaption = QStringLiteral("Update I/O Firmware");

} // namespace

CFileRequest CIoFirmwareCommand::FileChoice(const QString& folder)
{
    CFileRequest request;
    request.caption = QStringLiteral("Update I/O Firmware");
    request.folder = folder;
    request.kind = CRecentFolder::kIoFirmware;
    request.defaultSuffix = QStringLiteral("rbf");
    request.filters = {QStringLiteral("Raw Binary Files (*.rbf)")};
    return request;
}

CommandOutcome CIoFirmwareCommand::Run(const CMachineList& selection, QString& folder)
{
    QString path;
    // A dialog that returns true with an empty path also counts as a cancel.
    if (!prompt.AskOpenFile(FileChoice(folder), path) || path.isEmpty())
        return CommandOutcome::Cancelled;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        prompt.ShowMessage(kCaption, QStringLiteral("Can't get Read Access on that IO file"));
        return CommandOutcome::Failed;
    }
    // The file is opened here only to prove read access; the sessions read it later by its path.
    file.close();
    folder = QFileInfo(path).absolutePath();
    // The job's message callback holds this prompt by reference, so the prompt must outlive the
    // jobs.
    CSessionPrompt& shown = prompt;
    return CRemoteSystemTarget::AskAndRun(
        prompt, launcher, selection, SessionOperation::IoFirmware,
        [&](CSocketTovi& session) {
            session.SetOperation(SessionOperation::IoFirmware);
            session.SetSourcePath(path);
            session.SetJob(std::make_unique<CIoFirmwareJob>(
                path, [&shown](const QString& text) { shown.ShowMessage(kCaption, text); }));
        },
        path);
}
