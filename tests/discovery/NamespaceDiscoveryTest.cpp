// End to end: tovisim in a "plant" namespace, tovictl in a "desk" namespace, joined by a veth pair.
// Everything runs on private networks this test makes and removes; nothing reaches the host's own
// interfaces.

#include "base/CGXml.h"
#include "base/TextCodec.h"
#include "machines/CIpAddress.h"
#include "sim/CSimMachine.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "SimulatedPlant.h"
#include <unistd.h>

namespace {

QString Child(const CGXmlNode* element, QStringView path)
{
    const CGXmlNode* node = element->FindPath(path);
    return node ? node->GetText().toString() : QString();
}

} // namespace

TEST(NamespaceDiscovery, TovictlFindsEveryMachineOfTovisimAcrossAVethPair)
{
    PrivateNetwork network;
    QString reason;
    if (!network.Create(reason))
        GTEST_SKIP() << reason.toStdString();

    SimulatedPlant plant(network);
    ASSERT_TRUE(plant.Start({"--count", "50", "--first-address", "198.18.1.1", "--announce",
                             "00:50:C2:00:00:07", "--announce-every", "250"},
                            reason))
        << reason.toStdString();
    ASSERT_TRUE(plant.Log().startsWith("tovisim: 50 machines"));

    // The adapter list of the desk names its one veth end.
    ProcessRun adapters =
        Execute(network.ip, network.In(network.desk, QStringLiteral(TOVICTL_PATH), {"adapters"}));
    ASSERT_EQ(adapters.exitCode, 0) << adapters.err.toStdString();
    QStringList adapterLines = adapters.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(adapterLines.size(), 1) << adapters.out.toStdString();
    EXPECT_TRUE(adapterLines[0].startsWith(QStringLiteral("0  ")) &&
                adapterLines[0].endsWith("(198.18.0.1)"));

    const QStringList discover = {"discover", "--adapter", "0", "--wait", "2", "--format", "xml", "--debug"};
    ProcessRun found = Execute(network.ip, network.In(network.desk, QStringLiteral(TOVICTL_PATH), discover));
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    EXPECT_EQ(found.err.count(QStringLiteral("Interface 198.18.0.1 : Broadcast ok")), 1)
        << found.err.toStdString();
    EXPECT_TRUE(found.err.contains(QStringLiteral("Interface 127.0.0.1 : Loopback")));
    // The machine whose ident button is held announces itself by broadcast, unasked.
    EXPECT_TRUE(found.err.contains(QStringLiteral("<IDENTBUTTON>1</IDENTBUTTON>")));

    CGXml list;
    QString error;
    ASSERT_EQ(list.ParseText(u"tovictl", found.out, error, 256, u"MACHINES"), XmlOk) << error.toStdString();
    QHash<QString, const CGXmlNode*> byKey;
    for (const CGXmlNode* machine = list.GetRoot()->GetFirstChild(); machine; machine = machine->GetNext())
        byKey.insert(Child(machine, u"KEY"), machine);
    ASSERT_EQ(byKey.size(), 50);
    for (int n = 0; n < 50; ++n) {
        const CSimMachine expected =
            CSimMachine::Generated(n, CIpAddress::FromOctets(198, 18, 1, uint8_t(n + 1)));
        const CGXmlNode* machine = byKey.value(expected.ip[0]);
        ASSERT_TRUE(machine) << expected.ip[0].toStdString();
        EXPECT_EQ(Child(machine, u"HOSTNAME"), expected.hostName);
        EXPECT_EQ(Child(machine, u"MAC"), expected.systemId);
        EXPECT_EQ(Child(machine, u"CONFIG"), expected.config);
        EXPECT_EQ(Child(machine, u"APPVERSION"), expected.appVersion);
        EXPECT_EQ(Child(machine, u"APPGUID"), expected.appGuid);
        EXPECT_EQ(Child(machine, u"VERSION"), expected.version);
        EXPECT_EQ(Child(machine, u"ALTERA"), expected.ioFirmware);
        EXPECT_EQ(Child(machine, u"IF1 IP"), expected.ip[0]);
        EXPECT_EQ(Child(machine, u"IF1 GATEWAY"), expected.gateway);
        EXPECT_EQ(Child(machine, u"IF"), QStringLiteral("1"));
    }

    // A second interface in the desk: the query goes out twice. The replies to the second address
    // arrive on the other adapter and are not kept, so the list is the same.
    ASSERT_TRUE(network.Link(QStringLiteral("198.19.0"), reason)) << reason.toStdString();
    ProcessRun twice = Execute(network.ip, network.In(network.desk, QStringLiteral(TOVICTL_PATH),
                                                      {"discover", "--wait", "2", "--adapter", "0"}));
    ASSERT_EQ(twice.exitCode, 0) << twice.err.toStdString();
    EXPECT_EQ(twice.err.count(QStringLiteral(" : Broadcast ok")), 2) << twice.err.toStdString();
    EXPECT_TRUE(twice.err.contains(QStringLiteral("Interface 198.18.0.1 : Broadcast ok")));
    EXPECT_TRUE(twice.err.contains(QStringLiteral("Interface 198.19.0.1 : Broadcast ok")));
    EXPECT_TRUE(twice.err.contains(QStringLiteral("tovictl: 50 machines found"))) << twice.err.toStdString();
    EXPECT_EQ(twice.out.count(u'\n'), 51); // the header and 50 rows

    plant.Stop();
    const QString simLog = plant.Log();
    EXPECT_TRUE(simLog.contains(QStringLiteral("query from 198.19.0.1: 50 replies"))) << simLog.toStdString();
}
