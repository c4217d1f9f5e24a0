// Which nodes are identifying and until when: commands and initial reads set
// a node's period (and may end it), subscription reports only extend it. Safe
// from any thread; in memory only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace matter {
namespace core {

// One identifying node as a query reports it.
struct ActiveIdentify
{
    uint64_t nodeId           = 0;
    uint32_t remainingSeconds = 0;

    bool operator==(const ActiveIdentify & other) const = default;
};

class IdentifyTracker
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Sets the period to end `identifyTimeSeconds` after `now`; 0 ends it.
    void Record(uint64_t nodeId, uint16_t identifyTimeSeconds, TimePoint now);
    // A reported remaining time: only ever extends a period; 0 is ignored.
    void RecordReport(uint64_t nodeId, uint16_t identifyTimeSeconds, TimePoint now);
    // Nodes still identifying at `now`, ascending by node id, remaining time
    // rounded up to whole seconds; periods that are over are forgotten.
    std::vector<ActiveIdentify> Active(TimePoint now);

private:
    std::map<uint64_t, TimePoint> identifyEndsAt_;
    std::mutex mutex_;
};

} // namespace core
} // namespace matter
