// Counts the failed operational-session (CASE) attempts to a device during the
// find-operational stages of one commissioning, and how many the device
// answered "busy", and turns them into the text shown when those stages fail.
// Matter thread only; no locking.
#pragma once

#include <string>

namespace matter::core {

enum class OperationalAttemptResult
{
    Busy       = 0,
    Timeout    = 1,
    OtherError = 2,
};

class OperationalSessionTracker
{
public:
    void Reset();
    // Reset, then watch.
    void Begin();
    // Counts only while watching; a busy answer is also a failed attempt.
    void RecordFailedAttempt(OperationalAttemptResult result);

    // The stage text unchanged when nothing was counted, else the text that
    // names the failed attempts (and the busy ones) around it.
    std::string FailureMessage(const std::string & stageFailure) const;

    bool Active() const { return active_; }
    int FailedAttempts() const { return failedAttempts_; }
    int BusyAttempts() const { return busyAttempts_; }

private:
    bool active_        = false;
    int failedAttempts_ = 0;
    int busyAttempts_   = 0;
};

} // namespace matter::core
