// The per-node setup back-off: its delay table, its clamps and its time
// arithmetic, driven with made-up steady-clock time points.
#include "core/matter/SetupRetryBackoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using matter::core::SetupRetryBackoff;
using std::chrono::milliseconds;
using std::chrono::seconds;

const SetupRetryBackoff::TimePoint kStart = SetupRetryBackoff::TimePoint() + std::chrono::hours(100);

TEST(SetupRetryBackoff, DelayTable)
{
    struct Case
    {
        SetupRetryBackoff::Duration base;
        SetupRetryBackoff::Duration max;
        std::vector<int64_t> secondsForFailures; // index = failure count
    } cases[] = {
        { seconds(60), seconds(1800), { 0, 60, 120, 240, 480, 960, 1800, 1800, 1800 } },
        // A base below 1 s is 1 s.
        { milliseconds(500), seconds(8), { 0, 1, 2, 4, 8, 8 } },
        { seconds(0), seconds(3), { 0, 1, 2, 3, 3 } },
        // A ceiling below the base is the base.
        { seconds(60), seconds(30), { 0, 60, 60, 60 } },
        // Half the ceiling reached: the next step is the ceiling, not a double.
        { seconds(60), seconds(100), { 0, 60, 100, 100 } },
        { seconds(10), seconds(50), { 0, 10, 20, 40, 50, 50 } },
    };
    for (const Case & c : cases)
    {
        SetupRetryBackoff backoff(c.base, c.max);
        for (size_t n = 0; n < c.secondsForFailures.size(); ++n)
            EXPECT_EQ(backoff.DelayForFailureCount(static_cast<uint32_t>(n)), seconds(c.secondsForFailures[n]))
                << "base " << c.base.count() << " max " << c.max.count() << " failures " << n;
    }
    SetupRetryBackoff backoff(seconds(60), seconds(1800));
    EXPECT_EQ(backoff.DelayForFailureCount(UINT32_MAX), seconds(1800));
}

TEST(SetupRetryBackoff, FailuresSetTheCooldown)
{
    SetupRetryBackoff backoff(seconds(60), seconds(1800));
    const uint64_t node = 7;

    // Without state: allowed, nothing to wait, no run.
    EXPECT_TRUE(backoff.IsAttemptAllowed(node, kStart));
    EXPECT_EQ(backoff.RemainingCooldown(node, kStart), seconds(0));
    EXPECT_EQ(backoff.TimeSinceFirstFailure(node, kStart), seconds(0));

    EXPECT_EQ(backoff.RecordFailure(node, kStart), 1u);
    EXPECT_FALSE(backoff.IsAttemptAllowed(node, kStart + seconds(59)));
    EXPECT_EQ(backoff.RemainingCooldown(node, kStart + seconds(20)), seconds(40));
    EXPECT_EQ(backoff.RemainingCooldown(node, kStart + milliseconds(59500)), milliseconds(500));
    EXPECT_TRUE(backoff.IsAttemptAllowed(node, kStart + seconds(60))); // exactly at nextAllowed
    EXPECT_EQ(backoff.RemainingCooldown(node, kStart + seconds(60)), seconds(0));
    EXPECT_EQ(backoff.RemainingCooldown(node, kStart + seconds(90)), seconds(0));

    // The second failure counts from its own time; the run from the first.
    const auto second = kStart + seconds(70);
    EXPECT_EQ(backoff.RecordFailure(node, second), 2u);
    EXPECT_EQ(backoff.RemainingCooldown(node, second), seconds(120));
    EXPECT_FALSE(backoff.IsAttemptAllowed(node, second + seconds(119)));
    EXPECT_TRUE(backoff.IsAttemptAllowed(node, second + seconds(120)));
    EXPECT_EQ(backoff.TimeSinceFirstFailure(node, second + seconds(30)), seconds(100));

    // Other nodes are untouched.
    EXPECT_TRUE(backoff.IsAttemptAllowed(8, second));
    EXPECT_EQ(backoff.TimeSinceFirstFailure(8, second), seconds(0));

    // A reset starts a new run.
    backoff.Reset(node);
    EXPECT_TRUE(backoff.IsAttemptAllowed(node, second));
    EXPECT_EQ(backoff.TimeSinceFirstFailure(node, second), seconds(0));
    const auto later = second + std::chrono::hours(1);
    EXPECT_EQ(backoff.RecordFailure(node, later), 1u);
    EXPECT_EQ(backoff.RemainingCooldown(node, later), seconds(60));
    EXPECT_EQ(backoff.TimeSinceFirstFailure(node, later + seconds(5)), seconds(5));
    backoff.Reset(99); // unknown: nothing happens
}

TEST(SetupRetryBackoff, LongRunsStayAtTheCeiling)
{
    SetupRetryBackoff backoff(seconds(60), seconds(1800));
    auto now = kStart;
    uint32_t failures = 0;
    for (int i = 0; i < 100; ++i)
    {
        failures = backoff.RecordFailure(1, now);
        now += seconds(1);
    }
    EXPECT_EQ(failures, 100u);
    EXPECT_EQ(backoff.RemainingCooldown(1, now - seconds(1)), seconds(1800));
    EXPECT_EQ(backoff.TimeSinceFirstFailure(1, now), seconds(100));
}

} // namespace
