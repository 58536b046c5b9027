#pragma once

#include "session/CSessionJob.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

class CMachine;
class CRunFileNames;
class QTemporaryDir;

// The Backup operation's steps: fetch the machine's running application ("target/zlrt.zlk") into the
// backup folder, as "<system ID>_<yyyyMMddhhmmss>_<application name>.zlk" with the workstation's local time
// when the request is sent. The device's names are cleaned before they become part of the name, and a
// name the run has already written gets "_2", "_3".
//
// Without a folder the file goes to a temporary folder of its own and is removed when the machine's job
// ends: the backup history (told of every file received) keeps it, and nothing is left on the disk.
class CBackupJob : public CSessionJob
{
public:
    using Clock = std::function<QDateTime()>;

    // `clock` gives the local time (tests fix it); none: the workstation's clock. The jobs of one run
    // share `names`.
    CBackupJob(QString folder, Clock clock, std::shared_ptr<CRunFileNames> names);
    ~CBackupJob() override;
    Answer OnStep(CSocketTovi& session, SessionStep step) override;
    void OnEnd(CSocketTovi& session) override;

    static inline const QString kExtension = QStringLiteral(".zlk");

    // "S1_20240305140709_Press1.zlk" for system ID S1, application Press1 (or Press1.zlk) and 5 March
    // 2024, 14:07:09. The time always stays whole; a long system ID and then the application name are
    // cut so that the name leaves room for the run's counter.
    static QString FileName(const CMachine& machine, const QDateTime& when);
    // The name without its ".zlk", where the run's counter goes.
    static QString Stem(const CMachine& machine, const QDateTime& when);
    // The file name joined to the folder.
    static QString FilePath(const QString& folder, const CMachine& machine, const QDateTime& when);

private:
    QString folder;
    Clock clock;
    std::shared_ptr<CRunFileNames> names;
    std::unique_ptr<QTemporaryDir> temporary; // the machine's file when there is no folder
};
