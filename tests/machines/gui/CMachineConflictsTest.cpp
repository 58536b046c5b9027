/*
 * Tests CMachineConflicts: the address a record is checked under, and the queue of rows reported
 * with RowShown, which Resolve works through and marks. Rows shown and cleared many times without
 * a Resolve must not pile up in the queue.
 */
#include "machines/gui/CMachineConflicts.h"

#include "machines/CMachine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Makes an unkept record with a blank key address, then sets ip[0] and systemId from the
// arguments.
std::unique_ptr<CMachine> Record(const char* ip, const char* systemId)
{
    auto record = std::make_unique<CMachine>(CIpAddress(), false);
    record->ip[0] = QString::fromLatin1(ip);
    record->systemId = QString::fromLatin1(systemId);
    return record;
}

TEST(MachineConflicts, AddressOfARecord)
{
    EXPECT_EQ(CMachineConflicts::ConflictAddress(*Record("", "A")), std::nullopt);
    EXPECT_EQ(CMachineConflicts::ConflictAddress(*Record("dhcp", "A")), 0u);
    EXPECT_EQ(CMachineConflicts::ConflictAddress(*Record("10.0.0.1", "A")), 0x0A000001u);
    auto second = Record("10.0.0.1", "A");
    second->port = 2;
    second->ip[1] = "10.0.0.2";
    EXPECT_EQ(CMachineConflicts::ConflictAddress(*second), 0x0A000002u);
}

// Rows shown and removed over and over without a Resolve (the user list never resolves its own marks)
// leave no growing backlog.
TEST(MachineConflicts, RowsComingAndGoingWithoutResolveStayBounded)
{
    CMachineConflicts conflicts;
    std::vector<std::unique_ptr<CMachine>> records;
    for (int i = 0; i < 100; ++i)
        records.push_back(Record("10.0.0.1", i % 2 ? "A" : "B"));
    for (int round = 0; round < 200; ++round) {
        for (auto& record : records)
            conflicts.RowShown(CMachineConflicts::Own, *record);
        conflicts.SideCleared(CMachineConflicts::Own);
    }
    // After 200 rounds of 100 rows each, the queue must stay within twice the row count plus 64.
    EXPECT_LE(conflicts.PendingCount(), 2 * records.size() + 64);
    for (auto& record : records)
        conflicts.RowShown(CMachineConflicts::Own, *record);
    int rewrites = 0;
    conflicts.Resolve([&](CMachineConflicts::Side, CMachine&) { ++rewrites; });
    EXPECT_EQ(rewrites, 100);
    for (const auto& record : records)
        EXPECT_TRUE(record->conflict);
}

} // namespace
