#pragma once

#include "session/CSessionJob.h"

#include <QString>
#include <functional>

// The IoFirmware operation's steps: upload the I/O processor's image ("IOFIRMWARE"), then tell the
// machine to start the I/O upgrade without waiting for the reply: "Ok. IO Upgrade Started.". A board
// cannot unpack an archive, so a zipped image is refused for any machine that is not a full controller:
// the message is shown and that machine's job ends (its row says why); the run goes on.
class CIoFirmwareJob : public CSessionJob
{
public:
    using ShowMessage = std::function<void(const QString& text)>;

    static constexpr QStringView kZippedText = u"RBF file is zipped ... please unzip and try again";

    explicit CIoFirmwareJob(QString sourcePath, ShowMessage showMessage = {})
        : sourcePath(std::move(sourcePath)), showMessage(std::move(showMessage))
    {
    }
    Answer OnStep(CSocketTovi& session, SessionStep step) override;
    // A machine that reports its I/O firmware restarts with the upgrade: it is to answer again.
    CRestartExpectation AfterRestart(const CMachine& machine) const override;

    // Whether the file begins with the ZIP local-header signature "PK\3\4".
    static bool IsZipped(const QString& path);

private:
    QString sourcePath;
    ShowMessage showMessage;
    bool started = false; // the upgrade was started
};
