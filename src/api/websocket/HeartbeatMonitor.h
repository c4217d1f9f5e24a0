// The health bookkeeping of one connection's heartbeats: late heartbeats, a
// stalled outbound queue and its recovery, and a summary line when the
// application's registered or online nodes change (or every summary interval).
// Times are passed in, so the checks do not depend on the clock.
#pragma once

#include "api/websocket/WebSocketSettings.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The ids in decimal joined by ",", no spaces.
std::string JoinNodeIds(const std::vector<uint64_t> & ids);

class HeartbeatMonitor
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    HeartbeatMonitor(const WebSocketSettings & settings, std::shared_ptr<spdlog::logger> logger, std::string sessionId,
                     std::string app, TimePoint createdAt);

    // One heartbeat was built from t0 and handed to the server at t1, listing
    // `online` out of `registered`; `oldestQueuedAge` is the outbound queue's age then.
    void recordHeartbeat(TimePoint t0, TimePoint t1, const std::vector<uint64_t> & registered, const std::set<uint64_t> & online,
                         std::optional<std::chrono::nanoseconds> oldestQueuedAge);

private:
    void checkLate(TimePoint t0, TimePoint t1);
    void checkStall(TimePoint t1, std::optional<std::chrono::nanoseconds> oldestQueuedAge);
    void summarise(TimePoint t1, const std::set<uint64_t> & registered, const std::set<uint64_t> & online);

    const WebSocketSettings settings_;
    std::shared_ptr<spdlog::logger> logger_;
    const std::string sessionId_;
    const std::string app_;
    std::optional<TimePoint> lastHeartbeatAt_;
    TimePoint lastHeartbeatSummaryAt_;
    std::optional<TimePoint> lastDispatchStallLogAt_;
    std::set<uint64_t> lastHeartbeatRegistered_;
    std::set<uint64_t> lastHeartbeatOnline_;
    uint64_t heartbeatsSinceSummary_ = 0;
};
