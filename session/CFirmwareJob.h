#pragma once

#include "session/CSessionJob.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The Firmware operation's steps: upload the main firmware ("UPDATE"), then restart the machine after
// the firmware upload without waiting for the reply: "Ok. Restarted.". Full controllers and RPI machines
// get the archive file itself, read chunk by chunk; the boards K101, K202 and K303 get the binary image
// of the Intel HEX file (CIntelHexReader), which is read once and kept for every board of the run.
class CFirmwareJob : public CSessionJob
{
public:
    // `boardImage`: the image already read from the file (the command reads it before anything is sent);
    // none: the job reads it when the first board logs in, and a file the reader refuses ends that
    // machine's job with the reader's message.
    explicit CFirmwareJob(QString sourcePath, std::optional<QByteArray> boardImage = std::nullopt)
        : sourcePath(std::move(sourcePath)), boardImage(std::move(boardImage))
    {
    }
    Answer OnStep(CSocketTovi& session, SessionStep step) override;
    // The release the file's name gives (none for a board's HEX file: not checked).
    CRestartExpectation AfterRestart(const CMachine& machine) const override;

private:
    bool restarted = false; // the restart after the upload was sent
    QString sourcePath;
    std::optional<QByteArray> boardImage;
};
