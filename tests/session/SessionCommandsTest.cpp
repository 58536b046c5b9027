// The session commands driven headless: scripted prompt, loop runner, scripted devices on loopback.

#include "SessionFixture.h"
#include "TestPrinters.h"

#include "session/CCommandDocuments.h"
#include "session/CConfigureCommand.h"
#include "session/CConfigureSettings.h"
#include "session/CIdentCommand.h"
#include "session/CPollCommand.h"
#include "session/CRemoteSystemTarget.h"
#include "session/CRestartCommand.h"
#include "session/CScriptedSessionPrompt.h"
#include "session/CWebInterfaceCommand.h"

#include <QCryptographicHash>

using namespace Qt::StringLiterals;

namespace {

CMachine Configured()
{
    CMachine machine(CIpAddress::FromOctets(198, 18, 1, 7), true);
    machine.systemId = u"00:0A:0B:0C:0D:0E"_s;
    machine.comment = u"Press 3"_s;
    // Index 0 of each pair is interface 1 and index 1 is interface 2, as the IF1 and IF2 blocks of
    // the Reconfigure document show.
    machine.dhcp = {u"Static"_s, u"Static"_s};
    machine.ip = {u"198.18.1.7"_s, u"10.0.0.7"_s};
    machine.netmask = {u"255.255.0.0"_s, u"255.0.0.0"_s};
    machine.gateway = u"198.18.0.1"_s;
    return machine;
}

TEST(CommandDocuments, IdentifyIsFormattedWithCrLf)
{
    const CMachine machine = Configured();
    // The Identify document puts each element on its own line with CRLF endings and a one-space
    // indent, and names the machine only by its system ID.
    EXPECT_EQ(CCommandDocuments::Identify(machine),
              u"<TOVI>\r\n <COMMAND>Identify</COMMAND>\r\n <MAC>00:0A:0B:0C:0D:0E</MAC>\r\n</TOVI>"_s);
}

// The password is sent as the lowercase hex MD5 digest of its text, never as the text itself. The
// document has no line breaks. Interface 1 carries DHCP, IP, netmask and gateway; interface 2
// carries only IP and netmask.
TEST(CommandDocuments, ReconfigureIsOneLineWithThePasswordDigest)
{
    const CMachine machine = Configured();
    CConfigureSettings settings = CConfigureSettings::FromMachine(machine);
    settings.adminPassword = u"secret"_s;
    settings.ip1 = u"198.18.1.8"_s;
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash("secret", QCryptographicHash::Md5).toHex());
    EXPECT_EQ(CCommandDocuments::Reconfigure(machine, settings),
              u"<TOVI><COMMAND>Reconfigure</COMMAND><PASSWORD>"_s + digest +
                  u"</PASSWORD><MAC>00:0A:0B:0C:0D:0E</MAC><COMMENT>Press 3</COMMENT><IF1><DHCP>Static</DHCP>"
                  u"<IP>198.18.1.8</IP><NETMASK>255.255.0.0</NETMASK><GATEWAY>198.18.0.1</GATEWAY></IF1><IF2>"
                  u"<IP>10.0.0.7</IP><NETMASK>255.0.0.0</NETMASK></IF2></TOVI>"_s);
}

// An empty password drops the PASSWORD element entirely, while an empty comment is still written,
// as the self-closing COMMENT element.
TEST(CommandDocuments, ReconfigureLeavesOutAnEmptyPasswordAndWritesEmptyTexts)
{
    CMachine machine = Configured();
    CConfigureSettings settings = CConfigureSettings::FromMachine(machine);
    settings.comment = QString();
    settings.dhcp = u"DHCP"_s;
    const QString text = CCommandDocuments::Reconfigure(machine, settings);
    EXPECT_FALSE(text.contains(u"PASSWORD"_s));
    EXPECT_TRUE(
        text.startsWith(u"<TOVI><COMMAND>Reconfigure</COMMAND><MAC>00:0A:0B:0C:0D:0E</MAC><COMMENT/><IF1>"
                        u"<DHCP>DHCP</DHCP><IP>198.18.1.7</IP>"_s))
        << text.toStdString();
}

// SameAs is true for settings taken straight from the machine. Addresses compare by value, so a
// leading space does not count as a change. The comment and DHCP texts compare case-sensitively,
// and the admin password never counts.
TEST(ConfigureSettings, UnchangedRule)
{
    const CMachine machine = Configured();
    const CConfigureSettings same = CConfigureSettings::FromMachine(machine);
    EXPECT_TRUE(same.SameAs(machine));

    struct Case
    {
        const char* name;
        // Each case edits one field of its own copy through this callback.
        std::function<void(CConfigureSettings&)> change;
        bool same;
    } cases[] = {
        {"AddressWrittenDifferently", [](CConfigureSettings& s) { s.ip1 = u" 198.18.1.7"_s; }, true},
        {"Address", [](CConfigureSettings& s) { s.ip2 = u"10.0.0.8"_s; }, false},
        {"CommentCase", [](CConfigureSettings& s) { s.comment = u"press 3"_s; }, false},
        {"DhcpCase", [](CConfigureSettings& s) { s.dhcp = u"static"_s; }, false},
        {"Gateway", [](CConfigureSettings& s) { s.gateway1 = u"198.18.0.2"_s; }, false},
        {"PasswordDoesNotCount", [](CConfigureSettings& s) { s.adminPassword = u"x"_s; }, true},
    };
    for (const Case& c : cases) {
        // Each case starts again from the unchanged settings, so edits never accumulate across
        // rows.
        CConfigureSettings settings = same;
        c.change(settings);
        EXPECT_EQ(settings.SameAs(machine), c.same) << c.name;
    }

    // An empty interface-2 address never compares equal.
    CMachine noSecond = machine;
    // With interface 2's address cleared, settings derived from the same machine are still
    // reported as changed. A Configure run on such a machine is therefore never skipped as
    // unchanged.
    noSecond.ip[1].clear();
    EXPECT_FALSE(CConfigureSettings::FromMachine(noSecond).SameAs(noSecond));
}

// CanConfirm takes the DHCP flag, interface 1's and interface 2's address values, and the
// password. A password is always required. Static addressing also needs a non-zero interface 1
// address that differs from interface 2's, while DHCP accepts both addresses as zero.
TEST(ConfigureSettings, ConfirmRule)
{
    const quint32 a = CIpAddress::FromOctets(198, 18, 1, 7).Value();
    const quint32 b = CIpAddress::FromOctets(10, 0, 0, 7).Value();
    EXPECT_TRUE(CConfigureSettings::CanConfirm(false, a, b, u"pw"_s));
    EXPECT_FALSE(CConfigureSettings::CanConfirm(false, a, b, QString())) << "no password";
    EXPECT_FALSE(CConfigureSettings::CanConfirm(false, a, a, u"pw"_s)) << "both interfaces alike";
    EXPECT_FALSE(CConfigureSettings::CanConfirm(false, 0, b, u"pw"_s)) << "no interface 1 address";
    EXPECT_TRUE(CConfigureSettings::CanConfirm(true, 0, 0, u"pw"_s)) << "DHCP needs no address";
}

TEST(WebInterface, UrlOfTheFirstSelectedMachine)
{
    CMachine machine = Configured();
    // Only the first machine of the list is used, and the URL is built from its interface 1
    // address.
    EXPECT_EQ(CWebInterfaceCommand::Run(CMachineList{&machine}), u"http://198.18.1.7/"_s);
    // An empty selection gives a null string rather than a URL.
    EXPECT_EQ(CWebInterfaceCommand::Run(CMachineList{}), QString());
}

// Commands run against the scripted prompt, which hands out queued answers and records what was
// shown. Broadcasts are collected in a list instead of being sent.
class CommandsTest : public SessionFixture
{
protected:
    CScriptedSessionPrompt prompt;
    QStringList broadcasts;
    // The text is copied because the view it arrives in does not own it.
    CommandBroadcast broadcast = [this](QStringView text) { broadcasts.append(text.toString()); };
};

// Poll reads each device's document into its record, so the host name and system ID come from what
// the fake device reports.
TEST_F(CommandsTest, PollRefreshesTheRecords)
{
    AddDevice().document = CFakeDevice::MachineDocument(u"01:02:03:04:05:06"_s, u"press"_s);
    CPollCommand poll(runner);
    EXPECT_EQ(poll.Run(machines), CommandOutcome::Succeeded);
    EXPECT_EQ(records[0].hostName, u"press"_s);
    EXPECT_EQ(records[0].systemId, u"01:02:03:04:05:06"_s);
    // An empty selection returns NothingToDo without contacting anyone.
    EXPECT_EQ(poll.Run(CMachineList{}), CommandOutcome::NothingToDo);
}

// One remote-system dialog serves every selected machine. With more than one machine, the target
// shows the multiple-machines text and cannot be edited, and the password is asked once for all of
// them.
TEST_F(CommandsTest, RestartAsksTheRemoteSystemDetailsAndRestartsEverySelectedMachine)
{
    CFakeDevice& first = AddDevice();
    CFakeDevice& second = AddDevice();
    // The answer returns the fixed multiple-machines text, as a dialog whose target field was
    // locked would.
    prompt.QueueRemoteSystem(CRemoteSystemAnswer{CRemoteSystemTarget::kMultiple.toString(), u"pw"_s});
    CRestartCommand restart(prompt, runner);

    EXPECT_EQ(restart.Run(machines), CommandOutcome::Succeeded);

    // Exactly one dialog is shown, however many machines are selected.
    ASSERT_EQ(prompt.remoteRequests.size(), 1);
    const CRemoteSystemRequest& request = prompt.remoteRequests[0];
    EXPECT_EQ(request.title, u"Remote System"_s);
    EXPECT_EQ(request.label, u"Name/IP Address"_s);
    EXPECT_EQ(request.maxLength, 64);
    EXPECT_EQ(request.target, u"<multiple>"_s);
    EXPECT_TRUE(request.targetFixed);
    EXPECT_TRUE(request.askPassword);
    EXPECT_EQ(Status(0), u"Ok."_s);
    EXPECT_EQ(Status(1), u"Ok."_s);
    // Each device's last request carries parameter 4 in both cases, so both machines got the same
    // restart request.
    EXPECT_EQ(first.requests.last().parameter, 4);
    EXPECT_EQ(second.requests.last().parameter, 4);
}

// With one machine the field can be edited: what the operator typed is the machine restarted.
TEST_F(CommandsTest, RestartReachesTheAddressTyped)
{
    CFakeDevice& selected = AddDevice();
    CFakeDevice& typed = AddDevice();
    const CMachineList one{machines.first()};
    prompt.QueueRemoteSystem(CRemoteSystemAnswer{u"127.0.0.2"_s, u"pw"_s});
    EXPECT_EQ(CRestartCommand(prompt, runner).Run(one), CommandOutcome::Succeeded);
    // The dialog is prefilled with the selected machine's address, but the field is editable
    // because only one machine is selected.
    EXPECT_EQ(prompt.remoteRequests.last().target, u"127.0.0.1"_s);
    EXPECT_FALSE(prompt.remoteRequests.last().targetFixed);
    // The selected machine is never contacted; only the typed address is.
    EXPECT_EQ(selected.connections, 0);
    EXPECT_EQ(typed.requests.last().parameter, 4);

    // A text that is no address restarts nothing and says why.
    prompt.QueueRemoteSystem(CRemoteSystemAnswer{u"press-7"_s, u"pw"_s});
    // A typed text that does not read as an address ends the run as Cancelled, with one message
    // naming the text, and connects to nobody.
    EXPECT_EQ(CRestartCommand(prompt, runner).Run(one), CommandOutcome::Cancelled);
    EXPECT_EQ(selected.connections, 0);
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages[0].startsWith(u"\"press-7\" is not an IP address"_s)) << prompt.messages[0].toStdString();
}

TEST_F(CommandsTest, CancelledRestartContactsNobody)
{
    CFakeDevice& device = AddDevice();
    // An empty answer stands for the operator closing the dialog.
    prompt.QueueRemoteSystem(std::nullopt);
    EXPECT_EQ(CRestartCommand(prompt, runner).Run(machines), CommandOutcome::Cancelled);
    EXPECT_EQ(device.connections, 0);
}

// The record for the fake device gets the shape of Configured() while keeping the device's own
// address. The run therefore sends over a session, because the machine was not seen by discovery.
TEST_F(CommandsTest, ConfigureSendsTheDocumentInASessionToAMachineNotSeenByDiscovery)
{
    CFakeDevice& device = AddDevice();
    // The record AddDevice just appended, which points at the fake device.
    CMachine& machine = records.back();
    const CMachine shape = Configured();
    machine.systemId = shape.systemId;
    machine.dhcp = shape.dhcp;
    machine.ip = shape.ip;
    machine.netmask = shape.netmask;
    machine.gateway = shape.gateway;
    CConfigureSettings typed = CConfigureSettings::FromMachine(machine);
    typed.comment = u"Press 4"_s;
    typed.adminPassword = u"admin"_s;
    prompt.QueueConfigure(typed);
    // The expected document is built before the run from the same machine and settings the command
    // will use.
    const QString expected = CCommandDocuments::Reconfigure(machine, typed);

    EXPECT_EQ(CConfigureCommand(prompt, runner, broadcast).Run(machines), CommandOutcome::Succeeded);

    ASSERT_EQ(prompt.configureShown.size(), 1);
    EXPECT_EQ(prompt.configureShown[0].ip1, u"198.18.1.7"_s);
    // The dialog is shown with the machine's current values but never with a password, even though
    // a password was queued in the answer.
    EXPECT_TRUE(prompt.configureShown[0].adminPassword.isEmpty());
    EXPECT_TRUE(broadcasts.isEmpty());
    // Only the third request of the session carries the command: code 35, with the Reconfigure
    // document followed by a terminating NUL byte.
    ASSERT_EQ(device.requests.size(), 3);
    EXPECT_EQ(device.requests[2].code, 35);
    EXPECT_EQ(device.requests[2].payload, expected.toUtf8() + QByteArray(1, '\0'));
    EXPECT_TRUE(history.contains(u"127.0.0.1 Sending Command."_s));
    EXPECT_EQ(Status(0), u"Reconfigured"_s);
}

// A machine seen by discovery gets the Reconfigure document as a broadcast. No session is opened,
// so the runner has no rows, and the outcome is Broadcast rather than Succeeded.
TEST_F(CommandsTest, ConfigureBroadcastsToAMachineSeenByDiscovery)
{
    CMachine machine = Configured();
    machine.seenByBroadcast = true;
    CConfigureSettings typed = CConfigureSettings::FromMachine(machine);
    typed.dhcp = u"DHCP"_s;
    typed.adminPassword = u"admin"_s;
    prompt.QueueConfigure(typed);

    EXPECT_EQ(CConfigureCommand(prompt, runner, broadcast).Run(CMachineList{&machine}),
              CommandOutcome::Broadcast);

    EXPECT_EQ(broadcasts, QStringList{CCommandDocuments::Reconfigure(machine, typed)});
    EXPECT_TRUE(runner.Rows().isEmpty());
}

// Settings equal to the machine's, by the SameAs rule, send nothing, even with a password typed,
// and the outcome is NothingToDo.
TEST_F(CommandsTest, ConfigureWithUnchangedValuesSendsNothing)
{
    CMachine machine = Configured();
    machine.seenByBroadcast = true;
    CConfigureSettings typed = CConfigureSettings::FromMachine(machine);
    typed.adminPassword = u"admin"_s;
    prompt.QueueConfigure(typed);
    EXPECT_EQ(CConfigureCommand(prompt, runner, broadcast).Run(CMachineList{&machine}),
              CommandOutcome::NothingToDo);
    EXPECT_TRUE(broadcasts.isEmpty());
}

TEST_F(CommandsTest, RefusedCommandShowsReconfigureFailed)
{
    CFakeDevice& device = AddDevice();
    // Requests with code 35 get this header instead of the standard reply, while every other
    // request is answered normally, so the session reaches the command before it is refused.
    device.script = [&device](const CFakeDevice::Request& r) {
        return r.code == 35 ? CFakeDevice::Header(r.sequence, 0, 8, 0) : device.Standard(r);
    };
    CConfigureSettings typed = CConfigureSettings::FromMachine(records.back());
    typed.comment = u"new"_s;
    typed.adminPassword = u"admin"_s;
    prompt.QueueConfigure(typed);
    // The outcome is not checked here; only the row's status text and failed flag are.
    CConfigureCommand(prompt, runner, broadcast).Run(machines);
    EXPECT_EQ(Status(0), u"Reconfigure Failed"_s);
    EXPECT_TRUE(runner.Rows()[0].failed);
}

// Seen machines are broadcast to in selection order without a password. Only the unseen machine is
// asked for one, by its address, and is then sent Identify in a session.
TEST_F(CommandsTest, IdentBroadcastsToSeenMachinesAndAsksAPasswordForTheOthers)
{
    CMachine seen1 = Configured();
    seen1.seenByBroadcast = true;
    CMachine seen2 = seen1;
    seen2.systemId = u"00:00:00:00:00:02"_s;
    CFakeDevice& device = AddDevice();
    CMachine& unseen = records.back();
    unseen.systemId = u"00:00:00:00:00:03"_s;
    prompt.QueuePassword(u"pw"_s);
    // What the session must send: the Identify document of the unseen machine with a terminating
    // NUL.
    const QByteArray sent = CCommandDocuments::Identify(unseen).toUtf8() + QByteArray(1, '\0');

    EXPECT_EQ(CIdentCommand(prompt, runner, broadcast).Run(CMachineList{&seen1, &unseen, &seen2}),
              CommandOutcome::Succeeded);

    EXPECT_EQ(broadcasts,
              QStringList({CCommandDocuments::Identify(seen1), CCommandDocuments::Identify(seen2)}));
    // The password prompt names only the unseen machine's address.
    EXPECT_EQ(prompt.passwordTargets, QStringList{u"127.0.0.1"_s});
    ASSERT_EQ(device.requests.size(), 3);
    EXPECT_EQ(device.requests[2].payload, sent);
    EXPECT_EQ(Status(0), u"Ident lights strobing"_s);
}

// Cancelling the first password prompt ends the whole run. The second unseen device is neither
// asked nor contacted, and the seen machine after them is not broadcast to either.
TEST_F(CommandsTest, CancelledIdentPasswordSkipsEveryLaterMachine)
{
    CFakeDevice& first = AddDevice();
    CFakeDevice& second = AddDevice();
    CMachine seenLast = Configured();
    seenLast.seenByBroadcast = true;
    // The seen machine is placed last, so it would only be reached after both unseen ones.
    machines.append(&seenLast);
    prompt.QueuePassword(std::nullopt);

    EXPECT_EQ(CIdentCommand(prompt, runner, broadcast).Run(machines), CommandOutcome::Cancelled);

    EXPECT_EQ(prompt.passwordTargets.size(), 1);
    EXPECT_EQ(first.connections + second.connections, 0);
    EXPECT_TRUE(broadcasts.isEmpty());
}

} // namespace
