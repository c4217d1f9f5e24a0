/*
 * Compares each heartbeat with what was remembered from earlier ones and logs only what stands
 * out. recordHeartbeat runs the late check, the stall check and the summary in that order, and
 * each keeps its own last time so that log lines are spaced out. The node sets and the heartbeat
 * count belong to the last summary line, not to the last heartbeat. No lock is taken, so calls on
 * one monitor must not overlap.
 */
#include "api/websocket/HeartbeatMonitor.h"

#include <algorithm>
#include <iterator>

namespace {

// Truncates toward zero, so 1999 microseconds print as 1ms. The checks compare the full durations,
// not these rounded figures.
long long WholeMillis(std::chrono::nanoseconds d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

long long WholeSeconds(std::chrono::nanoseconds d)
{
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// set_difference needs sorted input, which std::set provides, and gives ascending ids: {1,2,3}
// minus {2} is 1,3.
std::vector<uint64_t> Minus(const std::set<uint64_t> & a, const std::set<uint64_t> & b)
{
    std::vector<uint64_t> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

} // namespace

// An empty list gives an empty string, which shows as [] in the summary line.
std::string JoinNodeIds(const std::vector<uint64_t> & ids)
{
    std::string out;
    for (uint64_t id : ids)
    {
        if (!out.empty())
            out += ",";
        out += std::to_string(id);
    }
    return out;
}

HeartbeatMonitor::HeartbeatMonitor(const WebSocketSettings & settings, std::shared_ptr<spdlog::logger> logger, std::string sessionId,
                                   std::string app, TimePoint createdAt) :
    settings_(settings),
    logger_(std::move(logger)), sessionId_(std::move(sessionId)), app_(std::move(app)), lastHeartbeatSummaryAt_(createdAt)
{}

void HeartbeatMonitor::recordHeartbeat(TimePoint t0, TimePoint t1, const std::vector<uint64_t> & registered,
                                       const std::set<uint64_t> & online, std::optional<std::chrono::nanoseconds> oldestQueuedAge)
{
    // Runs before summarise because it counts this heartbeat, which the summary then includes.
    checkLate(t0, t1);
    checkStall(t1, oldestQueuedAge);
    // Going through a set drops duplicate ids and ignores their order, so a reordered list is not
    // seen as a change.
    summarise(t1, std::set<uint64_t>(registered.begin(), registered.end()), online);
}

void HeartbeatMonitor::checkLate(TimePoint t0, TimePoint t1)
{
    // The first heartbeat has no predecessor and cannot be late. The gap runs from one t1 to the
    // next, so build time is part of it, and a gap equal to the threshold is not reported.
    if (lastHeartbeatAt_ && t1 - *lastHeartbeatAt_ > settings_.heartbeatLateThreshold)
        logger_->error("WebSocketSession {}: Heartbeat for app '{}' is late: {}ms since the previous one (interval {}s), "
                       "building it took {}ms",
                       sessionId_, app_, WholeMillis(t1 - *lastHeartbeatAt_), WholeSeconds(settings_.heartbeatInterval),
                       WholeMillis(t1 - t0));
    lastHeartbeatAt_ = t1;
    ++heartbeatsSinceSummary_;
}

void HeartbeatMonitor::checkStall(TimePoint t1, std::optional<std::chrono::nanoseconds> oldestQueuedAge)
{
    if (oldestQueuedAge && *oldestQueuedAge > settings_.dispatchStallThreshold)
    {
        // The first stalled heartbeat logs at once; later ones log only after the interval has
        // passed since the last stall line.
        if (!lastDispatchStallLogAt_ || t1 - *lastDispatchStallLogAt_ >= settings_.dispatchStallLogInterval)
        {
            logger_->error("WebSocketSession {}: WebSocket dispatch is stalled, the oldest queued message has waited {}ms", sessionId_,
                           WholeMillis(*oldestQueuedAge));
            lastDispatchStallLogAt_ = t1;
        }
        return;
    }
    // The time of the last stall line doubles as the "stall reported" flag, so recovery is logged
    // once per stall. An empty queue has no age and counts as recovered.
    if (lastDispatchStallLogAt_)
    {
        logger_->info("WebSocketSession {}: WebSocket dispatch recovered", sessionId_);
        lastDispatchStallLogAt_.reset();
    }
}

void HeartbeatMonitor::summarise(TimePoint t1, const std::set<uint64_t> & registered, const std::set<uint64_t> & online)
{
    // Both sets start empty, so a connection without nodes stays quiet until the first interval
    // after createdAt is over.
    if (registered == lastHeartbeatRegistered_ && online == lastHeartbeatOnline_)
    {
        if (t1 - lastHeartbeatSummaryAt_ < settings_.heartbeatSummaryInterval)
            return;
        logger_->info("WebSocketSession {}: Heartbeat for app '{}': {} registered, {} online, {} heartbeats in the last {}s", sessionId_,
                      app_, registered.size(), online.size(), heartbeatsSinceSummary_, WholeSeconds(t1 - lastHeartbeatSummaryAt_));
    }
    else
    {
        // Going from registered {1,2} to {2,3} prints registered: [3], unregistered: [1]. The
        // stored sets must be replaced only after these differences are taken.
        logger_->info("WebSocketSession {}: Heartbeat for app '{}': {} registered, {} online (registered: [{}], unregistered: [{}], "
                      "now online: [{}], no longer online: [{}])",
                      sessionId_, app_, registered.size(), online.size(), JoinNodeIds(Minus(registered, lastHeartbeatRegistered_)),
                      JoinNodeIds(Minus(lastHeartbeatRegistered_, registered)), JoinNodeIds(Minus(online, lastHeartbeatOnline_)),
                      JoinNodeIds(Minus(lastHeartbeatOnline_, online)));
        lastHeartbeatRegistered_ = registered;
        lastHeartbeatOnline_     = online;
    }
    // Reached after either kind of line, so a change also restarts the wait for the periodic
    // summary.
    lastHeartbeatSummaryAt_ = t1;
    heartbeatsSinceSummary_ = 0;
}
