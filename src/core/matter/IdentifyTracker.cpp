/*
 * Keeps one end time per node under a mutex and works out the time left only when asked. Callers
 * pass in the current time, and a period that has run out stays in the map until Active drops it
 * or a new record changes it.
 */
#include "core/matter/IdentifyTracker.h"

namespace matter {
namespace core {

void IdentifyTracker::Record(uint64_t nodeId, uint16_t identifyTimeSeconds, TimePoint now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (identifyTimeSeconds == 0)
    {
        identifyEndsAt_.erase(nodeId);
        return;
    }
    identifyEndsAt_[nodeId] = now + std::chrono::seconds(identifyTimeSeconds);
}

void IdentifyTracker::RecordReport(uint64_t nodeId, uint16_t identifyTimeSeconds, TimePoint now)
{
    if (identifyTimeSeconds == 0)
        return;
    const TimePoint end = now + std::chrono::seconds(identifyTimeSeconds);
    std::lock_guard<std::mutex> lock(mutex_);
    // A new node takes the end as it is. With a period ending at 30 s, a report of 10 s made at 15
    // s would end at 25 s and changes nothing.
    auto [it, inserted] = identifyEndsAt_.try_emplace(nodeId, end);
    if (!inserted && end > it->second)
        it->second = end;
}

std::vector<ActiveIdentify> IdentifyTracker::Active(TimePoint now)
{
    std::vector<ActiveIdentify> active;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = identifyEndsAt_.begin(); it != identifyEndsAt_.end();)
    {
        // An end equal to now counts as over, so a listed node has some time left.
        if (it->second <= now)
        {
            it = identifyEndsAt_.erase(it);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(it->second - now);
        // Rounding up turns 1.2 s into 2 and keeps a node with a fraction of a second left from
        // showing 0.
        const auto secs = std::chrono::ceil<std::chrono::seconds>(left);
        active.push_back({ it->first, static_cast<uint32_t>(secs.count()) });
        ++it;
    }
    return active;
}

} // namespace core
} // namespace matter
