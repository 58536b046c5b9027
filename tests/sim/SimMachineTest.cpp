/*
 * Checks the simulator from the receiving side. A machine, either generated or loaded from a file,
 * builds its reply datagram, and Apply runs it through the system's XML parse and
 * CMachineMap::ApplyReply. Each field and each fault is judged by the record that comes out, or by
 * there being none. Fleet files are written to a temporary folder and loaded with LoadFile, both
 * good files and files that must fail with an error text.
 */
#include "base/CGXml.h"
#include "base/TextCodec.h"
#include "machines/CMachineMap.h"
#include "sim/CSimFleet.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What the system makes of a machine's reply datagram: the record ApplyReply files, or none.
CMachine* Apply(CMachineMap& map, const QByteArray& datagram)
{
    CGXml reply;
    QString error;
    // A datagram the parse refuses gives no record, and the map is not touched.
    if (reply.ParseText(u"Broadcast", FromUtf8(datagram), error, 256, u"TOVI") != XmlOk)
        return nullptr;
    return map.ApplyReply(reply);
}

QString WriteFile(const QTemporaryDir& dir, const char* text)
{
    // The file name is always the same; each caller passes its own QTemporaryDir, which removes
    // the file when it goes.
    QString path = dir.filePath(QStringLiteral("fleet.xml"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

} // namespace

TEST(SimMachine, AGeneratedMachinesReplyIsReadBackWithEveryField)
{
    // The host name and the system ID checked below both carry 42 (0x2A), the last octet of the
    // address.
    CSimMachine machine = CSimMachine::Generated(41, CIpAddress::FromOctets(198, 18, 1, 42));
    CMachineMap map;
    CMachine* record = Apply(map, machine.ReplyDatagram(false));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->address.ToText(), QStringLiteral("198.18.1.42"));
    EXPECT_EQ(record->hostName, QStringLiteral("TOVI-0042"));
    EXPECT_EQ(record->systemId, QStringLiteral("00:50:C2:00:00:2A"));
    EXPECT_EQ(record->config, machine.config);
    EXPECT_EQ(record->appVersion, machine.appVersion);
    EXPECT_EQ(record->appGuid, machine.appGuid);
    EXPECT_EQ(record->setup, QStringLiteral("Base"));
    EXPECT_EQ(record->FirmwareText(), machine.version);
    EXPECT_EQ(record->ioFirmware, machine.ioFirmware);
    EXPECT_EQ(record->port, 1);
    EXPECT_EQ(record->gateway, QStringLiteral("198.18.0.254"));
    EXPECT_EQ(record->identCountdown, 0);
    // Asked with true, the same machine reports an ident countdown of 59 where false gave 0.
    EXPECT_EQ(Apply(map, machine.ReplyDatagram(true))->identCountdown, 59);

    // Distinct addresses and system IDs across a generated fleet.
    CSimFleet fleet;
    fleet.Generate(300, CIpAddress::FromOctets(127, 1, 0, 1));
    CMachineMap all;
    for (const CSimMachine& m : fleet.Machines())
        Apply(all, m.ReplyDatagram(false));
    EXPECT_EQ(all.Count(), 300);
}

TEST(SimMachine, FaultsShapeTheDatagram)
{
    CSimMachine machine = CSimMachine::Generated(0, CIpAddress::FromOctets(10, 0, 0, 1));
    CMachineMap map;
    machine.fault = CSimMachine::Fault::Silent;
    // Silent gives no datagram at all; Malformed and NotTovi give bytes that produce no record.
    EXPECT_TRUE(machine.ReplyDatagram(false).isEmpty());
    machine.fault = CSimMachine::Fault::Malformed;
    EXPECT_FALSE(Apply(map, machine.ReplyDatagram(false)));
    machine.fault = CSimMachine::Fault::NotTovi;
    EXPECT_FALSE(Apply(map, machine.ReplyDatagram(false)));

    machine.fault = CSimMachine::Fault::Oversize;
    QByteArray oversize = machine.ReplyDatagram(true);
    EXPECT_EQ(oversize.size(), 1024);
    EXPECT_TRUE(Apply(map, oversize)); // well-formed: only its size makes the listener drop it

    // A non-ASCII host name: Latin-1 writes é as one byte where UTF-8 uses two, so the Latin1
    // fault changes the bytes.
    machine.hostName = QString::fromUtf8("Caf\xC3\xA9");
    machine.fault = CSimMachine::Fault::Latin1;
    QByteArray latin1 = machine.ReplyDatagram(false);
    QString strict;
    EXPECT_FALSE(DecodeUtf8Strict(latin1, strict));
    // The strict check rejects the bytes, yet the host name matches, so Apply's reading does not
    // require valid UTF-8.
    EXPECT_EQ(Apply(map, latin1)->hostName, machine.hostName);
}

TEST(SimFleet, ReadsMachinesFromAFleetFile)
{
    QTemporaryDir dir;
    // The first machine names its board with an empty K101 element and uses interface 1. The
    // second has only interface 2, selected by IF 2, along with a fault, a setup and a latency.
    const char* text = "<FLEET>\n"
                       " <MACHINE><K101/><HOSTNAME>press</HOSTNAME><IF1><IP>10.0.0.5</IP></IF1>"
                       "<VERSION>3v1r0-K</VERSION><MAC>AA</MAC></MACHINE>\n"
                       " <MACHINE><IF2><IP>10.9.0.6</IP></IF2><IF>2</IF><MAC>BB</MAC><FAULT>oversize</FAULT>"
                       "<SETUP>Night</SETUP><LATENCY>40</LATENCY></MACHINE>\n"
                       "</FLEET>";
    CSimFleet fleet;
    QString error;
    ASSERT_TRUE(fleet.LoadFile(WriteFile(dir, text), error)) << error.toStdString();
    ASSERT_EQ(fleet.Machines().size(), 2u);
    const CSimMachine& press = fleet.Machines()[0];
    EXPECT_EQ(press.board, QStringLiteral("K101"));
    EXPECT_EQ(press.Address().ToText(), QStringLiteral("10.0.0.5"));
    // With no SETUP element the setup is "Base".
    EXPECT_EQ(press.setup, QStringLiteral("Base"));
    const CSimMachine* second = fleet.FindBySystemId(u"BB");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Address().ToText(), QStringLiteral("10.9.0.6"));
    EXPECT_EQ(second->fault, CSimMachine::Fault::Oversize);
    EXPECT_EQ(second->setup, QStringLiteral("Night"));
    EXPECT_EQ(second->latencyMs, 40);
    EXPECT_EQ(press.latencyMs, -1); // tovisim --latency, else none
    EXPECT_EQ(fleet.FindByAddress(CIpAddress::FromOctets(10, 0, 0, 5)), &fleet.Machines()[0]);

    // The board model reaches the record.
    CMachineMap map;
    CMachine* record = Apply(map, press.ReplyDatagram(false));
    ASSERT_TRUE(record);
    // The board element K101 comes back as model 101.
    EXPECT_EQ(record->boardModel, 101);
}

TEST(SimFleet, RejectsBadFleetFiles)
{
    // Each text must fail on its own account: wrong root, no machine, no address, an IF of 3, an
    // unknown fault name, and a latency that is negative or not a number.
    const char* cases[] = {
        "<MACHINES><MACHINE><IF1><IP>10.0.0.5</IP></IF1></MACHINE></MACHINES>", // wrong root
        "<FLEET></FLEET>",                                                      // no machines
        "<FLEET><MACHINE><MAC>AA</MAC></MACHINE></FLEET>",                      // no address
        "<FLEET><MACHINE><IF>3</IF><IF1><IP>10.0.0.5</IP></IF1></MACHINE></FLEET>",
        "<FLEET><MACHINE><IF1><IP>10.0.0.5</IP></IF1><FAULT>smoke</FAULT></MACHINE></FLEET>",
        "<FLEET><MACHINE><IF1><IP>10.0.0.5</IP></IF1><LATENCY>-5</LATENCY></MACHINE></FLEET>",
        "<FLEET><MACHINE><IF1><IP>10.0.0.5</IP></IF1><LATENCY>soon</LATENCY></MACHINE></FLEET>",
    };
    for (const char* text : cases) {
        QTemporaryDir dir;
        CSimFleet fleet;
        QString error;
        EXPECT_FALSE(fleet.LoadFile(WriteFile(dir, text), error)) << text;
        // A refusal must also say why, through error.
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}
