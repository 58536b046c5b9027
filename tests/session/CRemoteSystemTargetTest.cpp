/*
 * Tests the remote-system target. ForMachines must give empty, unfixed text for no machines, the
 * address for one machine, and "<multiple>" for several. TypedMachine must make an unkept machine
 * only from a complete IPv4 address, and only while no machine is selected.
 */
#include "session/CRemoteSystemTarget.h"
#include "TestHelpers.h"

#include "machines/CMachine.h"
#include "machines/CMachineList.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(CRemoteSystemTargetTest, TargetShowsTheMachines)
{
    CMachine a(Ip(u"198.18.1.2"), true);
    CMachine b(Ip(u"198.18.1.3"), true);
    CMachine c(Ip(u"198.18.1.4"), false);

    const CRemoteSystemTarget none = CRemoteSystemTarget::ForMachines({});
    EXPECT_EQ(none.text, QString());
    EXPECT_FALSE(none.fixed);
    const CRemoteSystemTarget one = CRemoteSystemTarget::ForMachines({&b});
    EXPECT_EQ(one.text, u"198.18.1.3"_s);
    EXPECT_TRUE(one.fixed);
    const CRemoteSystemTarget three = CRemoteSystemTarget::ForMachines({&a, &b, &c});
    EXPECT_EQ(three.text, u"<multiple>"_s);
    EXPECT_TRUE(three.fixed);
}

TEST(CRemoteSystemTargetTest, ATypedAddressBecomesARecordForTheRun)
{
    const std::unique_ptr<CMachine> typed = CRemoteSystemTarget::TypedMachine({}, u"198.18.1.50"_s);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->address, Ip(u"198.18.1.50"));
    EXPECT_FALSE(typed->kept);

    // Host names and incomplete addresses give no machine; only a full IPv4 address does.
    EXPECT_FALSE(CRemoteSystemTarget::TypedMachine({}, u"plc-north"_s)); // a host name serves nobody
    EXPECT_FALSE(CRemoteSystemTarget::TypedMachine({}, u"198.18.1"_s));
    EXPECT_FALSE(CRemoteSystemTarget::TypedMachine({}, QString()));
    CMachine selected(Ip(u"198.18.1.2"), true);
    // Once a machine is selected, the typed text is not turned into a machine.
    EXPECT_FALSE(CRemoteSystemTarget::TypedMachine({&selected}, u"198.18.1.50"_s));
}
