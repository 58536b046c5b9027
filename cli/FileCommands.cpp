/*
 * Runs backup, kernel-log, firmware and io-firmware across many machines. It parses the options
 * and checks how they combine, gathers the machines, and for the two firmware commands polls the
 * address-only ones and requires one board kind. With --skip-current it sets aside the machines
 * already on the file's version or the baseline's rule. It then runs the session command through
 * CParallelRunner with rollout and restart proof. Finally every machine gets a line or JSON
 * object, with ok decided by the same verdict the runner is given.
 */
#include "cli/FileCommands.h"

#include "cli/CCommandResult.h"
#include "cli/CFileCommandPrompt.h"
#include "cli/CParallelRunner.h"
#include "cli/CPasswordSource.h"
#include "cli/CStatusLines.h"
#include "cli/SessionCommandLine.h"
#include "cli/SessionTargets.h"
#include "discovery/CDiscoveryMapList.h"
#include "machines/CBaseline.h"
#include "machines/CMachine.h"
#include "session/CBackupCommand.h"
#include "session/CFirmwareCommand.h"
#include "session/CFirmwareRelease.h"
#include "session/CIoFirmwareCommand.h"
#include "session/CKernelLogCommand.h"
#include "session/CPollCommand.h"
#include "session/CRestartProof.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The first-argument words that Handles accepts for this command group.
const QStringList kCommands = {QStringLiteral("backup"), QStringLiteral("kernel-log"),
                               QStringLiteral("firmware"), QStringLiteral("io-firmware")};

// Format, jobs, rollout and verify options come from SessionCommandLine.
constexpr SessionCommandLine::Features kFeatures{
    .format = true, .jobs = true, .rollout = true, .verify = true};

void AddOptions(QCommandLineParser& parser)
{
    SessionCommandLine::AddOptions(parser, kFeatures,
                                   QStringLiteral("Work on the machines a discovery finds."));
    parser.addOptions({
        {QStringLiteral("dir"), QStringLiteral("backup: the folder the backups go to."),
         QStringLiteral("DIR")},
        {QStringLiteral("store-only"),
         QStringLiteral(
             "backup: keep the backups in the backup history alone, writing no file; each machine's "
             "line says whether its application changed since its last stored backup.")},
        {QStringLiteral("out"),
         QStringLiteral("kernel-log: the file to save to; with several machines each log goes to this name "
                        "with _ and the machine's system ID before the extension."),
         QStringLiteral("FILE")},
        {QStringLiteral("skip-current"),
         QStringLiteral("firmware: send nothing to the machines that already run the version the file's name "
                        "gives (a name without a whole version is refused); they count as succeeded.")},
        {QStringLiteral("baseline"),
         QStringLiteral(
             "firmware, io-firmware, with --skip-current: skip instead the machines whose firmware "
             "(I/O firmware) is what the baseline's rule for them wants."),
         QStringLiteral("FILE")},
    });
}

// Whether the machines may take the command together: Update Firmware needs one kind of machine (all
// full controllers, or all K101, all K202, all K303 or all RPI); Update I/O Firmware all full
// controllers, all K202 or all K303.
bool SameKind(const QString& command, const CMachineList& machines, QString& error)
{
    // The first machine's board model is the reference; the caller passes only a non-empty list.
    const int model = machines.first()->boardModel;
    const bool oneKind = std::all_of(machines.begin(), machines.end(),
                                     [model](const CMachine* m) { return m->boardModel == model; });
    // firmware accepts any single model.
    if (command == u"firmware") {
        if (!oneKind)
            error = QStringLiteral("firmware: the machines must all be of one kind (controllers, K101, K202, "
                                   "K303 or RPI)");
        return oneKind;
    }
    // io-firmware also needs the model to be none, K202 or K303, so an all-K101 list is refused
    // even though it is one kind.
    const bool ioModel =
        model == CMachine::BoardNone || model == CMachine::BoardK202 || model == CMachine::BoardK303;
    if (!oneKind || !ioModel)
        error = QStringLiteral("io-firmware: the machines must be all controllers, all K202 or all K303");
    return oneKind && ioModel;
}

// The status of a machine that --skip-current --baseline skips: it runs the firmware (I/O firmware) its
// rule wants. Empty when the machine is to be sent the file.
QString BaselineMet(const QString& command, const CBaseline& baseline, const CMachine& machine)
{
    const bool firmware = command == u"firmware";
    // AlreadyMeets decides; the empty return tells the caller to send the file.
    if (!baseline.AlreadyMeets(machine, firmware ? CCompliance::Firmware : CCompliance::IoFirmware))
        return QString();
    return firmware
               ? QStringLiteral("Runs %1 as the baseline wants: skipped")
                     .arg(CFirmwareRelease::RunningText(machine))
               : QStringLiteral("I/O firmware %1 as the baseline wants: skipped").arg(machine.ioFirmware);
}

// These texts are compared exactly with a row's status to judge success; any command other than
// the first three gets the I/O firmware text.
QString SuccessText(const QString& command)
{
    if (command == u"backup")
        return QStringLiteral("Backup Complete.");
    if (command == u"kernel-log")
        return QStringLiteral("Event Log Retrieved.");
    if (command == u"firmware")
        return QStringLiteral("Ok. Restarted.");
    return QStringLiteral("Ok. IO Upgrade Started.");
}

// What the backup history made of a machine's backup, for its line and its JSON object.
QString HistoryText(const CJournalRecorder::BackupOutcome& outcome)
{
    // A backup the history refused shows only the reason.
    if (!outcome.stored)
        return QStringLiteral("not stored in the history: %1").arg(outcome.error);
    const CBackupRecord& record = outcome.record;
    QStringList application;
    // Empty parts are left out, so application "Pump", no version and dataset "A" give " (Pump
    // A)".
    for (const QString& part : {record.application, record.version, record.dataset}) {
        if (!part.isEmpty())
            application << part;
    }
    const QString change = record.change == CBackupRecord::Change::First     ? QStringLiteral("first backup")
                           : record.change == CBackupRecord::Change::Changed ? QStringLiteral("changed")
                                                                             : QStringLiteral("unchanged");
    // For example "stored #12, changed (Pump 2 A)".
    QString text = QStringLiteral("stored #%1, %2").arg(record.id).arg(change);
    if (!application.isEmpty())
        text += QStringLiteral(" (%1)").arg(application.join(u' '));
    if (record.replacedDamaged)
        text += QStringLiteral("; the stored copy of these bytes was damaged and is replaced, every backup "
                               "holding them is whole again");
    if (record.identityChanged)
        text += QStringLiteral(", ") + record.IdentityChangeText();
    return text;
}

QJsonValue HistoryJson(const CJournalRecorder::BackupOutcome* outcome)
{
    // A null outcome becomes JSON null, as for a backup that ran no row.
    if (!outcome)
        return QJsonValue();
    if (!outcome->stored)
        return QJsonObject{{QStringLiteral("stored"), false}, {QStringLiteral("error"), outcome->error}};
    QJsonObject object = outcome->record.ToJson();
    object.insert(QStringLiteral("stored"), true);
    return object;
}

} // namespace

namespace FileCommands {

bool Handles(QStringView command)
{
    // The match is exact, so "Backup" is not handled here.
    return kCommands.contains(command);
}

int Run(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("File commands:\n"
                       "  backup --dir DIR       fetch each machine's running application into DIR\n"
                       "  backup --store-only    ... into the backup history alone (tovictl history)\n"
                       "  kernel-log --out FILE  fetch each machine's kernel log\n"
                       "  firmware FILE          update each machine's firmware and restart it\n"
                       "  io-firmware FILE       update each machine's I/O firmware"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("backup, kernel-log, firmware or io-firmware"));
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("firmware, io-firmware: the file to send"),
                                 QStringLiteral("[FILE]"));
    AddOptions(parser);
    // main() hands over only when the first argument is one of the commands.
    const QString command = app.arguments().value(1);
    CCommandResult result(command, CCommandResult::WantsJson(app.arguments()));
    QString error;
    if (!SessionCommandLine::Parse(parser, app.arguments(), error))
        return result.Refuse(error);

    const QStringList positional = parser.positionalArguments();
    // The first positional must be the command word that was dispatched.
    if (positional.isEmpty() || positional[0] != command)
        return result.Refuse(
            QStringLiteral("give one command: backup, kernel-log, firmware or io-firmware (see --help)"));
    const bool sends = command == u"firmware" || command == u"io-firmware";
    // firmware and io-firmware take exactly one FILE; backup and kernel-log take none.
    if (positional.size() != (sends ? 2 : 1))
        return result.Refuse(sends ? QStringLiteral("%1 needs one FILE").arg(command)
                                   : QStringLiteral("%1 takes no FILE").arg(command));
    SessionCommandLine::Options options;
    if (!SessionCommandLine::Read(parser, kFeatures, options, error))
        return result.Refuse(error);
    // The output becomes JSON only after the options have been read; earlier refusals follow
    // WantsJson.
    result.SetJson(options.format == u"json");
    CFileCommandPrompt::Answers answers;
    answers.folder = parser.value(QStringLiteral("dir"));
    answers.saveFile = parser.value(QStringLiteral("out"));
    answers.openFile = sends ? positional[1] : QString();
    const bool storeOnly = parser.isSet(QStringLiteral("store-only"));
    // --store-only belongs to backup alone and excludes --dir, and backup needs one of the two.
    if (storeOnly && command != u"backup")
        return result.Refuse(QStringLiteral("--store-only belongs to backup"));
    if (storeOnly && !answers.folder.isEmpty())
        return result.Refuse(QStringLiteral("backup --store-only writes no file: give no --dir"));
    if (command == u"backup" && !storeOnly && answers.folder.isEmpty())
        return result.Refuse(QStringLiteral("backup needs --dir DIR or --store-only"));
    if (command == u"kernel-log" && answers.saveFile.isEmpty())
        return result.Refuse(QStringLiteral("kernel-log needs --out FILE"));
    const bool verify = options.verify;
    // Of the commands here, only firmware and io-firmware accept --verify.
    if (verify && command != u"firmware" && command != u"io-firmware")
        return result.Refuse(
            QStringLiteral("--verify belongs to firmware, io-firmware, install and restart"));
    // The version to verify comes from the file's name: without a whole one there is nothing to compare
    // the machines' firmware with, and a machine still on its old version would pass.
    const CFirmwareRelease expected = CFirmwareRelease::FromFileName(answers.openFile);
    // Only firmware needs a whole version to verify; io-firmware --verify goes on without one.
    if (verify && command == u"firmware" && !expected.known)
        return result.Refuse(
            QStringLiteral("--verify cannot check %1: its name gives no whole version "
                           "(<major>v<minor>r<release>, as in CPU_5v3r1.zip); nothing was sent")
                .arg(QFileInfo(answers.openFile).fileName()));
    // The same holds for --skip-current: without a version every machine would be sent the file anyway.
    const bool skipCurrent = parser.isSet(QStringLiteral("skip-current"));
    // With a baseline, the machines skipped are those whose rule is met in what the command sends.
    CBaseline baseline;
    // --baseline is accepted only for the two firmware commands and only together with
    // --skip-current, and it is loaded before any machine is contacted.
    if (parser.isSet(QStringLiteral("baseline"))) {
        if (command != u"firmware" && command != u"io-firmware")
            return result.Refuse(QStringLiteral("--baseline belongs to firmware and io-firmware"));
        if (!skipCurrent)
            return result.Refuse(QStringLiteral("--baseline goes with --skip-current"));
        if (!baseline.Load(parser.value(QStringLiteral("baseline")), error))
            return result.Refuse(error);
    }
    // Without a baseline, --skip-current works for firmware only; io-firmware needs --baseline.
    if (skipCurrent && command != u"firmware" && baseline.IsEmpty())
        return result.Refuse(
            QStringLiteral("--skip-current belongs to firmware (io-firmware with --baseline)"));
    // Without a baseline, skipping relies on the file name's version, so a name without one is
    // refused before anything is sent.
    if (skipCurrent && baseline.IsEmpty() && !expected.known)
        return result.Refuse(
            QStringLiteral(
                "--skip-current cannot tell which machines run %1: its name gives no whole version "
                "(<major>v<minor>r<release>, as in CPU_5v3r1.zip); nothing was sent")
                .arg(QFileInfo(answers.openFile).fileName()));
    CDiscoveryMapList found;
    std::vector<std::unique_ptr<CMachine>> named;
    const CMachineList machines = SessionCommandLine::Machines(options, found, named, error);
    // An empty machine list is refused with kExitFailed and Machines' reason.
    if (machines.isEmpty())
        return result.Refuse(error, CCommandResult::kExitFailed);

    CPasswordSource passwords(options.passwordFile);
    CFileCommandPrompt prompt(passwords, answers);
    CParallelRunner runner;
    CStatusLines progress(stderr, true);
    runner.SetJobs(options.jobs);
    runner.SetPort(options.sessionPort);
    runner.SetTimeouts(options.timeouts);
    runner.SetStatusObserver([&progress](const CParallelRunner::Row& row) { progress.Show(row); });

    // Machines known by their address alone are asked for their details first: the firmware file and
    // the kind check go by the board model.
    CMachineList served = machines;
    // Only the commands that send a file poll; backup and kernel-log serve every machine.
    if (sends) {
        CMachineList unknown;
        for (CMachine* machine : machines) {
            if (machine->systemId.isEmpty())
                unknown.append(machine);
        }
        if (!unknown.isEmpty()) {
            CPollCommand(runner).Run(unknown);
            served.clear();
            for (CMachine* machine : machines) {
                const CParallelRunner::Row* row = runner.LastRow(machine);
                // Known machines stay served. A polled one stays only when its last row did not
                // fail and says "Up". Dropped machines still get a line at the end, with the
                // poll's status.
                if (!unknown.contains(machine) || (row && !row->failed && row->status == u"Up"))
                    served.append(machine);
            }
        }
        // The kind check sees only served machines, so a machine that did not answer cannot block
        // the others.
        if (!served.isEmpty() && !SameKind(command, served, error))
            return result.Refuse(error);
    }
    // Machines that already run the file's version are not sent it: they succeed as they are.
    QHash<const CMachine*, QString> current;
    if (skipCurrent) {
        CMachineList sent;
        for (CMachine* machine : served) {
            // With a baseline its rule decides; otherwise the file's version is compared with the
            // machine's through RunsOn. Skipped machines keep their status text in current.
            if (!baseline.IsEmpty()) {
                const QString met = BaselineMet(command, baseline, *machine);
                if (met.isEmpty())
                    sent.append(machine);
                else
                    current.insert(machine, met);
            } else if (expected.RunsOn(*machine)) {
                current.insert(
                    machine,
                    QStringLiteral("Already runs %1: skipped").arg(CFirmwareRelease::RunningText(*machine)));
            } else {
                sent.append(machine);
            }
        }
        // From here on served holds only the machines that are sent the file.
        served = sent;
    }

    // firmware --verify: each restarted machine keeps its place until it is back or the wait is over; a
    // machine that is not back, or runs another release, ends with a failure.
    const auto succeeded = [&](const CMachine& machine) {
        // No row or a failed row is never a success.
        const CParallelRunner::Row* row = runner.LastRow(&machine);
        if (!row || row->failed)
            return false;
        // Success is the command's exact final text or, with --verify, a restart-proof pass text.
        return row->status == SuccessText(command) || (verify && CRestartProof::IsPassText(row->status));
    };
    runner.SetRollout(options.rollout);
    // The runner gets the same verdict the report below uses.
    runner.SetVerdict(succeeded);
    // With rollout, AskNextBatch decides whether the next batch starts.
    runner.SetBatchGate(SessionCommandLine::AskNextBatch);
    CRestartProof::Timing timing;
    timing.waitMs = options.verifyWaitMs;
    runner.Fleet().SetRestartProof(verify, timing);

    // A command that refused its file (or got no password) runs no session: it could not start.
    const qsizetype rowsBefore = runner.Rows().size();
    if (!served.isEmpty()) {
        // Given to the firmware commands and not read afterwards.
        QString folder;
        if (command == u"backup")
            CBackupCommand(prompt, runner).Run(served, storeOnly);
        else if (command == u"kernel-log")
            CKernelLogCommand(prompt, runner).Run(served);
        else if (command == u"firmware")
            CFirmwareCommand(prompt, runner).Run(served, folder);
        else
            CIoFirmwareCommand(prompt, runner).Run(served, folder);
        if (runner.Rows().size() == rowsBefore) {
            // The prompt's messages were already printed, so Refuse is told not to print them
            // again, and the exit status is kExitUsage.
            if (!prompt.Messages().isEmpty()) // already on standard error
                return result.Refuse(prompt.Messages().join(QStringLiteral("; ")), CCommandResult::kExitUsage,
                                     false);
            // Otherwise the refusal says "not run", with the prompt's error when there is one.
            return result.Refuse(prompt.Error().isEmpty()
                                     ? QStringLiteral("not run")
                                     : QStringLiteral("not run: %1").arg(prompt.Error()));
        }
    }

    // Every machine gathered is reported, including those dropped after the poll and those skipped
    // as current.
    for (const CMachine* machine : machines) {
        const CParallelRunner::Row* row = runner.LastRow(machine);
        const bool skipped = current.contains(machine);
        // A skipped machine shows its skip text, a machine without a row "Not run", and an empty
        // status "No status".
        const QString status = skipped                 ? current.value(machine)
                               : !row                  ? QStringLiteral("Not run")
                               : row->status.isEmpty() ? QStringLiteral("No status")
                                                       : row->status;
        // A backup stored only is lost when the history could not take it.
        const CJournalRecorder::BackupOutcome* backup =
            command == u"backup" && row ? runner.Records().Backup(machine) : nullptr;
        // A skipped machine is fine. Otherwise it needs a success, and with --store-only its
        // backup must also have been stored in the history.
        const bool fine = skipped || (succeeded(*machine) && (!storeOnly || (backup && backup->stored)));
        // The written file is reported only for a fine backup or kernel-log that wrote one.
        const QString file = fine && row && !storeOnly && (command == u"backup" || command == u"kernel-log")
                                 ? row->outputPath
                                 : QString();
        QJsonObject object{{QStringLiteral("address"), machine->address.ToText()},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("ok"), fine}};
        if (!file.isEmpty())
            object.insert(QStringLiteral("file"), file);
        if (command == u"backup")
            object.insert(QStringLiteral("history"), HistoryJson(backup));
        if (command == u"firmware") {
            object.insert(QStringLiteral("firmware"), machine->FirmwareText());
            // The version read from the file name is reported whether or not --verify or
            // --skip-current used it.
            object.insert(QStringLiteral("expected"), expected.Text());
        }
        QString line = machine->address.ToText() + QStringLiteral("  ") + status;
        if (!file.isEmpty())
            line += QStringLiteral("  ") + file;
        if (backup)
            line += QStringLiteral("  ") + HistoryText(*backup);
        result.Add(object, line, fine);
    }
    // Finish prints what was added and returns the exit status from the ok flags.
    return result.Finish();
}

} // namespace FileCommands
