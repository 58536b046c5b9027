/*
 * Carries Install Application from a chosen app file to the session launcher. InstallFromFile
 * opens the container and reads its id, setup, app and info sections, drops machines with old
 * firmware, fills the dialog input and asks the prompt. It may then confirm losses, prefetching
 * the running applications first, and finally fills the job settings and starts a session per
 * machine, each with its own CInstallJob. Each early return gives NothingToDo or Cancelled, and
 * appPath is updated before any check.
 */
#include "apps/CInstallCommand.h"

#include "apps/CGAppContainer.h"
#include "apps/CGAppFile.h"
#include "apps/CGSetupList.h"
#include "apps/CInstallFileBuilder.h"
#include "apps/CInstallLosses.h"
#include "apps/CInstallOptions.h"
#include "apps/CInstallPrefetch.h"
#include "apps/CInstallPrompt.h"
#include "apps/CInstallType.h"
#include "apps/CInstallTypeMemory.h"
#include "base/CGXml.h"
#include "base/CGXmlNode.h"
#include "machines/CMachine.h"
#include "machines/CMachineMap.h"
#include "platform/COperatorPrompt.h"
#include "session/CSessionLauncher.h"
#include "session/CSocketTovi.h"

#include <QFileInfo>

namespace {

// The size limit handed to every ParseText call along with its error text.
constexpr int kErrorSize = 1024;

} // namespace

CInstallCommand::Targets CInstallCommand::ReadTargets(const CMachineList& machines,
                                                      const QString& appIdentifier)
{
    // Both flags start true, so an empty list leaves them true and defaultDataset empty.
    Targets targets;
    for (const CMachine* machine : machines) {
        // Each flag stays true only while every machine passes, so one machine with another
        // appGuid rules out upgrade.
        targets.upgradePossible = targets.upgradePossible && machine->appGuid == appIdentifier;
        targets.allFirmware5 = targets.allFirmware5 && machine->fwMajor >= 5;
    }
    if (!machines.isEmpty()) {
        const CMachine* first = machines.first();
        // The default dataset comes from the first machine alone, and only when its port is
        // positive; a trailing '*' is stripped, so "Main*" gives "Main".
        targets.defaultDataset = first->port > 0 ? first->setup : QString();
        if (targets.defaultDataset.endsWith(u'*'))
            targets.defaultDataset.chop(1);
    }
    return targets;
}

QStringList CInstallCommand::DatasetsLost(const QString& runningApp, const QString& sent,
                                          const CAppKeys& keys)
{
    CGAppFile file(runningApp, keys);
    // A file that does not open yields no lost datasets rather than an error.
    if (!file.OpenApp())
        return {};
    QStringList lost = file.SetupNames();
    // removeAll drops every name equal to sent; setups A, B, C with sent B leave A, C.
    lost.removeAll(sent);
    return lost;
}

QString CInstallCommand::MachineName(const CMachine& machine)
{
    return machine.hostName.isEmpty() ? machine.address.ToText() : machine.hostName;
}

CommandOutcome CInstallCommand::InstallApplication(const CMachineList& selection, CLogSink* logWindow,
                                                   uint64_t& customOptions, const QString& folderName)
{
    QString path;
    // Cancelling the browser returns before appPath is touched.
    if (!prompt.ChooseApplication(appPath, folderName, path))
        return CommandOutcome::Cancelled;
    return InstallFromFile(path, selection, logWindow, customOptions);
}

CommandOutcome CInstallCommand::InstallFromFile(const QString& path, const CMachineList& selection,
                                                CLogSink* logWindow, uint64_t& customOptions)
{
    // The folder is remembered whatever follows.
    appPath = QFileInfo(path).path();

    CGAppContainer app(keys);
    if (!app.Open(path)) {
        messages.ShowMessage(QStringLiteral("Can't open that App file: %1.").arg(app.OpenError()));
        return CommandOutcome::NothingToDo;
    }
    QString identifier;
    // The id section, cut to kMaxPassPhrase characters, is both the app's identifier for upgrade
    // checks and type memory and the container's pass phrase for the sections read after it.
    if (const std::optional<QString> id = app.GetSectionText(u"id")) {
        identifier = id->left(CGAppContainer::kMaxPassPhrase);
        app.SetPassPhrase(identifier);
    }
    const std::optional<QString> setupText = app.GetSectionText(u"setup");
    CGXml setups;
    QString error;
    // A missing or unparsable setup section is taken to mean an app older than version 4.
    if (!setupText || setups.ParseText(u"SETUPS", *setupText, error, kErrorSize, u"SETUPS") != XmlOk) {
        messages.ShowMessage(QStringLiteral("The selected app is not version 4. Update it or "
                                            "install with an earlier version."));
        return CommandOutcome::NothingToDo;
    }
    CInstallDialogInput input;
    CGSetupList setupList;
    // Load keeps at most 16 unique names, so the dialog offers only those.
    setupList.Load(setups.GetRoot());
    for (int i = 0; i < setupList.Count(); ++i)
        input.datasetNames << setupList.At(i)->Name();
    input.appSettingsFlags = CInstallOptions::AppSettingsFlags(setups.GetRoot());

    CMachineList machines;
    for (CMachine* machine : selection) {
        // fwMajor -1 is let through; only a known firmware below 4 is skipped, with a message.
        if (machine->fwMajor != -1 && machine->fwMajor < 4)
            messages.ShowMessage(QStringLiteral("%1 is not running a v4 firmware and will be skipped.")
                                     .arg(machine->hostName));
        else
            machines.append(machine);
    }
    if (machines.isEmpty())
        return CommandOutcome::NothingToDo;
    const Targets targets = ReadTargets(machines, identifier);

    const std::optional<QString> appText = app.GetSectionText(u"app");
    if (!appText) {
        messages.ShowMessage(QStringLiteral("Can't find APP part in zlk file"));
        return CommandOutcome::NothingToDo;
    }
    CGXml appDocument;
    error.clear();
    if (appDocument.ParseText(path, *appText, error, kErrorSize, u"KVBv1") != XmlOk) {
        messages.ShowMessage(QStringLiteral("Invalid app in file"));
        return CommandOutcome::NothingToDo;
    }
    if (const CGXmlNode* version = CInstallFileBuilder::FirstElement(appDocument.GetRoot(), u"VERSION"))
        input.appVersion = version->GetText().toString();
    // What a machine reports once it runs this application: INFO's name and version, else the app's own.
    QString appName;
    QString appVersion = input.appVersion;
    CGXml info;
    if (const std::optional<QString> infoText = app.GetSectionText(u"info");
        infoText && info.ParseText(u"INFO", *infoText, error, kErrorSize, u"INFO") == XmlOk) {
        if (const CGXmlNode* node = info.Find(u"NAME"))
            appName = node->GetText().toString();
        if (const CGXmlNode* node = info.Find(u"APPVERSION"); node && !node->GetText().isEmpty())
            appVersion = node->GetText().toString();
    }
    // Without a name from INFO, the app document's root NAME child is used.
    if (appName.isEmpty()) {
        if (const CGXmlNode* node = appDocument.GetRoot()->FindChild(u"NAME"))
            appName = node->GetText().toString();
    }
    // The container is closed once all its sections have been read; later steps use only path, the
    // parsed documents and setupList.
    app.Close();

    input.multipleTargets = machines.size() > 1;
    input.targetText =
        input.multipleTargets ? QStringLiteral("<multiple>") : machines.first()->address.ToText();
    input.upgradePossible = targets.upgradePossible;
    input.allFirmware5 = targets.allFirmware5;
    input.defaultDataset = targets.defaultDataset;
    input.customOptions = customOptions;
    if (typeMemory)
        input.lastType = typeMemory->Last(identifier);
    CInstallDialogResult result;
    if (!prompt.AskInstall(input, result))
        return CommandOutcome::Cancelled;
    customOptions = result.customOptions;
    const QString typeText = CInstallType::TextOf(result.installTypeCode);
    if (typeMemory)
        typeMemory->Remember(identifier, typeText);
    CIpAddress typed;
    // A typed address replaces the record's address only for a single target, and only when it
    // parses and differs; the map then reindexes the record.
    if (machines.size() == 1 && typed.FromText(result.targetText) && typed != machines.first()->address) {
        machines.first()->address = typed;
        if (machineMap)
            machineMap->Reindex(*machines.first());
    }

    // Asked once more, before anything is sent, when machines lose values or datasets.
    CInstallPrefetch prefetch;
    // A local copy, so the dialog's results and a prefetch leave the stored jobSettings unchanged.
    CInstallJob::Settings settings = jobSettings;
    if (prompt.ConfirmsLosses()) {
        CInstallLosses losses;
        losses.application = (appName + u' ' + appVersion).trimmed();
        losses.installType = typeText;
        losses.machines = int(machines.size());
        // The dataset the sent app carries: the chosen one where the app has it, else its first.
        losses.dataset = setupList.Find(result.dataset) || setupList.Count() == 0 ? result.dataset
                                                                                  : setupList.At(0)->Name();
        if (result.installTypeCode == CInstallType::kNewInstallCode5 ||
            result.installTypeCode == CInstallType::kNewInstallCode) {
            // For a new install, each machine already running this identifier counts as one whose
            // values are replaced; an empty identifier counts none.
            for (const CMachine* machine : machines)
                losses.valuesReplaced += !identifier.isEmpty() && machine->appGuid == identifier;
        }
        // Where the install fetches the running applications anyway, they are fetched first and named.
        if (CInstallOptions::Choice(result.options, CInstallJob::kKeypadConstants) ==
                CInstallOptions::UseTarget &&
            prefetch.Run(launcher, machines, result.adminPassword)) {
            // The same fetched results are looked up per machine here and then handed to the job
            // through settings.prefetched.
            const auto fetched = prefetch.Fetched();
            for (const CMachine* machine : machines) {
                const QStringList lost = DatasetsLost(fetched->value(machine), losses.dataset, keys);
                if (!lost.isEmpty())
                    losses.removed.append({MachineName(*machine), lost});
            }
            settings.prefetched = fetched;
        }
        // ConfirmLosses is asked only when losses.Any() is true; declining cancels before any
        // session starts.
        if (losses.Any() && !prompt.ConfirmLosses(losses))
            return CommandOutcome::Cancelled;
    }

    settings.datasetName = result.dataset;
    settings.installOptions = result.options;
    settings.installType = result.installTypeCode;
    settings.report = CInstallReport(logWindow);
    settings.keys = keys;
    settings.appName = appName;
    settings.appVersion = appVersion;
    // Each session the launcher opens is given the install operation, the file path and a new
    // CInstallJob made from settings.
    const bool ok = launcher.Run(machines, result.adminPassword, [&](CSocketTovi& session) {
        session.SetOperation(SessionOperation::InstallApp);
        session.SetSourcePath(path);
        session.SetJob(std::make_unique<CInstallJob>(settings));
    });
    return ok ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}
