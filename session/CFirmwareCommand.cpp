/*
 * Runs Update Firmware. The first selected machine's board model picks the open dialog through
 * FileChoice. The chosen file must open for reading and pass NameCheck. For the K101, K202 and
 * K303 boards, its Intel HEX content is read into an image before anything is sent.
 * CRemoteSystemTarget::AskAndRun then serves the selection, and its configure step gives each
 * machine's session the Firmware operation, the file path and a CFirmwareJob holding that image.
 */
#include "session/CFirmwareCommand.h"
#include "platform/CRecentFolder.h"

#include "machines/CMachine.h"
#include "session/CFirmwareJob.h"
#include "session/CIntelHexReader.h"
#include "session/CRemoteSystemTarget.h"
#include "session/CSessionLauncher.h"
#include "session/CSocketTovi.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

const QString kCaption = QStringLiteral("Update Firmware");

} // namespace

std::optional<CFileRequest> CFirmwareCommand::FileChoice(int boardModel, const QString& folder)
{
    CFileRequest request;
    request.caption = QStringLiteral("Update Firmware");
    request.folder = folder;
    request.kind = CRecentFolder::kFirmware;
    // Any model not listed here gives no dialog, and Run then returns NothingToDo without asking
    // anything.
    switch (boardModel) {
    case CMachine::BoardNone:
        request.defaultSuffix = QStringLiteral("zip");
        // The first filter, selected at first, shows every kind the board takes.
        request.filters = {QStringLiteral("Firmware (*.zip *.tar)"),
                           QStringLiteral("Compressed Firmware (*.zip)"),
                           QStringLiteral("Target Firmware (*.tar)")};
        break;
    case CMachine::BoardK101:
    case CMachine::BoardK202:
    case CMachine::BoardK303: {
        // The board name and the suffix both come from the model's number. A model of value n
        // gives the name "Kn", the default suffix "n" and a first filter for "Kn*.hex" or "*.n"
        // files.
        const QString board = QStringLiteral("K%1").arg(boardModel);
        request.defaultSuffix = QString::number(boardModel);
        request.filters = {QStringLiteral("%1 Firmware (%1*.hex *.%2)").arg(board).arg(boardModel),
                           QStringLiteral("%1 Firmware (%1*.hex)").arg(board),
                           QStringLiteral("%1 Firmware (*.%2)").arg(board).arg(boardModel)};
        break;
    }
    case CMachine::BoardRpi:
        request.defaultSuffix = QStringLiteral("zip");
        request.filters = {QStringLiteral("Compressed RPI Firmware (RPI_*.zip)")};
        break;
    default:
        return std::nullopt;
    }
    return request;
}

QString CFirmwareCommand::NameCheck(int boardModel, const QString& fileName)
{
    // A name passes when it has at least 13 characters and starts, in any letter case, with the
    // prefix and then 4v or 5v. "CPU_5v3r1-R.zip" (15 characters) passes; "CPU_3v1r0.zip" and
    // "cpu_4v.zip" (10 characters) do not.
    auto versioned = [&fileName](const QString& prefix) {
        return fileName.size() >= 13 && (fileName.startsWith(prefix + u"4v"_s, Qt::CaseInsensitive) ||
                                         fileName.startsWith(prefix + u"5v"_s, Qt::CaseInsensitive));
    };
    // The refusal says which name the file should have.
    const auto expected = [&fileName](QStringView prefix) {
        return QStringLiteral("\n\nThe file's name must begin %1_4v or %1_5v and name its release, as in "
                              "%1_5v3r1-R.zip; \"%2\" does not.")
            .arg(prefix, fileName);
    };
    // Only full-controller and RPI names are checked; board files and every other model get the
    // empty text, which means no refusal.
    if (boardModel == CMachine::BoardNone && !versioned(QStringLiteral("CPU_")))
        return QStringLiteral("Error. Can only install TÖVI Version 4+ firmware.") + expected(u"CPU");
    if (boardModel == CMachine::BoardRpi && !versioned(QStringLiteral("RPI_")))
        return QStringLiteral("Error. Can only install RPi Version 4+ firmware.") + expected(u"RPI");
    return QString();
}

CommandOutcome CFirmwareCommand::Run(const CMachineList& selection, QString& folder)
{
    // Only the first machine's model is looked at; the whole selection is still handed to
    // AskAndRun with that one file.
    if (selection.isEmpty())
        return CommandOutcome::NothingToDo;
    const int boardModel = selection.first()->boardModel;
    const std::optional<CFileRequest> request = FileChoice(boardModel, folder);
    if (!request)
        return CommandOutcome::NothingToDo;
    QString path;
    if (!prompt.AskOpenFile(*request, path) || path.isEmpty())
        return CommandOutcome::Cancelled;
    // The file is opened only to prove it can be read, then closed again; later steps read it by
    // path.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        prompt.ShowMessage(kCaption, QStringLiteral("Can't get Read Access on that Firmware file"));
        return CommandOutcome::Failed;
    }
    file.close();
    const QFileInfo info(path);
    // The folder changes before the name check, so a refused file still moves the next dialog's
    // start to its folder.
    folder = info.absolutePath();
    const QString refused = NameCheck(boardModel, info.fileName());
    if (!refused.isEmpty()) {
        prompt.ShowMessage(kCaption, refused);
        return CommandOutcome::Failed;
    }
    // A board's image is read before anything is sent: a damaged file reaches no machine.
    std::optional<QByteArray> image;
    if (boardModel == CMachine::BoardK101 || boardModel == CMachine::BoardK202 ||
        boardModel == CMachine::BoardK303) {
        CIntelHexReader reader;
        if (!reader.ReadFile(path)) {
            prompt.ShowMessage(kCaption, reader.Error());
            return CommandOutcome::Failed;
        }
        // Every machine's job is built from this one image, so no job reads the HEX file again.
        image = reader.Image();
    }
    return CRemoteSystemTarget::AskAndRun(
        prompt, launcher, selection, SessionOperation::Firmware,
        [&](CSocketTovi& session) {
            // This step runs for each machine's session and gives each one its own CFirmwareJob.
            session.SetOperation(SessionOperation::Firmware);
            session.SetSourcePath(path);
            session.SetJob(std::make_unique<CFirmwareJob>(path, image));
        },
        path);
}
