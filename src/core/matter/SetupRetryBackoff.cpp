/*
 * Keeps, per node, the failure count, the start of the failure run and the earliest time of the
 * next attempt. RecordFailure starts or extends a run, Reset ends it by erasing the entry, and the
 * queries treat a missing entry as a node without failures. One mutex guards the map; the two
 * delays are const and read without it.
 */
#include "core/matter/SetupRetryBackoff.h"

#include <algorithm>

namespace matter {
namespace core {

namespace {

SetupRetryBackoff::Duration ClampBase(SetupRetryBackoff::Duration base)
{
    return std::max<SetupRetryBackoff::Duration>(base, std::chrono::seconds(1));
}

} // namespace

SetupRetryBackoff::SetupRetryBackoff(Duration baseDelay, Duration maxDelay) :
    baseDelay_(ClampBase(baseDelay)), maxDelay_(std::max(maxDelay, ClampBase(baseDelay)))
{}

uint32_t SetupRetryBackoff::RecordFailure(uint64_t nodeId, TimePoint now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    NodeState & state = nodes_[nodeId];
    // For a new node operator[] has just created an entry with a count of 0; only that first
    // failure sets the start of the run.
    if (state.failures == 0)
        state.firstFailure = now;
    if (state.failures < UINT32_MAX)
        ++state.failures;
    // DelayForFailureCount takes no lock, which matters because mutex_ is held here and is not
    // recursive.
    state.nextAllowed = now + DelayForFailureCount(state.failures);
    return state.failures;
}

void SetupRetryBackoff::Reset(uint64_t nodeId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    nodes_.erase(nodeId);
}

bool SetupRetryBackoff::IsAttemptAllowed(uint64_t nodeId, TimePoint now) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(nodeId);
    return it == nodes_.end() || now >= it->second.nextAllowed;
}

SetupRetryBackoff::Duration SetupRetryBackoff::DelayForFailureCount(uint32_t failures) const
{
    if (failures == 0)
        return Duration::zero();
    // With a base of 10 s and a ceiling of 60 s the delays are 10, 20, 40 and then 60 s. Comparing
    // with half the ceiling before doubling keeps the product from overflowing.
    Duration delay = baseDelay_;
    // Stops at the ceiling, so a long run of failures costs no more steps.
    for (uint32_t step = 1; step < failures && delay < maxDelay_; ++step)
        delay = delay >= maxDelay_ / 2 ? maxDelay_ : delay * 2;
    return std::min(delay, maxDelay_);
}

SetupRetryBackoff::Duration SetupRetryBackoff::RemainingCooldown(uint64_t nodeId, TimePoint now) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(nodeId);
    if (it == nodes_.end() || now >= it->second.nextAllowed)
        return Duration::zero();
    return it->second.nextAllowed - now;
}

SetupRetryBackoff::Duration SetupRetryBackoff::TimeSinceFirstFailure(uint64_t nodeId, TimePoint now) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(nodeId);
    if (it == nodes_.end())
        return Duration::zero();
    return now - it->second.firstFailure;
}

} // namespace core
} // namespace matter
