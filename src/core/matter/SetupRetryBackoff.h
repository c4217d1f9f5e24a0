// Per-node count of consecutive failed subscription setups and the cool-down
// before the next attempt, doubling from a base delay up to a ceiling. Time is
// passed in by the caller; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

namespace matter {
namespace core {

class SetupRetryBackoff
{
public:
    using Clock     = std::chrono::steady_clock;
    using Duration  = Clock::duration;
    using TimePoint = Clock::time_point;

    struct NodeState
    {
        uint32_t failures = 0;
        TimePoint firstFailure{};
        TimePoint nextAllowed{};
    };

    // A base below 1 s becomes 1 s; a ceiling below the base becomes the base.
    SetupRetryBackoff(Duration baseDelay, Duration maxDelay);

    // One more failure at `now`; returns the node's new count.
    uint32_t RecordFailure(uint64_t nodeId, TimePoint now);
    // Forgets the node: it may be attempted at once and counts from 0 again.
    void Reset(uint64_t nodeId);
    // True without state, and from `nextAllowed` on.
    bool IsAttemptAllowed(uint64_t nodeId, TimePoint now) const;
    // 0 for no failure; the base, doubled per further failure, until it
    // reaches half the ceiling, from where the next step is the ceiling.
    Duration DelayForFailureCount(uint32_t failures) const;
    // Until `nextAllowed`; 0 once it has passed and without state.
    Duration RemainingCooldown(uint64_t nodeId, TimePoint now) const;
    // Since the run's first failure; 0 without state.
    Duration TimeSinceFirstFailure(uint64_t nodeId, TimePoint now) const;

private:
    mutable std::mutex mutex_;
    std::map<uint64_t, NodeState> nodes_;
    const Duration baseDelay_;
    const Duration maxDelay_;
};

} // namespace core
} // namespace matter
