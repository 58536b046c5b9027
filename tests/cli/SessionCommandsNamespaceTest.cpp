// End to end: tovictl's session commands in a "desk" namespace against tovisim in a "plant" namespace,
// joined by a veth pair. Everything runs on private networks the test makes and removes.

#include "base/CGXml.h"
#include "sim/CSimMachine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SimulatedPlant.h"
#include "TestHelpers.h"

namespace {

// Each test gets its own private network, a temporary folder with two password files and a
// SimulatedPlant bound to that network; tests start tovisim with StartSim, run tovictl with
// Tovictl, and call plant.Stop before reading plant.Log.
class SessionCommandsInNamespaces : public testing::Test
{
protected:
    void SetUp() override
    {
        QString reason;
        // When the network cannot be made, the test is skipped with the reason instead of failing,
        // and the rest of SetUp does not run.
        if (!network.Create(reason))
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
        passwordFile = dir.filePath(QStringLiteral("password"));
        // secret is the password the simulated machines are given; guess, in the second file, is
        // refused, and the tests check that neither word reaches the simulator's log.
        WritePrivate(passwordFile, "secret\n");
        wrongPasswordFile = dir.filePath(QStringLiteral("wrong"));
        WritePrivate(wrongPasswordFile, "guess\n");
    }
    // tovisim in the plant with the arguments; its first line says it is ready.
    void StartSim(const QStringList& arguments)
    {
        QString error;
        // plant.Start gives false with error text when tovisim does not come up, and the assertion
        // prints that text.
        ASSERT_TRUE(plant.Start(arguments, error)) << error.toStdString();
    }

    ProcessRun Tovictl(const QStringList& arguments)
    {
        // The command goes through network.ip with the arguments network.In builds for the desk
        // namespace, so tovictl reaches the plant only over the veth pair.
        return Execute(network.ip, network.In(network.desk, QStringLiteral(TOVICTL_PATH), arguments), 60000);
    }

    // The machines of a JSON result, by address.
    static QHash<QString, QJsonObject> Machines(const ProcessRun& run)
    {
        // Keyed by each entry's address; output that is not a JSON object gives an empty hash, and
        // a repeated address keeps its last entry.
        QHash<QString, QJsonObject> byAddress;
        const QJsonArray list =
            QJsonDocument::fromJson(run.out.toUtf8()).object().value("machines").toArray();
        for (const QJsonValue& value : list)
            byAddress.insert(value.toObject().value("address").toString(), value.toObject());
        return byAddress;
    }

    // The machine elements a discovery finds, by their KEY.
    QHash<QString, QString> DiscoveredComments(QString* hostOf103 = nullptr)
    {
        // Discovery listens for 1.5 s and prints its list as XML.
        ProcessRun found = Tovictl({"discover", "--wait", "1.5", "--format", "xml"});
        EXPECT_EQ(found.exitCode, 0) << found.err.toStdString();
        CGXml list;
        QString error;
        EXPECT_EQ(list.ParseText(u"tovictl", found.out, error, 256, u"MACHINES"), XmlOk)
            << error.toStdString();
        QHash<QString, QString> comments;
        // Each child of the MACHINES root is one machine; without a root the loop does not run and
        // an empty hash comes back.
        for (const CGXmlNode* m = list.GetRoot() ? list.GetRoot()->GetFirstChild() : nullptr; m;
             m = m->GetNext()) {
            const CGXmlNode* key = m->FindChild(u"KEY");
            const CGXmlNode* comment = m->FindChild(u"COMMENT");
            // A machine without KEY is left out; one without COMMENT maps to an empty string.
            if (key)
                comments.insert(key->GetText().toString(),
                                comment ? comment->GetText().toString() : QString());
            if (hostOf103 && key && key->GetText() == u"198.18.1.103")
                *hostOf103 = m->FindChild(u"HOSTNAME")->GetText().toString();
        }
        return comments;
    }

    PrivateNetwork network;
    QTemporaryDir dir;
    QString passwordFile;
    QString wrongPasswordFile;
    SimulatedPlant plant{network};
};

} // namespace

TEST_F(SessionCommandsInNamespaces, PollRefreshesAndRestartEndsOk)
{
    // Ten generated machines, all given the password secret.
    StartSim({"--count", "10", "--password-file", passwordFile});

    ProcessRun poll =
        Tovictl({"poll", "--target", "198.18.1.7", "--target", "198.18.1.9", "--format", "json"});
    ASSERT_EQ(poll.exitCode, 0) << poll.err.toStdString();
    const QHash<QString, QJsonObject> polled = Machines(poll);
    ASSERT_EQ(polled.size(), 2) << poll.out.toStdString();
    // Index 6 counts from 0, so this is the seventh machine's generated details, compared with the
    // poll's values field by field.
    const CSimMachine seventh = CSimMachine::Generated(6, Ip(u"198.18.1.7"));
    EXPECT_EQ(polled["198.18.1.7"]["status"].toString(), QStringLiteral("Up"));
    EXPECT_EQ(polled["198.18.1.7"]["hostName"].toString(), seventh.hostName);
    EXPECT_EQ(polled["198.18.1.7"]["systemId"].toString(), seventh.systemId);
    EXPECT_EQ(polled["198.18.1.7"]["firmware"].toString(), seventh.version);
    EXPECT_EQ(polled["198.18.1.9"]["hostName"].toString(), QStringLiteral("TOVI-0009"));
    // Each status change is a line of its own on standard error.
    EXPECT_TRUE(poll.err.contains(QStringLiteral("198.18.1.7  Connecting\n198.18.1.7  Up\n")))
        << poll.err.toStdString();

    ProcessRun restart = Tovictl({"restart", "--target", "198.18.1.7", "--password-file", passwordFile});
    ASSERT_EQ(restart.exitCode, 0) << restart.err.toStdString();
    // Standard output holds only the final row; the steps go to standard error.
    EXPECT_EQ(restart.out, QStringLiteral("198.18.1.7  Ok.\n"));
    EXPECT_TRUE(
        restart.err.contains(QStringLiteral("198.18.1.7  Stopping runtime\n198.18.1.7  Runtime stopped\n"
                                            "198.18.1.7  Restarting runtime\n"
                                            "198.18.1.7  Restart Sent Successfully\n198.18.1.7  Ok.\n")))
        << restart.err.toStdString();

    ProcessRun refused = Tovictl({"restart", "--target", "198.18.1.8", "--password-file", wrongPasswordFile});
    // A refused login is a machine failure, status 1, and the row says Bad password.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, QStringLiteral("198.18.1.8  Bad password\n"));

    // Stop comes before Log so that the log is read whole.
    plant.Stop();
    const QString log = plant.Log();
    // The log puts a session number after the address; these lines show the restart was carried
    // out and the wrong password refused.
    EXPECT_TRUE(log.contains(QStringLiteral("198.18.1.7 #3: runtime control 4 (restart): runtime restarted")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("198.18.1.8 #4: login: refused, wrong password")));
    // The password never reaches the simulator's log.
    EXPECT_FALSE(log.contains(QStringLiteral("secret")));
    EXPECT_FALSE(log.contains(QStringLiteral("guess")));
}

TEST_F(SessionCommandsInNamespaces, ConfigureByBroadcastChangesWhatTheNextDiscoveryFinds)
{
    StartSim({"--count", "5", "--password-file", passwordFile});

    // A machine found by discovery is sent the document by broadcast.
    ProcessRun configure =
        Tovictl({"configure", "--discover", "--wait", "1", "--target", "198.18.1.3", "--password-file",
                 passwordFile, "--ip1", "198.18.1.103", "--comment", "Moved by tovictl"});
    ASSERT_EQ(configure.exitCode, 0) << configure.err.toStdString();
    EXPECT_EQ(configure.out, QStringLiteral("198.18.1.3  Sent by broadcast\n"));
    QString host;
    QHash<QString, QString> comments = DiscoveredComments(&host);
    // The next discovery finds no .3 but a .103 with the new comment and the host name TOVI-0003,
    // so it is the same machine, moved.
    EXPECT_FALSE(comments.contains(QStringLiteral("198.18.1.3")));
    EXPECT_EQ(comments.value(QStringLiteral("198.18.1.103")), QStringLiteral("Moved by tovictl"));
    EXPECT_EQ(host, QStringLiteral("TOVI-0003"));

    // A broadcast with the wrong password changes nothing.
    ProcessRun wrong = Tovictl({"configure", "--discover", "--wait", "1", "--target", "198.18.1.4",
                                "--password-file", wrongPasswordFile, "--comment", "Not allowed"});
    // The broadcast still counts as sent, status 0; the refusal shows only in the unchanged
    // comment.
    EXPECT_EQ(wrong.exitCode, 0) << wrong.err.toStdString();
    EXPECT_EQ(DiscoveredComments().value(QStringLiteral("198.18.1.4")),
              QStringLiteral("Simulated machine 4"));

    // A machine named by address only gets the document in a session, after its details are asked.
    ProcessRun bySession = Tovictl(
        {"configure", "--target", "198.18.1.5", "--password-file", passwordFile, "--comment", "By session"});
    ASSERT_EQ(bySession.exitCode, 0) << bySession.err.toStdString();
    // Unlike a broadcast, the session reports Reconfigured on its row.
    EXPECT_EQ(bySession.out, QStringLiteral("198.18.1.5  Reconfigured\n"));
    EXPECT_TRUE(bySession.err.contains(QStringLiteral("198.18.1.5  Sending Command.\n")));
    EXPECT_EQ(DiscoveredComments().value(QStringLiteral("198.18.1.5")), QStringLiteral("By session"));

    ProcessRun badPassword = Tovictl(
        {"configure", "--target", "198.18.1.2", "--password-file", wrongPasswordFile, "--comment", "No"});
    // Status 1 here, since a session reports the refused login, unlike the broadcast above.
    EXPECT_EQ(badPassword.exitCode, 1);
    EXPECT_EQ(badPassword.out, QStringLiteral("198.18.1.2  Bad password\n"));

    // Without a password source and without a terminal nothing is sent.
    ProcessRun noPassword = Tovictl({"configure", "--target", "198.18.1.2", "--comment", "No"});
    // Status 2: the command could not start, and the message names the TOVI_PASSWORD variable as a
    // password source.
    EXPECT_EQ(noPassword.exitCode, 2);
    EXPECT_TRUE(noPassword.err.contains(QStringLiteral("TOVI_PASSWORD"))) << noPassword.err.toStdString();
}

TEST_F(SessionCommandsInNamespaces, IdentMakesTheMachineAnnounceItself)
{
    StartSim({"--count", "6", "--password-file", passwordFile});
    // A listener in the desk that logs every datagram, while the commands run.
    QProcess listener;
    // discover --wait 6 --debug keeps listening long enough to outlast both ident commands below
    // and prints every datagram on standard error.
    listener.start(network.ip, network.In(network.desk, QStringLiteral(TOVICTL_PATH),
                                          {"discover", "--wait", "6", "--debug"}));
    // waitForReadyRead watches the read channel, so it now waits for standard error.
    listener.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(listener.waitForStarted());
    ASSERT_TRUE(listener.waitForReadyRead(5000)); // "Broadcasting...": it listens

    ProcessRun byBroadcast = Tovictl({"ident", "--discover", "--wait", "1", "--target", "198.18.1.5"});
    ASSERT_EQ(byBroadcast.exitCode, 0) << byBroadcast.err.toStdString();
    EXPECT_EQ(byBroadcast.out, QStringLiteral("198.18.1.5  Sent by broadcast\n"));
    ProcessRun bySession = Tovictl({"ident", "--target", "198.18.1.6", "--password-file", passwordFile});
    ASSERT_EQ(bySession.exitCode, 0) << bySession.err.toStdString();
    EXPECT_EQ(bySession.out, QStringLiteral("198.18.1.6  Ident lights strobing\n"));

    // The listener ends by itself when its 6 s wait is over.
    ASSERT_TRUE(listener.waitForFinished(15000));
    // The announcement is the machine's reply with IDENTBUTTON after its MAC.
    const QString all = QString::fromUtf8(listener.readAllStandardError());
    // The MACs the test expects for .5 and .6, so both the broadcast and the session ident must
    // lead to an announcement.
    for (const char* mac : {"00:50:C2:00:00:05", "00:50:C2:00:00:06"}) {
        const QRegularExpression announcement(
            QStringLiteral("<MAC>%1</MAC>\\s*<IDENTBUTTON>1</IDENTBUTTON>").arg(QLatin1String(mac)));
        EXPECT_TRUE(all.contains(announcement)) << mac;
    }
    // Exactly two in the whole dump: each identified machine announces once, and the other four
    // never do.
    EXPECT_EQ(all.count(QStringLiteral("<IDENTBUTTON>")), 2) << all.toStdString();
}

TEST_F(SessionCommandsInNamespaces, EveryMachineEndsWithItsOwnFailureText)
{
    // Seven machines from a fleet file: .1 has no fault, .2 to .6 each carry a fault that should
    // end in its own status, and .7 has faults it still gets through; no machine is on .8.
    WriteAll(dir.filePath(QStringLiteral("fleet.xml")),
             "<FLEET>\n"
             " <MACHINE><IF1><IP>198.18.1.1</IP></IF1><MAC>A</MAC><PASSWORD>secret</PASSWORD></MACHINE>\n"
             " <MACHINE><IF1><IP>198.18.1.2</IP></IF1><MAC>B</MAC><PASSWORD>secret</PASSWORD>"
             "<SESSIONFAULT>refusestop</SESSIONFAULT></MACHINE>\n"
             " <MACHINE><IF1><IP>198.18.1.3</IP></IF1><MAC>C</MAC><PASSWORD>secret</PASSWORD>"
             "<SESSIONFAULT>refuserestart</SESSIONFAULT></MACHINE>\n"
             " <MACHINE><IF1><IP>198.18.1.4</IP></IF1><MAC>D</MAC><PASSWORD>secret</PASSWORD>"
             "<SESSIONFAULT>oldfirmware</SESSIONFAULT></MACHINE>\n"
             " <MACHINE><IF1><IP>198.18.1.5</IP></IF1><MAC>E</MAC><PASSWORD>secret</PASSWORD>"
             "<SESSIONFAULT>mute</SESSIONFAULT></MACHINE>\n"
             " <MACHINE><IF1><IP>198.18.1.6</IP></IF1><MAC>F</MAC><PASSWORD>secret</PASSWORD>"
             "<SESSIONFAULT>split, wrongsequence</SESSIONFAULT></MACHINE>\n"
             " <MACHINE><IF1><IP>198.18.1.7</IP></IF1><MAC>G</MAC><PASSWORD>secret</PASSWORD>"
             "<SESSIONFAULT>split slow</SESSIONFAULT></MACHINE>\n"
             "</FLEET>\n");
    // --slow-ms 200 paces the machine whose fault includes slow.
    StartSim({"--fleet", dir.filePath(QStringLiteral("fleet.xml")), "--slow-ms", "200"});
    // A 1 s timeout keeps the machines that never answer properly from holding up the run.
    QStringList arguments = {"restart", "--password-file", passwordFile, "--timeout",
                             "1",       "--format",        "json"};
    for (int n = 1; n <= 8; ++n)
        arguments << "--target" << QStringLiteral("198.18.1.%1").arg(n);
    ProcessRun run = Tovictl(arguments);
    // Any failed machine makes the status 1.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QHash<QString, QJsonObject> machines = Machines(run);
    const struct
    {
        const char* address;
        const char* status;
        bool ok;
    } expected[] = {
        {"198.18.1.1", "Ok.", true},
        {"198.18.1.2", "Couldn't stop runtime", false},
        {"198.18.1.3", "Restart Failed", false},
        {"198.18.1.4", "Connection failed. Only v4+ firmware supported", false},
        {"198.18.1.5", "Timeout", false},
        {"198.18.1.6", "Timeout", false}, // every reply carries the wrong number
        {"198.18.1.7", "Ok.", true},      // slow and byte by byte, but whole
        {"198.18.1.8", "Timeout", false}, // an address no machine has: the connection is closed at once
    };
    // SCOPED_TRACE adds the address to every failure in this pass; an address missing from the
    // output gives an empty object, whose status then fails the check.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.address);
        const QJsonObject machine = machines.value(QLatin1String(e.address));
        EXPECT_EQ(machine["status"].toString(), QLatin1String(e.status));
        EXPECT_EQ(machine["ok"].toBool(), e.ok);
    }
}

// Every way a command can fail still gives one JSON document on standard output, with "ok": false and the
// reason, and the exit status says whether the command could not start (2) or a machine failed (1).
TEST_F(SessionCommandsInNamespaces, EveryFailureIsOneJsonDocumentWithItsExitStatus)
{
    // Two machines that never answer a session, so the last case reaches a machine only to time
    // out.
    StartSim({"--count", "2", "--password-file", passwordFile, "--session-fault", "mute"});
    const QString missing = dir.filePath(QStringLiteral("missing.zlk"));
    const struct
    {
        const char* name;
        QStringList arguments;
        int exitCode;
        // Text the JSON error field must contain, not the whole message.
        const char* error;
    } cases[] = {
        {"unknown option", {"poll", "--target", "198.18.1.1", "--bogus"}, 2, "bogus"},
        {"bad target", {"poll", "--target", "198.18.1.300"}, 2, "--target needs an IPv4 address"},
        {"bad jobs", {"poll", "--target", "198.18.1.1", "--jobs", "0"}, 2, "--jobs needs a number"},
        {"jobs of another command",
         {"restart", "--target", "198.18.1.1", "--jobs", "2"},
         2,
         "--jobs belongs"},
        {"no password", {"restart", "--target", "198.18.1.1"}, 2, "TOVI_PASSWORD"},
        {"unreadable password file",
         {"restart", "--target", "198.18.1.1", "--password-file", "/nonexistent/password"},
         2,
         "cannot read the password file"},
        {"bad wait", {"discover", "--wait", "x"}, 2, "--wait needs"},
        {"unreadable app file", {"install", missing, "--target", "198.18.1.1"}, 2, "cannot read"},
        {"nothing found",
         {"poll", "--discover", "--wait", "0.3", "--reply-port", "40999"},
         1,
         "no machine found"},
        {"a machine failed",
         {"poll", "--target", "198.18.1.1", "--timeout", "0.5"},
         1,
         "1 of 1 machines failed"},
    };
    // Each case adds --format json, so even a rejected command line must still give JSON.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessRun run = Tovictl(c.arguments + QStringList{"--format", "json"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &parseError);
        // ASSERT stops at the first case whose output does not parse, with that output shown.
        ASSERT_EQ(parseError.error, QJsonParseError::NoError) << run.out.toStdString();
        const QJsonObject result = document.object();
        // toBool(true) makes a missing ok key count as true, so the check passes only when ok is
        // present and false.
        EXPECT_FALSE(result.value("ok").toBool(true));
        EXPECT_TRUE(result.value("error").toString().contains(QLatin1String(c.error)))
            << result.value("error").toString().toStdString();
        // machines must be an array even when no machine was reached.
        EXPECT_TRUE(result.value("machines").isArray());
    }
    // Nothing but the failed polls reached the machines.
    plant.Stop();
    // Log is read after Stop; no case logs in, so the word login anywhere means a session got
    // further than it should.
    EXPECT_FALSE(plant.Log().contains(QStringLiteral("login"))) << plant.Log().toStdString();
}

TEST_F(SessionCommandsInNamespaces, DiscoverAndPollWithJobsGiveJson)
{
    StartSim({"--count", "6", "--password-file", passwordFile});
    const ProcessRun found = Tovictl({"discover", "--wait", "1.5", "--format", "json"});
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    const QJsonObject discovered = QJsonDocument::fromJson(found.out.toUtf8()).object();
    EXPECT_TRUE(discovered.value("ok").toBool());
    const QJsonArray list = discovered.value("machines").toArray();
    // All six machines answer within the 1.5 s wait, and the first entry is .1 with TOVI-0001.
    ASSERT_EQ(list.size(), 6) << found.out.toStdString();
    EXPECT_EQ(list[0].toObject().value("address").toString(), QStringLiteral("198.18.1.1"));
    EXPECT_EQ(list[0].toObject().value("hostName").toString(), QStringLiteral("TOVI-0001"));

    // Three jobs for six targets; the result must still hold one row for each.
    QStringList arguments{"poll", "--jobs", "3", "--format", "json"};
    for (int n = 1; n <= 6; ++n)
        arguments << "--target" << QStringLiteral("198.18.1.%1").arg(n);
    const ProcessRun poll = Tovictl(arguments);
    ASSERT_EQ(poll.exitCode, 0) << poll.err.toStdString();
    const QHash<QString, QJsonObject> polled = Machines(poll);
    ASSERT_EQ(polled.size(), 6);
    // TOVI-000%1 holds only for n up to 9, which this loop keeps to.
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(polled.value(QStringLiteral("198.18.1.%1").arg(n))["hostName"].toString(),
                  QStringLiteral("TOVI-000%1").arg(n));
}

// A machine named more than once is one row and one session, and its own result: a failure is never hidden
// behind another row of the same address.
TEST_F(SessionCommandsInNamespaces, DuplicateTargetsAreMergedIntoOneRow)
{
    // Only .1 and .2 exist; .3 is named three times and fails within the 0.5 s timeouts.
    StartSim({"--count", "2", "--password-file", passwordFile});
    const ProcessRun run = Tovictl({"poll", "--target", "198.18.1.1", "--target", "198.18.1.3", "--target",
                                    "198.18.1.1", "--target", "198.18.1.3", "--target", "198.18.1.3",
                                    "--timeout", "0.5", "--connect-timeout", "0.5", "--format", "json"});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QJsonArray machines =
        QJsonDocument::fromJson(run.out.toUtf8()).object().value("machines").toArray();
    // Five targets make two rows, with .1 first as it was named first.
    ASSERT_EQ(machines.size(), 2) << run.out.toStdString();
    EXPECT_EQ(machines[0].toObject()["status"].toString(), QStringLiteral("Up"));
    EXPECT_EQ(machines[1].toObject()["address"].toString(), QStringLiteral("198.18.1.3"));
    EXPECT_FALSE(machines[1].toObject()["ok"].toBool());
    // Each repeated address is reported once, with its count, on standard error.
    EXPECT_EQ(run.err.count(QStringLiteral("198.18.1.1 is named 2 times: it is served once")), 1)
        << run.err.toStdString();
    EXPECT_EQ(run.err.count(QStringLiteral("198.18.1.3 is named 3 times: it is served once")), 1);
    EXPECT_EQ(run.err.count(QStringLiteral("198.18.1.1  Connecting")), 1);
    plant.Stop();
    // The session number varies, so \d+ matches it; a single info request for .1 shows it was
    // polled once.
    const QRegularExpression infoRequest(QStringLiteral("198\\.18\\.1\\.1 #\\d+: info request"));
    EXPECT_EQ(plant.Log().count(infoRequest), 1) << plant.Log().toStdString();
}

// Host names, system IDs and comments with escape sequences reach the terminal as visible escapes.
TEST_F(SessionCommandsInNamespaces, DeviceTextWithControlCharactersIsPrintedEscaped)
{
    // Character references put control characters into HOSTNAME, MAC and COMMENT: escape
    // sequences, a carriage return before text shaped like another machine's row, U+202E, byte
    // 0x9B, a line feed before forged, and a bell.
    WriteAll(dir.filePath(QStringLiteral("fleet.xml")),
             "<FLEET><MACHINE><HOSTNAME>EVIL&#27;[2J&#27;[31m&#13;198.18.1.9  Ok.&#8238;gpj</HOSTNAME>"
             "<IF1><IP>198.18.1.1</IP></IF1><MAC>00:50&#155;2J&#10;forged</MAC>"
             "<VERSION>5v2r1-R</VERSION><COMMENT>&#7;bell</COMMENT><PASSWORD>secret</PASSWORD></MACHINE>"
             "</FLEET>");
    StartSim({"--fleet", dir.filePath(QStringLiteral("fleet.xml"))});
    const ProcessRun poll = Tovictl({"poll", "--target", "198.18.1.1"});
    ASSERT_EQ(poll.exitCode, 0) << poll.err.toStdString();
    EXPECT_EQ(poll.out, QStringLiteral("198.18.1.1  Up  EVIL\\x1B[2J\\x1B[31m\\x0D198.18.1.9  Ok.\\u202Egpj  "
                                       "00:50\\x9B2J\\x0Aforged  5v2r1-R\n"))
        << poll.out.toStdString();
    const ProcessRun table = Tovictl({"discover", "--wait", "1"});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    // The discovery table escapes the same way.
    EXPECT_TRUE(table.out.contains(QStringLiteral("EVIL\\x1B[2J"))) << table.out.toStdString();
    const ProcessRun debug = Tovictl({"discover", "--wait", "1", "--debug", "--format", "xml"});
    // Every character of the standard output and error of all three runs is checked, the debug XML
    // dump included.
    for (const ProcessRun* run : {&poll, &table, &debug}) {
        for (const QString& text : {run->out, run->err}) {
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QChar c = text[i];
                // A line feed counts as a line break, and a carriage return does only when a line
                // feed follows it.
                const bool lineBreak = c == u'\n' || (c == u'\r' && text.mid(i + 1, 1) == u"\n");
                // Control means any character below space that is not a line break, DEL and the C1
                // range up to 0x9F, and U+202E.
                const bool control =
                    (c < u' ' && !lineBreak) || (c >= u'\x7f' && c <= u'\x9f') || c == u'\u202E';
                ASSERT_FALSE(control)
                    << "raw U+" << std::hex << int(c.unicode()) << " in " << text.toStdString();
            }
        }
        // A line break in a value never starts a line of its own (the debug dump keeps the datagram's
        // layout).
        EXPECT_FALSE(run->out.contains(QStringLiteral("\nforged"))) << run->out.toStdString();
    }
}

// restart --verify holds each machine's row until it answers again: "Ok. Back.", or a failure when it stays
// away past --verify-wait.
TEST_F(SessionCommandsInNamespaces, RestartVerifyWaitsUntilTheMachineIsBack)
{
    // Two rounds: in one the machine comes back after its restart, in the other the staydown fault
    // keeps it away.
    for (const bool staysDown : {false, true}) {
        // --restart-seconds 0.3 brings the machine back well inside --verify-wait 2.
        QStringList arguments{"--count", "1", "--password-file", passwordFile, "--restart-seconds", "0.3"};
        if (staysDown)
            arguments << "--session-fault"
                      << "staydown";
        StartSim(arguments);
        const ProcessRun run = Tovictl({"restart", "--target", "198.18.1.1", "--password-file", passwordFile,
                                        "--verify", "--verify-wait", "2"});
        // Stopping the plant ends each round, so the next StartSim begins afresh.
        plant.Stop();
        EXPECT_EQ(run.exitCode, staysDown ? 1 : 0) << run.err.toStdString();
        EXPECT_EQ(run.out, staysDown ? QStringLiteral("198.18.1.1  Restarted, not back after 2 s\n")
                                     : QStringLiteral("198.18.1.1  Ok. Back.\n"))
            << run.err.toStdString();
        // In both rounds the restart itself succeeds before the wait begins.
        EXPECT_TRUE(
            run.err.contains(QStringLiteral("198.18.1.1  Ok.\n198.18.1.1  Restarted. Waiting for it to "
                                            "answer...\n")))
            << run.err.toStdString();
    }
    // --verify belongs to restart among the session commands.
    const ProcessRun poll = Tovictl({"poll", "--target", "198.18.1.1", "--verify"});
    // Status 2: --verify given to poll is a command-line error.
    EXPECT_EQ(poll.exitCode, 2);
    EXPECT_TRUE(poll.err.contains(QStringLiteral("--verify belongs to restart"))) << poll.err.toStdString();
}
