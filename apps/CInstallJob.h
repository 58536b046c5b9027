#pragma once

#include "apps/CAppKeys.h"
#include "apps/CInstallFileBuilder.h"
#include "apps/CInstallReport.h"
#include "platform/CTextLogSink.h"
#include "session/CSessionJob.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class CMachine;
class QTemporaryFile;

// The install operation's steps on one machine: with Keypad Constants "Use target values" fetch the
// machine's current application first and write the report header; build the file to send (the
// machine's values carried into the chosen dataset, the pins report), upload it, install it, stop
// the runtime and send the last runtime control, which restarts the machine with the install type
// and options.
//
// The file sent is a temporary file made for each machine with the packing its firmware takes; it
// is removed when the machine's job ends, however it ends. The machine's fetched application stays
// only when the install went through: a job that fails, or is dropped, after fetching it removes it.
class CInstallJob : public CSessionJob
{
public:
    using Clock = std::function<QDateTime()>;

    struct Settings
    {
        QString datasetName;
        uint64_t installOptions = 0;
        int32_t installType = 4;
        CInstallReport report;
        CAppKeys keys = CAppKeys::Defaults();
        // Where the machine's current application is fetched to; empty: "temp.zlk" in the
        // documents folder's "Visual Zelkor" folder.
        QString fetchPath;
        // Fetch each machine's application into a temporary file of its own instead, removed when the
        // machine's job ends (for sessions that run side by side).
        bool fetchToTemporary = false;
        // When set, each fetched application is also kept there under a backup name before the new
        // one is sent; a copy that cannot be kept ends the machine's job.
        QString backupFolder;
        Clock clock; // the local time of the report and the backup names; none: the workstation's
        // The machines' running applications fetched before the run (the confirmation named their datasets):
        // a machine found here starts from its file instead of fetching it again.
        std::shared_ptr<const QHash<const CMachine*, QString>> prefetched;
        // The application the file holds, which a machine is to run once it is back (empty: not known).
        QString appName;
        QString appVersion;
    };

    // The last runtime control of a machine and the status it ends with.
    struct FinalRequest
    {
        quint16 parameter = 0;
        QByteArray payload;
        QString status;
    };

    static constexpr int kKeypadConstants = 0; // option 0
    static constexpr int kTotals = 11;         // option 11

    explicit CInstallJob(Settings settings);
    ~CInstallJob() override;

    Answer OnStep(CSocketTovi& session, SessionStep step) override { return InstallStep(session, step); }
    Answer InstallStep(CSocketTovi& session, SessionStep step);
    void OnEnd(CSocketTovi& session) override;
    CRestartExpectation AfterRestart(const CMachine& machine) const override;
    // The machine's report, ended with its outcome once that is known.
    std::unique_ptr<CJobEpilogue> Epilogue(const CMachine& machine) override;
    // The install type and dataset chosen.
    JournalNames Journal() const override;

    const Settings& GetSettings() const { return settings; }
    // The builder of the machine served last (its setups, for tests).
    const CInstallFileBuilder& Builder() const { return builder; }

    // Whether the machine takes the "app" section packed: every firmware but 4.0.
    static bool PacksApp(const CMachine& machine);
    // The request that ends the install on the machine.
    static FinalRequest LastRequest(const CMachine& machine, int32_t installType, uint64_t options);
    // The 8 bytes of the options word, least significant first.
    static QByteArray OptionBytes(uint64_t options);
    // "temp.zlk" in the "Visual Zelkor" folder of the documents folder (else of the home folder).
    static QString DefaultFetchPath();
    // The backup name of a machine's application: "<system ID>_<yyyyMMddhhmmss>_<application>" in
    // the folder, the device's names made safe for a file name.
    static QString BackupPath(const QString& folder, const CMachine& machine, const QDateTime& when);

private:
    Answer SendApp(CSocketTovi& session, const QString& currentAppPath);
    // The machine's running application is at the session's output path: report, keep, build and send.
    Answer Integrate(CSocketTovi& session);
    // Where the machine's application is fetched to; empty when no file can be made there.
    QString FetchPath();
    bool KeepBackup(CSocketTovi& session);
    void RemoveUploadFile();
    // Removes the upload file, and the fetched application unless the install went through.
    void RemoveMachineFiles();
    QDateTime Now() const;

    Settings settings;
    CInstallFileBuilder builder;
    std::unique_ptr<QTemporaryFile> uploadFile;
    std::unique_ptr<QTemporaryFile> fetchFile;
    QString fetchedPath; // the machine's application written by this job
    // The current machine's report: begun with a header line (time, machine, application) at its login and
    // kept when its job ends, for its epilogue to finish once the outcome is known.
    void BeginReport(const CSocketTovi& session);
    void KeepReport(const CMachine* machine);

    CTextLogSink reportText;
    qsizetype headerLength = 0;
    QHash<const CMachine*, QString> reports; // the machines' reports, until their epilogues take them
    bool installed = false;
    bool restarted = false; // the last machine's install ended with its restart
};
