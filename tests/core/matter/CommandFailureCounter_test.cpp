/*
 * Checks how consecutive command failures per node lead to marking a device offline. RecordFailure
 * raises a node's count, RecordSuccess clears it, and ShouldMarkOffline compares it with the
 * threshold without changing it. Log lines are checked too, including the cases that must stay
 * silent.
 */
#include "core/matter/CommandFailureCounter.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using matter::core::CommandFailureCounter;

TEST(CommandFailureCounter, CountsConsecutiveFailuresPerNodeUntilASuccess)
{
    testsupport::LogCapture logs;
    CommandFailureCounter counter(spdlog::default_logger());
    counter.SetThreshold(2);

    counter.RecordFailure(7);
    EXPECT_FALSE(counter.ShouldMarkOffline(7));
    EXPECT_TRUE(logs.Has(spdlog::level::debug, "Device 7 failure count: 1/2, not marking offline yet"));
    counter.RecordFailure(7);
    EXPECT_TRUE(counter.ShouldMarkOffline(7));
    EXPECT_TRUE(logs.Has(spdlog::level::warn, "Device 7 reached failure threshold (2/2), marking offline"));
    // Asking does not consume the count; another node is unaffected.
    EXPECT_TRUE(counter.ShouldMarkOffline(7));
    EXPECT_FALSE(counter.ShouldMarkOffline(8));

    counter.RecordSuccess(7);
    EXPECT_TRUE(logs.Has(spdlog::level::debug, "Resetting consecutive failures for node 7 (was: 2)"));
    EXPECT_FALSE(counter.ShouldMarkOffline(7));
    // One failure after the reset is 1 of 2 again; a count that had survived would be 3 and reach
    // the threshold.
    counter.RecordFailure(7);
    EXPECT_FALSE(counter.ShouldMarkOffline(7));
}

TEST(CommandFailureCounter, SuccessOfANodeWithoutFailuresLogsNothing)
{
    testsupport::LogCapture logs;
    CommandFailureCounter counter(spdlog::default_logger());
    counter.RecordSuccess(3);
    EXPECT_TRUE(logs.Lines().empty());
}

TEST(CommandFailureCounter, ThresholdOfZeroOrBelowNeverMarksAndLogsNothing)
{
    // A plain "count >= threshold" would be true for all three values, so they need their own
    // check.
    for (int threshold : { 0, -1, INT_MIN })
    {
        testsupport::LogCapture logs;
        CommandFailureCounter counter(spdlog::default_logger());
        counter.SetThreshold(threshold);
        counter.RecordFailure(5);
        // Taken after RecordFailure, so only lines from ShouldMarkOffline can make the sizes
        // differ.
        const size_t before = logs.Lines().size();
        EXPECT_FALSE(counter.ShouldMarkOffline(5)) << threshold;
        EXPECT_EQ(logs.Lines().size(), before) << threshold;
    }
}

} // namespace
