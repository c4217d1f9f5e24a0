/*
 * Keeps a running count of failures and of the busy answers among them, both started from zero by
 * Begin, and wraps a stage's error text in a sentence built from them.
 */
#include "core/matter/OperationalSessionTracker.h"

namespace matter::core {

void OperationalSessionTracker::Reset()
{
    active_         = false;
    failedAttempts_ = 0;
    busyAttempts_   = 0;
}

void OperationalSessionTracker::Begin()
{
    Reset();
    active_ = true;
}

void OperationalSessionTracker::RecordFailedAttempt(OperationalAttemptResult result)
{
    if (!active_)
        return;
    ++failedAttempts_;
    if (result == OperationalAttemptResult::Busy)
        ++busyAttempts_;
}

std::string OperationalSessionTracker::FailureMessage(const std::string & stageFailure) const
{
    if (!active_ || failedAttempts_ == 0)
        return stageFailure;

    std::string attempts = std::to_string(failedAttempts_) + " secure session (CASE) attempt";
    // Both texts below reuse this phrase: 1 gives "1 secure session (CASE) attempt", 3 gives "3
    // secure session (CASE) attempts".
    if (failedAttempts_ != 1)
        attempts += "s";

    if (busyAttempts_ == 0)
        return "Secure session to the device failed: " + attempts + " failed after the device accepted our credentials (" +
            stageFailure + ")";
    // One busy answer is enough: 3 failures with 1 busy read "busy to 1 of 3".
    return "Device busy with another controller: after accepting our credentials, the device answered busy to " +
        std::to_string(busyAttempts_) + " of " + attempts +
        ", so it is still finishing a session with another controller (" + stageFailure + ")";
}

} // namespace matter::core
