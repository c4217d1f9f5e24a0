/*
 * Checks how failed session attempts, counted by result, become the text that explains a failed
 * commissioning. Begin starts a count, RecordFailedAttempt adds to it only while the tracker is
 * active, and FailureMessage wraps the caller's stage text according to the totals. With nothing
 * counted, the stage text comes back unchanged.
 */
#include "core/matter/OperationalSessionTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using matter::core::OperationalAttemptResult;
using matter::core::OperationalSessionTracker;

const std::string kStage = "Commissioning failed at stage 31 (FindOperationalForCommissioningComplete): CHIP Error 0x00000032: Timeout";

TEST(OperationalSessionTracker, FailureMessageFromTheCountedAttempts)
{
    using R = OperationalAttemptResult;
    struct Case
    {
        std::vector<R> attempts;
        std::string expected;
    };
    // A single Busy is enough to select the busy text, even among time-outs: Busy, Timeout, Busy
    // reads "2 of 3". Without one, Timeout and OtherError are added up together. The noun follows
    // the total number of attempts, so a total of one stays singular.
    const std::vector<Case> cases = {
        { {}, kStage },
        { { R::Timeout },
          "Secure session to the device failed: 1 secure session (CASE) attempt failed after the device accepted our "
          "credentials (" + kStage + ")" },
        { { R::Timeout, R::OtherError, R::Timeout },
          "Secure session to the device failed: 3 secure session (CASE) attempts failed after the device accepted our "
          "credentials (" + kStage + ")" },
        { { R::Busy, R::Timeout, R::Busy },
          "Device busy with another controller: after accepting our credentials, the device answered busy to 2 of 3 secure "
          "session (CASE) attempts, so it is still finishing a session with another controller (" + kStage + ")" },
        { { R::Busy },
          "Device busy with another controller: after accepting our credentials, the device answered busy to 1 of 1 secure "
          "session (CASE) attempt, so it is still finishing a session with another controller (" + kStage + ")" },
    };
    for (const Case & c : cases)
    {
        OperationalSessionTracker tracker;
        tracker.Begin();
        for (R r : c.attempts)
            tracker.RecordFailedAttempt(r);
        EXPECT_EQ(tracker.FailureMessage(kStage), c.expected) << c.attempts.size();
    }
}

TEST(OperationalSessionTracker, CountsOnlyWhileActive)
{
    OperationalSessionTracker tracker;
    // A new tracker is inactive, so a result that arrives before Begin is dropped.
    tracker.RecordFailedAttempt(OperationalAttemptResult::Busy);
    EXPECT_EQ(tracker.FailedAttempts(), 0);
    EXPECT_EQ(tracker.FailureMessage(kStage), kStage);

    tracker.Begin();
    tracker.RecordFailedAttempt(OperationalAttemptResult::Busy);
    tracker.RecordFailedAttempt(OperationalAttemptResult::Timeout);
    EXPECT_EQ(tracker.FailedAttempts(), 2);
    EXPECT_EQ(tracker.BusyAttempts(), 1);

    // Begin starts a new count; Reset stops counting and forgets.
    tracker.Begin();
    // The two attempts of the previous count are gone although Reset was not called in between.
    EXPECT_EQ(tracker.FailedAttempts(), 0);
    tracker.RecordFailedAttempt(OperationalAttemptResult::Timeout);
    tracker.Reset();
    EXPECT_FALSE(tracker.Active());
    // Reset has ended the counting, so this attempt must not show up in the total.
    tracker.RecordFailedAttempt(OperationalAttemptResult::Timeout);
    EXPECT_EQ(tracker.FailedAttempts(), 0);
    EXPECT_EQ(tracker.FailureMessage(kStage), kStage);
}

} // namespace
