// The lists' titles and the status bar's counts.

#include "machines/CFleetCounts.h"
#include "machines/CMachine.h"
#include "machines/CMachineMap.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Four kept machines: numbers 1 to 3 answered, 4 still waiting, and 2 marked as an address
// conflict.
TEST(CFleetCounts, CountsAndTitles)
{
    CMachineMap map;
    for (int n = 1; n <= 4; ++n) {
        CMachine& record = map.Create(CIpAddress::FromOctets(198, 18, 1, quint8(n)), true);
        record.answerState = n <= 3 ? CMachine::AnswerAnswered : CMachine::AnswerWaiting;
        record.conflict = n == 2;
    }
    const CFleetCounts counts = CFleetCounts::Of(map);
    EXPECT_EQ(counts.total, 4);
    EXPECT_EQ(counts.answered, 3);
    EXPECT_EQ(counts.silent, 1);
    EXPECT_EQ(counts.conflicts, 1);

    // shown is how many rows the filters leave. With 4 the title is the bare total, with 2 both
    // numbers appear, and with 0 the title says why the list is empty.
    struct Case
    {
        int shown;
        QString title;
    } cases[] = {{4, u"My machines (4)"_s},
                 {2, u"My machines (4, 2 shown)"_s},
                 {0, u"My machines (4): the filters hide every machine"_s}};
    for (const Case& c : cases)
        EXPECT_EQ(CFleetCounts::UserTitle(counts, c.shown), c.title);
    // The conflict count appears only when it is non-zero, as the empty CFleetCounts shows.
    EXPECT_EQ(CFleetCounts::LocalTitle(counts), u"On the network (4, 1 address conflict)"_s);
    EXPECT_EQ(CFleetCounts::LocalTitle(CFleetCounts{}), u"On the network (0)"_s);
    CFleetCounts two = counts;
    two.conflicts = 2;
    two.answered = 2;
    two.silent = 0;
    // The first argument fills the network part and the second the "My machines" part. The
    // conflict count is their sum, 2 + 1 = 3.
    EXPECT_EQ(CFleetCounts::StatusText(two, counts),
              u"My machines: 3 answered, 1 silent; network: 2 answered, 0 silent; 3 address conflicts"_s);
}
