// tovictl's staged rollouts: how --batch and --max-failures read, and what they come to for a run.

#include "session/CRolloutPlan.h"

#include <gtest/gtest.h>

// Each row gives the text, whether ReadAmount accepts it, and the count or share it yields. The
// rows show that spaces around a bare number are trimmed, a percent sign must follow the digits
// directly, and 0, 0%, negatives, fractions, a lone sign, an empty text and shares above 100% are
// refused. 1000000 still reads but 10000000 does not.
TEST(RolloutPlan, AmountsReadAsCountsOrShares)
{
    const struct
    {
        const char* text;
        bool ok;
        int value;
        bool percent;
    } cases[] = {
        {"5", true, 5, false},
        {"25%", true, 25, true},
        {"100%", true, 100, true},
        {" 3 ", true, 3, false},
        {"0", false, 0, false},
        {"0%", false, 0, false},
        {"101%", false, 0, false},
        {"-1", false, 0, false},
        {"5 %", false, 0, false},
        {"%", false, 0, false},
        {"1.5", false, 0, false},
        {"", false, 0, false},
        {"1000000", true, 1000000, false},
        {"10000000", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CRolloutPlan::Amount amount;
        // A refused text must leave the output untouched, so the 7 set here has to survive every
        // failing row.
        amount.value = 7; // kept when the text does not read
        EXPECT_EQ(CRolloutPlan::ReadAmount(QString::fromUtf8(c.text), amount), c.ok);
        EXPECT_EQ(amount.value, c.ok ? c.value : 7);
        if (c.ok) {
            // The percent flag is only checked on success, because a refused read may leave it as
            // it was.
            EXPECT_EQ(amount.percent, c.percent);
        }
    }
}

// Shares of the machine count round up and never drop below one machine. For example, 10% of 5 is
// 0.5, which becomes 1; 34% of 3 is 1.02, which becomes 2; 1% of 3 becomes 1. A count batch is
// capped at the run size (50 of 20 gives 20), but the count failure limit of 30 is kept as given.
// A run of zero machines still yields a batch of 1.
TEST(RolloutPlan, SharesRoundUpToWholeMachines)
{
    const struct
    {
        const char* batch; // empty: not given
        const char* maxFailures;
        int machines;
        int batchSize;
        int failureLimit;
    } cases[] = {
        {"", "", 20, 20, 0},                                // one batch of all, no limit
        {"5", "2", 20, 5, 2},     {"50", "30", 20, 20, 30}, // a batch never exceeds the run
        {"10%", "10%", 20, 2, 2}, {"10%", "10%", 5, 1, 1},  // at least one machine
        {"34%", "1%", 3, 2, 1},   {"100%", "100%", 7, 7, 7}, {"", "", 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.batch << " " << c.maxFailures << " of " << c.machines);
        CRolloutPlan plan;
        // An empty text stands for an option not given, so the plan keeps its defaults: one batch
        // of the whole run and no failure limit.
        if (*c.batch) {
            ASSERT_TRUE(CRolloutPlan::ReadAmount(QString::fromUtf8(c.batch), plan.batch));
        }
        if (*c.maxFailures) {
            ASSERT_TRUE(CRolloutPlan::ReadAmount(QString::fromUtf8(c.maxFailures), plan.maxFailures));
        }
        EXPECT_EQ(plan.BatchSize(c.machines), c.batchSize);
        EXPECT_EQ(plan.FailureLimit(c.machines), c.failureLimit);
    }
    // The text a machine's row shows when the failure limit has stopped the rollout before
    // reaching it.
    EXPECT_EQ(CRolloutPlan::SkippedText(2), QStringLiteral("Skipped: rollout stopped after 2 failures"));
}
