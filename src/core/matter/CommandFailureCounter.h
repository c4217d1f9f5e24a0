// Per-node count of consecutive failed commands and the threshold at which a
// node is reported for offline marking. Thread-safe: callers' threads and the
// Matter thread record outcomes concurrently.
#pragma once

#include <spdlog/spdlog.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace matter {
namespace core {

class CommandFailureCounter
{
public:
    static constexpr int kDefaultThreshold = 1;

    explicit CommandFailureCounter(std::shared_ptr<spdlog::logger> logger);

    void SetThreshold(int threshold);

    // One more consecutive failure for the node.
    void RecordFailure(uint64_t nodeId);
    // The node answered: its count starts again from 0.
    void RecordSuccess(uint64_t nodeId);
    // Whether the node's count has reached the threshold; never true for a
    // threshold of 0 or below. Changes no count.
    bool ShouldMarkOffline(uint64_t nodeId) const;

private:
    std::shared_ptr<spdlog::logger> logger_;
    mutable std::mutex mutex_;
    std::map<uint64_t, int> consecutiveFailures_;
    int threshold_ = kDefaultThreshold;
};

} // namespace core
} // namespace matter
