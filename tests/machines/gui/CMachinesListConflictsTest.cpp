// The conflict marks are kept incrementally (rows hashed by address). This checks them after every step
// of a random run against the pairwise rule applied literally to every row of both lists.

#include "MachineListFixture.h"

#include <optional>
#include <random>

namespace {

std::optional<uint32_t> AddressOf(const CMachine& record)
{
    const QString text = record.PortAddressText();
    if (text.isEmpty())
        return std::nullopt;
    CIpAddress address;
    address.FromText(text);
    return address.Value();
}

// Every pair of local rows with one address; every local and user row with one address and different
// system IDs.
std::vector<bool> PairwiseMarks(const std::vector<const CMachine*>& local,
                                const std::vector<const CMachine*>& user)
{
    std::vector<bool> marks(local.size() + user.size(), false);
    for (size_t i = 0; i < local.size(); ++i) {
        const auto a = AddressOf(*local[i]);
        for (size_t j = i + 1; j < local.size(); ++j) {
            const auto b = AddressOf(*local[j]);
            if (a && b && *a == *b)
                marks[i] = marks[j] = true;
        }
        for (size_t j = 0; j < user.size(); ++j) {
            const auto b = AddressOf(*user[j]);
            if (a && b && *a == *b && local[i]->systemId != user[j]->systemId)
                marks[i] = marks[local.size() + j] = true;
        }
    }
    return marks;
}

std::vector<const CMachine*> Records(const CMachinesListCtrl& list)
{
    std::vector<const CMachine*> records;
    for (int row = 0; row < list.RowCount(); ++row)
        records.push_back(list.RecordAt<CMachine>(row));
    return records;
}

class RandomConflicts : public MachineLists
{
protected:
    void ExpectMarksMatchPairwiseRule(int step)
    {
        local.CheckConflicts();
        const std::vector<const CMachine*> localRows = Records(local);
        const std::vector<const CMachine*> userRows = Records(user);
        const std::vector<bool> marks = PairwiseMarks(localRows, userRows);
        for (size_t i = 0; i < localRows.size(); ++i) {
            ASSERT_EQ(localRows[i]->conflict, marks[i]) << "step " << step << " local row " << i;
            ASSERT_EQ(local.RowColour(int(i)), CMachinesListCtrl::NormalColour(*localRows[i])) << step;
        }
        for (size_t j = 0; j < userRows.size(); ++j) {
            ASSERT_EQ(userRows[j]->conflict, marks[localRows.size() + j]) << "step " << step << " user " << j;
            ASSERT_EQ(user.RowColour(int(j)), CMachinesListCtrl::NormalColour(*userRows[j])) << step;
        }
    }
};

TEST_F(RandomConflicts, MarksEqualThePairwiseRule)
{
    std::mt19937 random(20261213);
    const auto pick = [&](const QStringList& pool) { return pool[int(random() % unsigned(pool.size()))]; };
    // Few addresses and system IDs, so that rows meet often; texts that do not read count as 0.0.0.0.
    const QStringList addresses{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4",
                                "10.0.0.5", "0.0.0.0",  "dhcp",     "010.0.0.1"};
    const QStringList systemIds{"A", "B", "C", "D", "E", ""};
    int conflictsSeen = 0;

    for (int step = 0; step < 4000; ++step) {
        const unsigned op = random() % 100;
        if (op < 60) {
            Answer(pick(addresses), pick(systemIds), 1 + int(random() % 2));
        } else if (op < 72) {
            // A kept machine, shown in the user list.
            CMachine* record = Keep(QStringLiteral("10.1.0.%1").arg(random() % 40), {}, pick(systemIds));
            record->ip[0] = random() % 5 == 0 ? QString() : pick(addresses);
            record->ip[1] = pick(addresses);
            record->port = int(random() % 3);
            user.Machines().Reindex(*record);
            user.ShowRecord(record);
        } else if (op < 80 && user.RowCount() > 0) {
            CMachine* record = user.RecordAt<CMachine>(int(random() % unsigned(user.RowCount())));
            if (random() % 2) {
                user.Machines().RemoveAndDelete(*user.Machines().KeyOf(*record));
            } else {
                record->ip[0] = pick(addresses);
                record->systemId = pick(systemIds);
                user.Machines().Reindex(*record);
                user.ShowRecord(record);
            }
        } else if (op < 84) {
            // The user list's filter bar hides and shows rows.
            if (!user.IsFilterBarOn())
                user.ShowFilterBar();
            user.Header()->SetFilterText(CMachinesListCtrl::ColSystemId, random() % 2 ? pick(systemIds) : "");
        } else if (op < 86) {
            if (user.IsFilterBarOn())
                user.ShowFilterBar();
        } else if (op < 88) {
            local.Refresh(nullptr);
        } else if (op < 92 && local.RowCount() > 0) {
            // A poll brings new details for a discovered machine.
            CMachine* record = local.RecordAt<CMachine>(int(random() % unsigned(local.RowCount())));
            record->ip[record->port == 2 ? 1 : 0] = pick(addresses);
            local.ShowRecord(record);
        } else {
            local.CheckConflicts();
        }
        ExpectMarksMatchPairwiseRule(step);
        for (int row = 0; row < local.RowCount(); ++row)
            conflictsSeen += local.RecordAt<CMachine>(row)->conflict ? 1 : 0;
    }
    EXPECT_GT(conflictsSeen, 1000); // the run did meet conflicts
}

} // namespace
