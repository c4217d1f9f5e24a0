// Status events: snapshots of a node queued per application with a due time
// (trailing debounce, bounded so that a node reporting faster than the delay
// still gets its events), the dispatcher thread that hands due events to the
// event-dispatch callback, and the record of connected applications.
#include "core/matter/MatterAgent.h"

#include "config/ConfigManager.h"
#include "core/matter/StorageCodec.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Used when there is no config manager, when the setting is missing or not a number, and when
// reading it throws.
constexpr std::chrono::milliseconds kDefaultStatusDebounce{ 500 };
// A burst of snapshots defers its event by at most this many delays from the first.
constexpr int kMaxDebounceDeferrals = 3;

// For log lines only. The steady clock has no calendar meaning, so these values are useful only
// compared with each other.
long long SteadyMillis(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

long long WallMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Any JSON number as whole milliseconds within [0, INT_MAX]; converting an
// out-of-range floating value unchecked would be undefined.
std::chrono::milliseconds ClampedMilliseconds(const nlohmann::json & value)
{
    constexpr double kMax = static_cast<double>(std::numeric_limits<int>::max());
    // Tested before the signed case, because is_number_integer() is also true for unsigned values.
    // One above INT64_MAX read as int64_t would turn negative and be clamped to 0 instead of
    // INT_MAX.
    if (value.is_number_unsigned())
        return std::chrono::milliseconds(std::min<uint64_t>(value.get<uint64_t>(), std::numeric_limits<int>::max()));
    if (value.is_number_integer())
        return std::chrono::milliseconds(std::clamp<int64_t>(value.get<int64_t>(), 0, std::numeric_limits<int>::max()));
    // Only floating values get here. The fraction is cut off, so 250.9 gives 250 ms; -5.0 and NaN
    // give 0, and 1e12 gives INT_MAX.
    const double d = value.get<double>();
    if (std::isnan(d) || d <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<int>(std::min(d, kMax)));
}

} // namespace

// Walks matter, timeouts, debounce and statusUpdate in the configuration. A missing key or a wrong
// type at one of these levels gives the default, not an error. Nothing is cached here: the config
// manager is asked on each call.
std::chrono::milliseconds MatterAgent::StatusDebounceDelay() const
{
    if (configManager_ == nullptr)
        return kDefaultStatusDebounce;
    try
    {
        return ConfigManager::readDocument(configManager_->getConfig(), [](const nlohmann::json & document) {
            const nlohmann::json * node = &document;
            for (const char * key : { "matter", "timeouts", "debounce" })
            {
                if (!node->is_object())
                    return kDefaultStatusDebounce;
                const auto it = node->find(key);
                if (it == node->end())
                    return kDefaultStatusDebounce;
                node = &*it;
            }
            if (!node->is_object())
                return kDefaultStatusDebounce;
            const auto it = node->find("statusUpdate");
            if (it == node->end() || !it->is_number())
                return kDefaultStatusDebounce;
            return ClampedMilliseconds(*it);
        });
    }
    catch (const std::exception & e)
    {
        // A failed read costs only the configured delay; the event is still queued.
        logger_->debug("MatterAgent: Could not read matter.timeouts.debounce.statusUpdate from config, using default 500ms: {}", e.what());
        return kDefaultStatusDebounce;
    }
}

// Copies what it needs out of info, so the finished event can be delivered later without the
// registration lock. The caller must hold registrationMutex_ while info belongs to a registered
// device.
nlohmann::json MatterAgent::BuildStatusEvent(uint64_t nodeId, const DeviceEndpointInfo & info) const
{
    nlohmann::json endpoints = nlohmann::json::array();
    for (const auto & endpoint : info.endpointClusters)
    {
        // Left out only when both number and name are missing: device type 0 with a name is still
        // reported.
        if (endpoint.deviceType == 0 && endpoint.deviceTypeName.empty())
            continue;
        endpoints.push_back({
            { "endpointId", endpoint.endpointId },
            { "clusters", endpoint.clusterNames },
            { "clusterIds", endpoint.clusterIds },
            { "deviceType", endpoint.deviceType },
            { "deviceTypeName", endpoint.deviceTypeName },
            { "attributes", endpoint.attributes.is_object() ? endpoint.attributes : nlohmann::json::object() },
        });
    }
    nlohmann::json node = {
        { "nodeId", nodeId },
        { "fabricId", matter::core::FormatHex64(controllerFabricId_) },
        { "fabricIndex", controllerFabricIndex_ },
        { "isOnline", info.isOnline },
        { "endpoints", std::move(endpoints) },
        { "subscriptions", nlohmann::json::array() },
    };
    // An unknown address is left out of the event instead of being sent as an empty string.
    if (!info.ipv4.empty())
        node["ipv4"] = info.ipv4;
    if (!info.ipv6.empty())
        node["ipv6"] = info.ipv6;
    return { { "type", "event" }, { "name", "status" }, { "data", nlohmann::json::array({ std::move(node) }) } };
}

// Takes a snapshot per application that has the node registered, then queues them. The two mutexes
// are held one after the other, never together, so this method sets no lock order between them. A
// node without registrations queues nothing.
void MatterAgent::QueueStatusEvent(uint64_t nodeId, bool immediate)
{
    const SteadyTimePoint now             = Now();
    const std::chrono::milliseconds delay = immediate ? std::chrono::milliseconds(0) : StatusDebounceDelay();
    // Only labels the log line; it does not decide which snapshot wins or when it is sent.
    const uint64_t seq                    = eventSequence_.fetch_add(1);

    std::vector<std::pair<std::string, nlohmann::json>> snapshots;
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        for (const auto & [app, registration] : appRegistrations_)
        {
            const auto it = registration.devices.find(nodeId);
            if (it != registration.devices.end())
                snapshots.emplace_back(app, BuildStatusEvent(nodeId, it->second));
        }
    }

    {
        std::lock_guard<std::mutex> lock(pendingEventsMutex_);
        for (auto & [app, event] : snapshots)
        {
            auto & queued       = pendingEvents_[app];
            const auto previous = queued.find(nodeId);
            const bool replaced = previous != queued.end();
            QueuedEvent entry;
            // A replacement keeps the time of the first snapshot in the burst, which the bound
            // below is measured from. Delivery removes the entry, so the next snapshot starts a
            // new burst.
            entry.firstQueuedTime = replaced ? previous->second.firstQueuedTime : now;
            // With a 500 ms delay, snapshots at 0, 400, 800 and 1200 ms move the due time to 500,
            // 900, 1300 and then 1500 instead of 1700. With a delay of 0 the result is the first
            // queued time, so an immediate event replacing one queued 300 ms ago is already due.
            entry.scheduledTime   = std::min(now + delay, entry.firstQueuedTime + kMaxDebounceDeferrals * delay);
            entry.app             = app;
            entry.event           = std::move(event);
            entry.nodeId          = nodeId;
            const SteadyTimePoint due = entry.scheduledTime;
            // The older snapshot of this node is overwritten, so the application receives only the
            // latest state of a burst.
            queued[nodeId]            = std::move(entry);
            logger_->debug("MatterAgent: [SEQ-{}] [{}ms] {} status event for app '{}' node {} at {} (in {}ms){}{}", seq, SteadyMillis(now),
                           replaced ? "RESCHEDULING" : "SCHEDULING", app, nodeId, SteadyMillis(due),
                           std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count(), immediate ? " [IMMEDIATE]" : "",
                           !immediate && replaced ? " - debouncing active" : "");
        }
        // Avoids building the per-application list while holding the mutex when debug output is
        // off.
        if (logger_->should_log(spdlog::level::debug))
        {
            size_t total = 0;
            std::vector<std::string> perApp;
            for (const auto & [app, events] : pendingEvents_)
            {
                total += events.size();
                perApp.push_back(fmt::format("{}:{}", app, events.size()));
            }
            logger_->debug("MatterAgent: Pending events queue total: {} ({})", total, fmt::join(perApp, ", "));
        }
    }
    // The dispatcher may be asleep without a timeout or until a later due time, so it has to be
    // woken to look at the new schedule.
    eventDispatcherCondition_.notify_one();
}

// The caller must hold pendingEventsMutex_. Due events are moved out of the queue, so each one is
// handed over once and a snapshot arriving afterwards is queued as a new event.
std::vector<MatterAgent::QueuedEvent> MatterAgent::TakeDueEvents(SteadyTimePoint now)
{
    std::vector<QueuedEvent> due;
    for (auto appIt = pendingEvents_.begin(); appIt != pendingEvents_.end();)
    {
        auto & events = appIt->second;
        for (auto it = events.begin(); it != events.end();)
        {
            // An event due exactly now is taken. This matches the dispatcher's own test; if the
            // two differed, it could leave its wait and find nothing to take.
            if (it->second.scheduledTime > now)
            {
                logger_->trace("MatterAgent: Status event for app '{}' node {} still pending ({}ms remaining)", appIt->first, it->first,
                               std::chrono::duration_cast<std::chrono::milliseconds>(it->second.scheduledTime - now).count());
                ++it;
                continue;
            }
            logger_->debug("MatterAgent: [{}ms] Status event for app '{}' node {} READY (was scheduled for {}ms, delta: {}ms)",
                           SteadyMillis(now), appIt->first, it->first, SteadyMillis(it->second.scheduledTime),
                           std::chrono::duration_cast<std::chrono::milliseconds>(now - it->second.scheduledTime).count());
            due.push_back(std::move(it->second));
            it = events.erase(it);
        }
        // Drops applications with nothing left to send, so pendingEvents_ holds no empty queues
        // after this pass.
        if (events.empty())
            appIt = pendingEvents_.erase(appIt);
        else
            ++appIt;
    }
    return due;
}

// Runs without pendingEventsMutex_, so new snapshots can be queued while a callback is busy. The
// try block is inside the loop: an exception loses that one event, which has already left the
// queue, and the rest are still delivered.
void MatterAgent::DeliverStatusEvents(const std::vector<QueuedEvent> & events)
{
    for (const auto & queued : events)
    {
        try
        {
            // The log lines are written inside the callback's shared hold, so
            // that "dispatching" is never logged for a callback being cleared.
            std::shared_lock<std::shared_mutex> lock(eventDispatchCallbackMutex_);
            if (!eventDispatchCallback_)
            {
                logger_->info("MatterAgent: No event dispatch callback set, skipping status event for app '{}' node {}", queued.app,
                              queued.nodeId);
                // The event is dropped, not put back for a callback set later.
                continue;
            }
            logger_->info("MatterAgent: [{}ms] Dispatching pre-built status event for app '{}' node {}", WallMillis(), queued.app,
                          queued.nodeId);
            // False means no open connection of the application: the event is lost.
            eventDispatchCallback_(queued.app, queued.event);
            logger_->debug("MatterAgent: Status event dispatched successfully");
        }
        catch (const std::exception & e)
        {
            logger_->error("MatterAgent: Error dispatching status event for app '{}' node {}: {}", queued.app, queued.nodeId, e.what());
        }
    }
}

// Body of the dispatcher thread. It sleeps until the earliest due time, takes what is due under
// the lock and delivers it after releasing the lock, until StopEventDispatcher clears the running
// flag.
void MatterAgent::DispatchPendingEvents()
{
    logger_->info("MatterAgent: Event dispatcher thread started with debouncing");
    while (eventDispatcherRunning_)
    {
        std::vector<QueuedEvent> due;
        {
            std::unique_lock<std::mutex> lock(pendingEventsMutex_);
            // Looks at the whole queue again after each wake-up, because the wake may be spurious,
            // may announce an earlier event, or the awaited event may have been postponed or
            // removed.
            while (eventDispatcherRunning_)
            {
                bool any = false;
                SteadyTimePoint earliest{};
                for (const auto & [app, events] : pendingEvents_)
                    for (const auto & [nodeId, queued] : events)
                        if (!any || queued.scheduledTime < earliest)
                        {
                            earliest = queued.scheduledTime;
                            any      = true;
                        }
                if (!any)
                {
                    // Nothing is scheduled, so there is no time to wait for; only a notification
                    // from QueueStatusEvent or StopEventDispatcher is expected to end this.
                    eventDispatcherCondition_.wait(lock);
                    continue;
                }
                const SteadyTimePoint now = Now();
                if (earliest <= now)
                    break;
                eventDispatcherCondition_.wait_for(lock, earliest - now);
            }
            // Stopping delivers nothing more: events still queued stay in pendingEvents_.
            if (!eventDispatcherRunning_)
                break;
            // Reads the clock again, so events that fell due since the check above go out in the
            // same batch.
            due = TakeDueEvents(Now());
        }
        DeliverStatusEvents(due);
    }
    logger_->info("MatterAgent: Event dispatcher thread stopped");
}

void MatterAgent::StartEventDispatcher()
{
    if (eventDispatcherRunning_)
    {
        logger_->warn("MatterAgent: Event dispatcher already running");
        return;
    }
    // Set before the thread is created; otherwise the new thread could find the flag false and end
    // at once.
    eventDispatcherRunning_ = true;
    logger_->info("MatterAgent: Starting event dispatcher");
    eventDispatcherThread_ = std::make_unique<std::thread>([this] { DispatchPendingEvents(); });
}

// Returns only after the thread has ended, including a delivery in progress. It must not be called
// from the event-dispatch callback, which runs on that thread: a thread cannot join itself.
void MatterAgent::StopEventDispatcher()
{
    if (!eventDispatcherRunning_)
        return;
    logger_->info("MatterAgent: Stopping event dispatcher");
    {
        // The flag changes under the dispatcher's mutex. Without it, the change and the
        // notification could fall between the thread's check and its wait, leaving it asleep and
        // the join below blocked.
        std::lock_guard<std::mutex> lock(pendingEventsMutex_);
        eventDispatcherRunning_ = false;
    }
    eventDispatcherCondition_.notify_all();
    if (eventDispatcherThread_ && eventDispatcherThread_->joinable())
        eventDispatcherThread_->join();
    eventDispatcherThread_.reset();
    logger_->info("MatterAgent: Event dispatcher stopped");
}

void MatterAgent::OnAppConnected(const std::string & app)
{
    logger_->info("MatterAgent: App '{}' connected via WebSocket", app);
    size_t connections = 0;
    size_t apps        = 0;
    {
        std::lock_guard<std::mutex> lock(connectedAppsMutex_);
        // Counts connections, not just presence, since an application may have several open. A new
        // entry starts at 0, so the first connection gives 1.
        connections = ++connectedApps_[app];
        apps        = connectedApps_.size();
    }
    logger_->debug("MatterAgent: Connected apps count: {} (was already connected: {})", apps, connections > 1);
    if (connections > 1)
        logger_->info("MatterAgent: App '{}' now has {} open connections", app, connections);

    std::lock_guard<std::mutex> lock(registrationMutex_);
    const auto appIt = appRegistrations_.find(app);
    if (appIt == appRegistrations_.end())
        return;
    // Marks the known network interfaces as waiting to be pushed again and clears the time of the
    // last push, since the new connection has not received them. Entries without an array have
    // nothing to push.
    for (auto & [nodeId, entry] : appIt->second.devices)
        if (entry.networkInterfaces.is_array())
        {
            entry.networkInterfacesPushPending = true;
            entry.networkInterfacesPushedAt    = SteadyTimePoint{};
        }
}

void MatterAgent::OnAppDisconnected(const std::string & app)
{
    logger_->info("MatterAgent: App '{}' disconnected from WebSocket", app);
    bool wasConnected = false;
    size_t remaining  = 0;
    size_t apps       = 0;
    {
        std::lock_guard<std::mutex> lock(connectedAppsMutex_);
        const auto it = connectedApps_.find(app);
        if (it != connectedApps_.end())
        {
            wasConnected = true;
            // Cannot go below zero: an entry is erased as soon as its count reaches 0, so one that
            // is found holds at least 1.
            remaining    = --it->second;
            if (remaining == 0)
                connectedApps_.erase(it);
        }
        apps = connectedApps_.size();
    }
    logger_->debug("MatterAgent: Connected apps count after disconnect: {} (was connected: {})", apps, wasConnected);
    if (!wasConnected)
        logger_->warn("MatterAgent: App '{}' was not marked as connected when disconnect was called", app);
    // Another connection of the application is still open and receives them.
    if (remaining > 0)
        return;

    // Reached when the last connection closes, and also for an application that was not recorded
    // as connected. Only the queued snapshots are discarded; the registrations keep the node's
    // state.
    std::lock_guard<std::mutex> lock(pendingEventsMutex_);
    const auto it = pendingEvents_.find(app);
    if (it == pendingEvents_.end())
        return;
    const size_t count = it->second.size();
    pendingEvents_.erase(it);
    logger_->info("MatterAgent: Cleared {} pending events for disconnected app '{}'", count, app);
}
