// Identify periods: commands and initial reads set them (and may end them),
// reports only extend them; queries round up and forget periods that are over.
#include "core/matter/IdentifyTracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using matter::core::ActiveIdentify;
using matter::core::IdentifyTracker;
using namespace std::chrono_literals;

namespace {

// Times are handed to the tracker as arguments, so the tests count from this fixed instant and
// never sleep or read a clock.
const IdentifyTracker::TimePoint kT0{ std::chrono::hours(5) };

struct Step
{
    // Record or RecordReport at kT0 + at.
    bool report;
    uint64_t node;
    uint16_t seconds;
    std::chrono::milliseconds at;
};

// The steps run in order on a new tracker, which is then queried once at kT0 + queryAt.
struct Case
{
    const char * name;
    std::vector<Step> steps;
    std::chrono::milliseconds queryAt;
    std::vector<ActiveIdentify> expected;
};

TEST(IdentifyTracker, PeriodsFromCommandsAndReports)
{
    // In the first case the command ends at 10 s and the report would end at 1 + 8 = 9 s, so 10 s
    // stands; at 9.5 s the half second left rounds up to 1. In the second the report moves the end
    // to 1 + 30 = 31 s, which leaves 20 s at 11 s.
    const std::vector<Case> cases = {
        { "a later, shorter report keeps the command's end", { { false, 1, 10, 0ms }, { true, 1, 8, 1000ms } }, 9500ms, { { 1, 1 } } },
        { "a longer report extends the period", { { false, 1, 10, 0ms }, { true, 1, 30, 1000ms } }, 11000ms, { { 1, 20 } } },
        { "a command may shorten a period", { { false, 1, 30, 0ms }, { false, 1, 5, 1000ms } }, 2000ms, { { 1, 4 } } },
        { "a command of 0 ends it at once", { { false, 1, 10, 0ms }, { false, 1, 0, 1000ms } }, 1000ms, {} },
        { "a report of 0 does not end it", { { false, 1, 10, 0ms }, { true, 1, 0, 1000ms } }, 9000ms, { { 1, 1 } } },
        { "a report alone starts a period", { { true, 2, 4, 0ms } }, 0ms, { { 2, 4 } } },
        { "2.5 s left reports 3", { { false, 3, 10, 0ms } }, 7500ms, { { 3, 3 } } },
        { "a query at the end does not list it", { { false, 3, 10, 0ms } }, 10000ms, {} },
        { "several nodes in node order", { { false, 9, 10, 0ms }, { false, 4, 10, 0ms } }, 1ms, { { 4, 10 }, { 9, 10 } } },
        { "nothing identifying", {}, 0ms, {} },
    };
    for (const Case & c : cases)
    {
        IdentifyTracker tracker;
        for (const Step & s : c.steps)
        {
            if (s.report)
                tracker.RecordReport(s.node, s.seconds, kT0 + s.at);
            else
                tracker.Record(s.node, s.seconds, kT0 + s.at);
        }
        // The comparison includes the order: node 9 is recorded before node 4, yet 4 has to be
        // listed first.
        EXPECT_EQ(tracker.Active(kT0 + c.queryAt), c.expected) << c.name;
    }
}

TEST(IdentifyTracker, AnEndedPeriodIsForgottenSoALaterReportStartsAfresh)
{
    IdentifyTracker tracker;
    tracker.Record(1, 10, kT0);
    // This query does more than check the result: asking at the very end of the period is what
    // makes the tracker drop it.
    EXPECT_TRUE(tracker.Active(kT0 + 10s).empty());
    // Had the old end been kept, this shorter report would not count.
    tracker.RecordReport(1, 2, kT0 + 11s);
    // The new period runs from 11 s to 13 s, so the full 2 seconds are left at 11 s.
    EXPECT_EQ(tracker.Active(kT0 + 11s), (std::vector<ActiveIdentify>{ { 1, 2 } }));
}

} // namespace
