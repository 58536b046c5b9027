/*
 * Exercises the install command without a network. A scripted install prompt supplies the
 * browser's choice and the dialog's answer and records what it was shown. A recording launcher
 * builds an unconnected session, lets the command configure it, and keeps the machines, password,
 * operation and source path. A scripted message prompt collects every refusal or skip notice. The
 * fixture writes app files into a temporary folder, keeps machine records in a deque so the
 * selection's pointers stay valid as records are added, and runs InstallFromFile with a fresh
 * command each time; ReadTargets and DatasetsLost are also called directly as static helpers.
 */
#include "apps/CInstallCommand.h"

#include "apps/CInstallPrompt.h"
#include "machines/CMachine.h"
#include "machines/CMachineMap.h"
#include "platform/CScriptedPrompt.h"
#include "platform/CTextLogSink.h"
#include "session/CSessionLoopRunner.h"
#include "session/CSocketTovi.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>

#include "InstallAppFixture.h"
#include "TestHelpers.h"
#include "TestPrinters.h"

using namespace InstallAppFixture;

namespace {

// The browser and the install dialog with prepared answers; records what the dialog was given.
class ScriptedInstallPrompt : public CInstallPrompt
{
public:
    // An empty chosen path stands for a cancelled browser, so the call returns false and the
    // command stops before the dialog.
    bool ChooseApplication(const QString& startPath, const QString& folderName, QString& path) override
    {
        browsedFrom = startPath;
        browsedKey = folderName;
        path = chosen;
        return !chosen.isEmpty();
    }
    // The answer is copied out even when accept is false; askedCount shows whether the command
    // reached the dialog at all, and asked holds only the last call's input.
    bool AskInstall(const CInstallDialogInput& input, CInstallDialogResult& result) override
    {
        asked = input;
        ++askedCount;
        result = answer;
        return accept;
    }
    bool ConfirmsLosses() const override { return confirms; }
    // Every question is appended, so a test can check both how many were asked and what losses
    // each named; confirmAnswer false plays the user's no.
    bool ConfirmLosses(const CInstallLosses& losses) override
    {
        confirmed.append(losses);
        return confirmAnswer;
    }

    bool confirms = false;
    bool confirmAnswer = true;
    QList<CInstallLosses> confirmed;
    QString chosen;
    QString browsedFrom;
    QString browsedKey;
    bool accept = true;
    CInstallDialogResult answer;
    CInstallDialogInput asked;
    int askedCount = 0;
};

// A launcher that does not connect: it configures a session and keeps what the command set.
class RecordingLauncher : public CSessionLauncher
{
public:
    // Configure is the command's callback, where it sets operation and source on the session; they
    // are read back afterwards. Each run appends its operation, so a fetch followed by an install
    // shows up as two entries. The session never connects, and the method returns true on every
    // run.
    bool Run(const CMachineList& list, const QString& password, const Configure& configure) override
    {
        machines = list;
        givenPassword = password;
        CSocketTovi session(runner);
        configure(session);
        operation = session.GetOperation();
        operations.append(operation);
        source = session.SourcePath();
        ++runs;
        return true;
    }

    CSessionLoopRunner runner;
    CMachineList machines;
    QString givenPassword;
    SessionOperation operation = SessionOperation::Poll;
    QList<SessionOperation> operations;
    QString source;
    int runs = 0;
};

class CInstallCommandTest : public ::testing::Test
{
protected:
    // The command's Qt types need an application object; one is made once per suite and only when
    // none exists yet.
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance())
            app = new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        // Every test starts with a valid app file in its own temporary folder.
        WriteNewApp(newApp);
        // The answer's custom options differ from the fixture's 7, so a test can tell which value
        // reached the caller.
        prompt.answer.targetText = u"<multiple>"_qs;
        prompt.answer.adminPassword = u"secret"_qs;
        prompt.answer.dataset = u"DataSet1"_qs;
        prompt.answer.options = 0x05995155;
        prompt.answer.installTypeCode = 9;
        prompt.answer.customOptions = 0x123456789ull;
    }

    CMachine& Machine(const char* address, int fwMajor, int fwMinor = 0, const QString& guid = kNewId)
    {
        CIpAddress ip;
        EXPECT_TRUE(ip.FromText(QString::fromLatin1(address)));
        records.emplace_back(ip, true);
        CMachine& machine = records.back();
        machine.fwMajor = fwMajor;
        machine.fwMinor = fwMinor;
        machine.appGuid = guid;
        machine.hostName = QStringLiteral("host-%1").arg(QLatin1String(address));
        selection.append(&machine);
        return machine;
    }

    // A fresh command per call means the remembered folder comes only from this call. AppPath is
    // read before the command goes out of scope, and customOptions is the fixture's member, which
    // the command may overwrite.
    CommandOutcome Install(const QString& path)
    {
        CInstallCommand command(messages, prompt, launcher);
        command.SetMachineMap(map);
        const CommandOutcome outcome = command.InstallFromFile(path, selection, &log, customOptions);
        appPath = command.AppPath();
        return outcome;
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // dir is declared before newApp because members initialise in declaration order and newApp is
    // built from dir.
    QTemporaryDir dir;
    QString newApp = Path("new.zlk");
    std::deque<CMachine> records;
    CMachineList selection;
    CScriptedPrompt messages;
    ScriptedInstallPrompt prompt;
    RecordingLauncher launcher;
    CTextLogSink log;
    uint64_t customOptions = 7;
    // Null means no machine map is handed to the command.
    CMachineMap* map = nullptr;
    QString appPath;

    static inline int argc = 1;
    static inline char name[] = "test_apps";
    // Static so that argc and argv outlive the application object that refers to them.
    static inline char* argv[] = {name, nullptr};
    static inline QCoreApplication* app = nullptr;
};

} // namespace

// The file's refusals, each a message with the text alone and no session.
TEST_F(CInstallCommandTest, RefusesFilesThatCannotBeInstalled)
{
    // One firmware 5 machine, so every refusal below comes from the file and not from the targets.
    Machine("198.18.1.1", 5);
    WriteAll(Path("garbage.zlk"), "not an app");
    WriteApp(Path("v3.zlk"), kNewId, {{u"app"_qs, NewAppDocument()}});
    WriteApp(Path("badsetup.zlk"), kNewId, {{u"setup"_qs, u"<OTHER/>"_qs}, {u"app"_qs, NewAppDocument()}});
    WriteApp(Path("noapp.zlk"), kNewId, {{u"setup"_qs, NewSetups()}});
    WriteApp(Path("badapp.zlk"), kNewId, {{u"setup"_qs, NewSetups()}, {u"app"_qs, u"<OTHER/>"_qs}});
    {
        // The loop runs from 0 to kMaxSections inclusive, writing one section more than the limit.
        CGAppContainer many;
        ASSERT_TRUE(many.Create(Path("many.zlk")));
        for (qsizetype i = 0; i <= CGAppContainer::kMaxSections; ++i)
            ASSERT_TRUE(many.WritePlainSection(u"s", "x"));
        ASSERT_TRUE(many.Close());
    }
    const struct
    {
        const char* file;
        QString message;
    } cases[] = {
        {"missing.zlk", u"Can't open that App file: No such file or directory."_qs},
        {"garbage.zlk", u"Can't open that App file: it is not an application file."_qs},
        {"many.zlk", u"Can't open that App file: it has more than 4096 sections."_qs},
        {"v3.zlk", u"The selected app is not version 4. Update it or install with an earlier version."_qs},
        {"badsetup.zlk",
         u"The selected app is not version 4. Update it or install with an earlier version."_qs},
        {"noapp.zlk", u"Can't find APP part in zlk file"_qs},
        {"badapp.zlk", u"Invalid app in file"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Cleared per case so each case sees only its own message.
        messages.messages.clear();
        EXPECT_EQ(Install(Path(c.file)), CommandOutcome::NothingToDo);
        EXPECT_EQ(messages.messages, QStringList{c.message});
        // Every case, even the missing file, lies in dir, so the remembered folder is dir's path.
        EXPECT_EQ(appPath, dir.path()) << "the folder is remembered whatever follows";
    }
    // No case reached the dialog or the launcher.
    EXPECT_EQ(prompt.askedCount, 0);
    EXPECT_EQ(launcher.runs, 0);
}

// Firmware 3.9 is skipped with a message, unknown firmware stays; the dialog learns the datasets, the
// app's settings, the version and whether Upgrade and the firmware-5 types apply.
TEST_F(CInstallCommandTest, ChecksTheMachinesAndFillsTheDialog)
{
    // Firmware 3.9 is below v4 and is skipped; the second machine's -1/-1 is unknown firmware and
    // stays.
    CMachine& old = Machine("198.18.1.1", 3, 9);
    old.hostName = u"press-old"_qs;
    Machine("198.18.1.2", -1, -1);
    EXPECT_EQ(Install(newApp), CommandOutcome::Succeeded);
    EXPECT_EQ(messages.messages,
              QStringList{u"press-old is not running a v4 firmware and will be skipped."_qs});
    // Only the machine with unknown firmware reaches the launcher.
    EXPECT_EQ(launcher.machines, CMachineList{selection[1]});
    // With one target left, the dialog shows its address rather than the answer's "<multiple>".
    EXPECT_EQ(prompt.asked.targetText, u"198.18.1.2");
    EXPECT_FALSE(prompt.asked.multipleTargets);
    EXPECT_EQ(prompt.asked.datasetNames, (QStringList{u"DataSet1"_qs, u"Second"_qs, u"!Hidden"_qs}));
    EXPECT_EQ(prompt.asked.appVersion, u"2.0");
    EXPECT_EQ(prompt.asked.appSettingsFlags, 0x02u | 0x20u | 0x40u | 0x100u);
    EXPECT_TRUE(prompt.asked.upgradePossible);
    EXPECT_FALSE(prompt.asked.allFirmware5) << "unknown firmware is not 5";
    // The dialog receives the fixture's 7, and on acceptance the answer's value is written back
    // into the caller's variable.
    EXPECT_EQ(prompt.asked.customOptions, 7u);
    EXPECT_EQ(customOptions, 0x123456789ull) << "the dialog's custom options come back to be saved";
    EXPECT_EQ(launcher.operation, SessionOperation::InstallApp);
    EXPECT_EQ(launcher.source, newApp);
    EXPECT_EQ(launcher.givenPassword, u"secret");

    // Every machine skipped: nothing more, no message of its own.
    selection = {&old};
    // The run count of 1 is left over from the first install; this one reaches no launcher, and
    // the skip notice is the only message.
    messages.messages.clear();
    EXPECT_EQ(Install(newApp), CommandOutcome::NothingToDo);
    EXPECT_EQ(messages.messages.size(), 1);
    EXPECT_EQ(launcher.runs, 1);
}

TEST_F(CInstallCommandTest, TargetRules)
{
    struct Case
    {
        const char* what;
        QList<QString> guids; // one machine per entry, all firmware 5 unless "4"
        bool fw4;
        bool upgrade;
        bool all5;
    };
    // upgradePossible needs every machine to run kNewId; a single firmware 4 machine clears
    // allFirmware5.
    const Case cases[] = {
        {"same app everywhere", {kNewId, kNewId}, false, true, true},
        {"another app on one", {kNewId, u"other"_qs}, false, false, true},
        {"a firmware 4 machine", {kNewId, kNewId}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        records.clear();
        selection.clear();
        for (qsizetype i = 0; i < c.guids.size(); ++i)
            Machine(i == 0 ? "198.18.1.1" : "198.18.1.2", c.fw4 && i == 1 ? 4 : 5, 0, c.guids[i]);
        const CInstallCommand::Targets targets = CInstallCommand::ReadTargets(selection, kNewId);
        EXPECT_EQ(targets.upgradePossible, c.upgrade);
        EXPECT_EQ(targets.allFirmware5, c.all5);
    }

    // Identifiers compare case-sensitively.
    records.clear();
    selection.clear();
    Machine("198.18.1.1", 5, 0, u"press-app"_qs);
    EXPECT_FALSE(CInstallCommand::ReadTargets(selection, u"Press-App"_qs).upgradePossible);
    EXPECT_TRUE(CInstallCommand::ReadTargets(selection, u"press-app"_qs).upgradePossible);

    // The default dataset: the first machine's setup without one trailing "*", when it has a port.
    records.clear();
    selection.clear();
    CMachine& first = Machine("198.18.1.1", 5);
    // Only one trailing "*" is dropped: "Second**" gives "Second*". With port 0 there is no
    // default.
    first.setup = u"Second**"_qs;
    first.port = 1;
    EXPECT_EQ(CInstallCommand::ReadTargets(selection, kNewId).defaultDataset, u"Second*");
    first.port = 0;
    EXPECT_EQ(CInstallCommand::ReadTargets(selection, kNewId).defaultDataset, QString());
}

// One target: a typed dotted address moves the record (and its map's index); a host name does not.
// Several targets: "<multiple>", fixed, nothing moves.
TEST_F(CInstallCommandTest, TypedTargetAddress)
{
    // The record belongs to a map, so the test can check that the map still owns it after its
    // address changes.
    CMachineMap owned;
    CMachine* record = &owned.Create(Ip(u"198.18.1.1"), true);
    record->fwMajor = 5;
    selection = {record};
    map = &owned;
    prompt.answer.targetText = u"198.18.1.77"_qs;
    Install(newApp);
    // The dialog showed the old address, and the typed dotted address replaced it in the record
    // and in the launcher's list.
    EXPECT_EQ(prompt.asked.targetText, u"198.18.1.1");
    EXPECT_EQ(record->address, Ip(u"198.18.1.77"));
    EXPECT_TRUE(owned.Owns(*record));
    EXPECT_EQ(launcher.machines.first()->address, Ip(u"198.18.1.77"));

    // A host name is not an address, so the record keeps 198.18.1.77.
    prompt.answer.targetText = u"press-7"_qs;
    Install(newApp);
    EXPECT_EQ(record->address, Ip(u"198.18.1.77"));

    // Two targets and no map: the typed address is ignored and the first record keeps its own.
    map = nullptr;
    selection.clear();
    Machine("198.18.1.2", 5);
    Machine("198.18.1.3", 5);
    prompt.answer.targetText = u"198.18.1.99"_qs;
    Install(newApp);
    EXPECT_EQ(prompt.asked.targetText, u"<multiple>");
    EXPECT_TRUE(prompt.asked.multipleTargets);
    EXPECT_EQ(selection[0]->address, Ip(u"198.18.1.2"));
}

// The browser opens at the remembered folder with the program's folder name; cancelling it, or the
// dialog, runs nothing and keeps the custom options.
TEST_F(CInstallCommandTest, CancelledBrowserOrDialogRunsNothing)
{
    Machine("198.18.1.1", 5);
    // Built directly so that InstallApplication runs, which opens the browser first; chosen is
    // still empty, so it is cancelled there.
    CInstallCommand command(messages, prompt, launcher);
    command.SetAppPath(u"/apps/folder"_qs);
    EXPECT_EQ(command.InstallApplication(selection, &log, customOptions, u"toviconf"_qs),
              CommandOutcome::Cancelled);
    EXPECT_EQ(prompt.browsedFrom, u"/apps/folder");
    EXPECT_EQ(prompt.browsedKey, u"toviconf");

    // The browser now returns a file, but the dialog is declined.
    prompt.chosen = newApp;
    prompt.accept = false;
    EXPECT_EQ(command.InstallApplication(selection, &log, customOptions, u"toviconf"_qs),
              CommandOutcome::Cancelled);
    // The chosen file's folder is remembered even though the dialog was cancelled.
    EXPECT_EQ(command.AppPath(), dir.path());
    // The custom options stay 7 because no dialog result was accepted.
    EXPECT_EQ(customOptions, 7u);
    EXPECT_EQ(launcher.runs, 0);
}

// New Install on machines that already run this application asks once more, naming how many lose their
// values; a no sends nothing. Where the install fetches the running applications anyway (Keypad Constants
// "Use target values"), they are fetched before anything is sent, so that their lost datasets can be named.
TEST_F(CInstallCommandTest, AsksOnceMoreBeforeMachinesLoseValuesOrDatasets)
{
    // Two machines already run kNewId, and their values would be replaced; the third runs kOldId.
    // That gives the counts of 2 and 3.
    Machine("198.18.1.1", 5);
    Machine("198.18.1.2", 5);
    Machine("198.18.1.3", 5, 0, kOldId);
    prompt.confirms = true;
    prompt.confirmAnswer = false;
    EXPECT_EQ(Install(newApp), CommandOutcome::Cancelled);
    ASSERT_EQ(prompt.confirmed.size(), 1);
    EXPECT_EQ(prompt.confirmed[0].valuesReplaced, 2);
    EXPECT_EQ(prompt.confirmed[0].machines, 3);
    EXPECT_TRUE(prompt.confirmed[0].removed.isEmpty()) << "New Install does not fetch";
    EXPECT_TRUE(
        prompt.confirmed[0].Question().startsWith(u"New Install replaces the values of 2 machines"_qs))
        << prompt.confirmed[0].Question().toStdString();
    EXPECT_EQ(launcher.runs, 0);

    // Upgrade: the running applications are fetched first (none arrives here: nothing to name, no question),
    // then installed.
    prompt.confirmed.clear();
    // The launcher reports nothing fetched, so there are no datasets to name and the question is
    // never asked; the two runs still happen in order.
    prompt.answer.options = 0;
    prompt.answer.installTypeCode = 10;
    EXPECT_EQ(Install(newApp), CommandOutcome::Succeeded);
    EXPECT_TRUE(prompt.confirmed.isEmpty());
    EXPECT_EQ(launcher.operations,
              (QList<SessionOperation>{SessionOperation::Backup, SessionOperation::InstallApp}));

    // A prompt that does not ask (tovictl's) fetches nothing first.
    launcher.operations.clear();
    // With confirms false, the Backup run is not made before the install.
    prompt.confirms = false;
    EXPECT_EQ(Install(newApp), CommandOutcome::Succeeded);
    EXPECT_EQ(launcher.operations, QList<SessionOperation>{SessionOperation::InstallApp});
}

// The datasets a machine loses: every dataset of its running application but the one the install sends.
TEST_F(CInstallCommandTest, NamesTheDatasetsTheRunningApplicationLoses)
{
    // The running app has three datasets; the one being sent is excluded and the other two are
    // named, in file order.
    const QString running = Path("running.zlk");
    WriteApp(running, kNewId,
             {{u"setup"_qs, u"<SETUPS>"_qs + InstallAppFixture::Setup(u"DataSet1"_qs, Entry(1, 0, 1)) +
                                InstallAppFixture::Setup(u"Night"_qs, Entry(1, 0, 2)) +
                                InstallAppFixture::Setup(u"Weekend"_qs, Entry(1, 0, 3)) + u"</SETUPS>"_qs},
              {u"app"_qs, OldAppDocument()}});
    const CAppKeys keys = CAppKeys::Defaults();
    EXPECT_EQ(CInstallCommand::DatasetsLost(running, u"DataSet1"_qs, keys),
              (QStringList{u"Night"_qs, u"Weekend"_qs}));
    EXPECT_EQ(CInstallCommand::DatasetsLost(running, u"Night"_qs, keys),
              (QStringList{u"DataSet1"_qs, u"Weekend"_qs}));
    // A file that cannot be read yields no names rather than a failure.
    EXPECT_EQ(CInstallCommand::DatasetsLost(Path("none.zlk"), u"DataSet1"_qs, keys), QStringList());

    // Built by hand to check the wording: one line per machine, with its datasets joined by ", ".
    CInstallLosses losses;
    losses.application = u"Press 2.0"_qs;
    losses.installType = u"Upgrade"_qs;
    losses.dataset = u"DataSet1"_qs;
    losses.machines = 3;
    losses.removed = {{u"press-05"_qs, {u"Night"_qs}}, {u"198.18.1.7"_qs, {u"Night"_qs, u"Weekend"_qs}}};
    EXPECT_EQ(losses.RemovedLines(), (QStringList{u"press-05: Night will be removed"_qs,
                                                  u"198.18.1.7: Night, Weekend will be removed"_qs}));
    EXPECT_TRUE(losses.Question().startsWith(u"Upgrade of Press 2.0 sends one dataset, DataSet1."_qs))
        << losses.Question().toStdString();
}
