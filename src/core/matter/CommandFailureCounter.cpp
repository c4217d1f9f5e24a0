/*
 * Keeps each failing node's run of failures in a map under one mutex, where an absent node counts
 * as 0. A failure adds one and a success removes the entry. The offline check compares the count
 * with the threshold and changes neither.
 */
#include "core/matter/CommandFailureCounter.h"

#include <climits>

namespace matter {
namespace core {

CommandFailureCounter::CommandFailureCounter(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

void CommandFailureCounter::SetThreshold(int threshold)
{
    std::lock_guard<std::mutex> lock(mutex_);
    threshold_ = threshold;
}

void CommandFailureCounter::RecordFailure(uint64_t nodeId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Indexing inserts a missing node with 0, so its first failure gives 1.
    int & count = consecutiveFailures_[nodeId];
    // A node that never answers again must not wrap around to "healthy".
    if (count < INT_MAX)
        ++count;
    logger_->debug("Recorded command failure for node {} (consecutive failures: {})", nodeId, count);
}

void CommandFailureCounter::RecordSuccess(uint64_t nodeId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = consecutiveFailures_.find(nodeId);
    if (it == consecutiveFailures_.end())
        return;
    logger_->debug("Resetting consecutive failures for node {} (was: {})", nodeId, it->second);
    consecutiveFailures_.erase(it);
}

bool CommandFailureCounter::ShouldMarkOffline(uint64_t nodeId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (threshold_ <= 0)
        return false;
    // Uses find because indexing would insert an entry. With a threshold of 3, counts of 0 to 2
    // give false and 3 gives true.
    auto it          = consecutiveFailures_.find(nodeId);
    const int failed = it == consecutiveFailures_.end() ? 0 : it->second;
    if (failed >= threshold_)
    {
        logger_->warn("Device {} reached failure threshold ({}/{}), marking offline", nodeId, failed, threshold_);
        return true;
    }
    logger_->debug("Device {} failure count: {}/{}, not marking offline yet", nodeId, failed, threshold_);
    return false;
}

} // namespace core
} // namespace matter
