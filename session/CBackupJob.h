#pragma once

#include "session/CSessionJob.h"

#include <QDateTime>
#include <QString>
#include <functional>

class CMachine;

// The Backup operation's steps: fetch the machine's running application ("target/zlrt.zlk") into the
// backup folder, as "<system ID>_<yyyyMMddhhmmss>_<application name>" with the workstation's local time
// when the request is sent. The device's names are cleaned before they become part of the name.
class CBackupJob : public CSessionJob
{
public:
    using Clock = std::function<QDateTime()>;

    // `clock` gives the local time (tests fix it); none: the workstation's clock.
    explicit CBackupJob(QString folder, Clock clock = {});
    Answer OnStep(CSocketTovi& session, SessionStep step) override;

    // "S1_20240305140709_Press1" for system ID S1, application Press1 and 5 March 2024, 14:07:09.
    static QString FileName(const CMachine& machine, const QDateTime& when);
    // The file name joined to the folder.
    static QString FilePath(const QString& folder, const CMachine& machine, const QDateTime& when);

private:
    QString folder;
    Clock clock;
};
