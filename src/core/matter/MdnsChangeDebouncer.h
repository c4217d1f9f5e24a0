// Turns a stream of interface changes into checks: one comes when the changes
// have been quiet for a while, at most a maximum delay after the first change
// of a burst, and never sooner than a minimum spacing after the previous check.
// Time is passed in, so it can be driven without waiting.
#pragma once

#include <chrono>
#include <optional>

namespace matter {
namespace core {

class MdnsChangeDebouncer
{
public:
    using Clock     = std::chrono::steady_clock;
    using Duration  = Clock::duration;
    using TimePoint = Clock::time_point;

    // A maximum delay below the quiet period is raised to it.
    MdnsChangeDebouncer(Duration quiet, Duration maxDelay, Duration minSpacing, TimePoint lastCheck);

    void OnChange(TimePoint now);
    // None while no change is pending.
    std::optional<TimePoint> Deadline() const;
    // True, once, when a check is due at now.
    bool TakeDue(TimePoint now);
    bool IsPending() const { return pending_; }

private:
    Duration quiet_;
    Duration maxDelay_;
    Duration minSpacing_;
    TimePoint lastCheck_;
    bool pending_ = false;
    TimePoint firstChange_;
    TimePoint lastChange_;
};

} // namespace core
} // namespace matter
