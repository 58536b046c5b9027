#include "apps/CInstallCommand.h"

#include "apps/CGAppContainer.h"
#include "apps/CGSetupList.h"
#include "apps/CInstallFileBuilder.h"
#include "apps/CInstallOptions.h"
#include "apps/CInstallPrompt.h"
#include "base/CGXml.h"
#include "base/CGXmlNode.h"
#include "machines/CMachine.h"
#include "machines/CMachineMap.h"
#include "platform/COperatorPrompt.h"
#include "session/CSessionLauncher.h"
#include "session/CSocketTovi.h"

#include <QFileInfo>

namespace {

constexpr int kErrorSize = 1024;

} // namespace

CInstallCommand::Targets CInstallCommand::ReadTargets(const CMachineList& machines,
                                                      const QString& appIdentifier)
{
    Targets targets;
    for (const CMachine* machine : machines) {
        targets.upgradePossible = targets.upgradePossible && machine->appGuid == appIdentifier;
        targets.allFirmware5 = targets.allFirmware5 && machine->fwMajor >= 5;
    }
    if (!machines.isEmpty()) {
        const CMachine* first = machines.first();
        targets.defaultDataset = first->port > 0 ? first->setup : QString();
        if (targets.defaultDataset.endsWith(u'*'))
            targets.defaultDataset.chop(1);
    }
    return targets;
}

CommandOutcome CInstallCommand::InstallApplication(const CMachineList& selection, CLogSink* logWindow,
                                                   uint64_t& customOptions, const QString& folderName)
{
    QString path;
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
    if (const std::optional<QString> id = app.GetSectionText(u"id")) {
        identifier = id->left(CGAppContainer::kMaxPassPhrase);
        app.SetPassPhrase(identifier);
    }
    const std::optional<QString> setupText = app.GetSectionText(u"setup");
    CGXml setups;
    QString error;
    if (!setupText || setups.ParseText(u"SETUPS", *setupText, error, kErrorSize, u"SETUPS") != XmlOk) {
        messages.ShowMessage(QStringLiteral("The selected app is not version 4. Update it or "
                                            "install with an earlier version."));
        return CommandOutcome::NothingToDo;
    }
    CInstallDialogInput input;
    CGSetupList setupList;
    setupList.Load(setups.GetRoot());
    for (int i = 0; i < setupList.Count(); ++i)
        input.datasetNames << setupList.At(i)->Name();
    input.appSettingsFlags = CInstallOptions::AppSettingsFlags(setups.GetRoot());

    CMachineList machines;
    for (CMachine* machine : selection) {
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
    if (appName.isEmpty()) {
        if (const CGXmlNode* node = appDocument.GetRoot()->FindChild(u"NAME"))
            appName = node->GetText().toString();
    }
    app.Close();

    input.multipleTargets = machines.size() > 1;
    input.targetText =
        input.multipleTargets ? QStringLiteral("<multiple>") : machines.first()->address.ToText();
    input.upgradePossible = targets.upgradePossible;
    input.allFirmware5 = targets.allFirmware5;
    input.defaultDataset = targets.defaultDataset;
    input.customOptions = customOptions;
    CInstallDialogResult result;
    if (!prompt.AskInstall(input, result))
        return CommandOutcome::Cancelled;
    customOptions = result.customOptions;
    CIpAddress typed;
    if (machines.size() == 1 && typed.FromText(result.targetText) && typed != machines.first()->address) {
        machines.first()->address = typed;
        if (machineMap)
            machineMap->Reindex(*machines.first());
    }

    CInstallJob::Settings settings = jobSettings;
    settings.datasetName = result.dataset;
    settings.installOptions = result.options;
    settings.installType = result.installTypeCode;
    settings.report = CInstallReport(logWindow);
    settings.keys = keys;
    settings.appName = appName;
    settings.appVersion = appVersion;
    const bool ok = launcher.Run(machines, result.adminPassword, [&](CSocketTovi& session) {
        session.SetOperation(SessionOperation::InstallApp);
        session.SetSourcePath(path);
        session.SetJob(std::make_unique<CInstallJob>(settings));
    });
    return ok ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}
