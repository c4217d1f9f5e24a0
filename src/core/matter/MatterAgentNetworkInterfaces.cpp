// Network-interface lists of the registered nodes (stored per application,
// pushed when they change, at most once per minimum push interval) and the
// endpoint-discovery thread, which also services those pushes and refreshes.
#include "core/matter/MatterAgent.h"

#include "config/ConfigManager.h"
#include "core/matter/NetworkInterfacesCompare.h"
#include "core/matter/StorageCodec.h"

// Least time between two networkInterfaces pushes for one node to one application. Without a
// configuration manager it is 30 seconds.
std::chrono::seconds MatterAgent::MinPushInterval() const
{
    return std::chrono::seconds(configManager_ != nullptr ? configManager_->getNetworkInterfacesMinPushIntervalSeconds() : 30);
}

// Age at which ServiceNetworkInterfaces() reads a node's list again unasked. The fallback of 21600
// seconds is six hours; a configured zero turns reading by age off, and explicit refresh requests
// still work.
std::chrono::seconds MatterAgent::RefreshInterval() const
{
    return std::chrono::seconds(configManager_ != nullptr ? configManager_->getNetworkInterfacesRefreshIntervalSeconds() : 21600);
}

// Both callers hold registrationMutex_, which keeps the entry stable while its list is copied into
// the event. A sequence number is used up with each build, so two applications get different
// numbers for the same change, and a push built again after a failed delivery carries a new one.
nlohmann::json MatterAgent::BuildNetworkInterfacesEvent(uint64_t nodeId, const DeviceEndpointInfo & info)
{
    const nlohmann::json node = {
        { "nodeId", nodeId },
        { "fabricId", matter::core::FormatHex64(controllerFabricId_) },
        { "fabricIndex", controllerFabricIndex_ },
        { "sequence", eventSequence_.fetch_add(1) },
        { "networkInterfaces", info.networkInterfaces },
    };
    return { { "type", "event" }, { "name", "networkInterfaces" }, { "data", { node } } };
}

// Stores the list in each registration that holds the node, then pushes it at once or marks it
// pending for ServiceNetworkInterfaces(). With a 30 second minimum, a change pushed at second 0
// and another at second 10 leave the second one pending. It goes out on the first service pass
// from second 30 on, with whatever list is stored by then, so changes in between collapse into one
// event.
void MatterAgent::UpdateNetworkInterfaces(uint64_t nodeId, const nlohmann::json & interfaces, bool notify)
{
    // Anything but an array leaves the stored lists and their timestamps as they were.
    if (!interfaces.is_array())
        return;
    const auto now     = Now();
    const auto minPush = MinPushInterval();
    // Collected under the mutex and sent after it is released: DispatchNetworkInterfacesPushes()
    // may lock registrationMutex_ itself, and a std::mutex must not be locked twice by one thread.
    std::vector<NetworkInterfacesPush> pushes;
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        for (auto & [app, registration] : appRegistrations_)
        {
            const auto it = registration.devices.find(nodeId);
            if (it == registration.devices.end())
                continue;
            DeviceEndpointInfo & entry         = it->second;
            // Set even when the list is unchanged, since a confirmed list also puts off the next
            // refresh by age.
            entry.networkInterfacesObservedAt = now;
            if (matter::core::SameNetworkInterfaces(entry.networkInterfaces, interfaces))
                continue;
            entry.networkInterfaces = interfaces;
            // A caller that wants no notice also cancels a push still owed from an earlier change.
            if (!notify)
                entry.networkInterfacesPushPending = false;
            else if (now - entry.networkInterfacesPushedAt < minPush)
                entry.networkInterfacesPushPending = true;
            else
            {
                entry.networkInterfacesPushedAt    = now;
                entry.networkInterfacesPushPending = false;
                pushes.push_back({ app, nodeId, BuildNetworkInterfacesEvent(nodeId, entry) });
            }
        }
    }
    DispatchNetworkInterfacesPushes(pushes);
}

// Hands each event to the callback and marks the undelivered ones pending again. Must be called
// without registrationMutex_.
void MatterAgent::DispatchNetworkInterfacesPushes(const std::vector<NetworkInterfacesPush> & pushes)
{
    // Points into the caller's vector, which outlives this call and is not changed by it.
    std::vector<const NetworkInterfacesPush *> kept;
    for (const auto & push : pushes)
    {
        bool delivered = false;
        {
            // Shared mode lets several dispatches run side by side, while a thread that wants the
            // lock exclusively waits until the running call has returned.
            std::shared_lock<std::shared_mutex> lock(eventDispatchCallbackMutex_);
            try
            {
                // An unset callback, a false result and a std::exception all end the same way: the
                // push is kept.
                delivered = eventDispatchCallback_ && eventDispatchCallback_(push.app, push.event);
            }
            catch (const std::exception & e)
            {
                logger_->error("MatterAgent: Error dispatching networkInterfaces event for app '{}' node {}: {}", push.app, push.nodeId,
                               e.what());
            }
        }
        if (delivered)
            logger_->info("MatterAgent: Dispatched networkInterfaces event for app '{}': {}", push.app, push.event["data"].dump());
        else
        {
            logger_->debug("MatterAgent: App '{}' not connected, networkInterfaces push for node {} kept pending", push.app, push.nodeId);
            kept.push_back(&push);
        }
    }
    if (kept.empty())
        return;
    std::lock_guard<std::mutex> lock(registrationMutex_);
    // The mutex was free during the dispatch, so the application or node may be gone. The lookup
    // uses find() so that a removed entry is not created again. The push time stays as the caller
    // set it, so the next try waits a full minimum interval.
    for (const auto * push : kept)
    {
        const auto app = appRegistrations_.find(push->app);
        if (app == appRegistrations_.end())
            continue;
        const auto it = app->second.devices.find(push->nodeId);
        if (it != app->second.devices.end())
            it->second.networkInterfacesPushPending = true;
    }
}

// Only sets a flag, so the mDNS hook that calls it does not wait for a read. The discovery thread
// does the read later, once the node is Online.
void MatterAgent::RequestNetworkInterfacesRefresh(uint64_t nodeId)
{
    std::lock_guard<std::mutex> lock(registrationMutex_);
    for (auto & [app, registration] : appRegistrations_)
    {
        const auto it = registration.devices.find(nodeId);
        if (it != registration.devices.end())
            it->second.networkInterfacesRefreshRequested = true;
    }
}

// One pass of the periodic service: sends the pending pushes that are due and refreshes at most
// one node, so a slow read holds up the thread for one node per pass.
void MatterAgent::ServiceNetworkInterfaces()
{
    const auto now     = Now();
    const auto minPush = MinPushInterval();
    const auto refresh = RefreshInterval();
    std::vector<NetworkInterfacesPush> pushes;
    std::optional<uint64_t> candidate;
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        for (auto & [app, registration] : appRegistrations_)
        {
            for (auto & [nodeId, entry] : registration.devices)
            {
                if (entry.networkInterfacesPushPending && now - entry.networkInterfacesPushedAt >= minPush)
                {
                    entry.networkInterfacesPushedAt    = now;
                    entry.networkInterfacesPushPending = false;
                    pushes.push_back({ app, nodeId, BuildNetworkInterfacesEvent(nodeId, entry) });
                }
                // The first match in map order wins. A node whose list was never observed is not
                // read for its age, only on request.
                if (!candidate && entry.status == DeviceStatus::Online &&
                    (entry.networkInterfacesRefreshRequested ||
                     (refresh.count() > 0 && entry.networkInterfacesObservedAt != SteadyTimePoint{} &&
                      now - entry.networkInterfacesObservedAt >= refresh)))
                    candidate = nodeId;
            }
        }
        // Several applications may hold the node, and one read serves them all. The marks change
        // before the read, so a request arriving meanwhile stays set for a later pass, and a
        // failed read is not repeated by age until a full interval has passed.
        if (candidate)
            for (auto & [app, registration] : appRegistrations_)
            {
                const auto it = registration.devices.find(*candidate);
                if (it == registration.devices.end())
                    continue;
                it->second.networkInterfacesRefreshRequested = false;
                it->second.networkInterfacesObservedAt       = now;
            }
    }
    DispatchNetworkInterfacesPushes(pushes);
    if (!candidate)
        return;
    // Reads without registrationMutex_, which UpdateNetworkInterfaces() takes afterwards. With
    // exceptions turned off, malformed text gives a discarded value instead of a throw.
    const nlohmann::json reply = nlohmann::json::parse(ReadNetworkInterfaces(*candidate, 0), nullptr, false);
    if (reply.is_discarded())
        logger_->warn("MatterAgent: NetworkInterfaces refresh for node {} failed: {}", *candidate, "unparsable response");
    else if (!reply.is_object() || !reply.contains("networkInterfaces"))
        logger_->warn("MatterAgent: NetworkInterfaces refresh for node {} failed: {}", *candidate, reply.dump());
    else
        UpdateNetworkInterfaces(*candidate, reply["networkInterfaces"], true);
}

// The exchange tests and sets the flag in one step, so of two simultaneous calls only one starts a
// thread. An earlier thread must have been joined by then, because replacing a joinable
// std::thread terminates the process.
void MatterAgent::StartEndpointDiscoveryThread()
{
    if (endpointDiscoveryRunning_.exchange(true))
    {
        logger_->warn("MatterAgent: Endpoint discovery thread already running");
        return;
    }
    logger_->info("MatterAgent: Starting endpoint discovery thread (10 second interval)");
    endpointDiscoveryThread_ = std::make_unique<std::thread>([this] { EndpointDiscoveryLoop(); });
}

void MatterAgent::EndpointDiscoveryLoop()
{
    logger_->info("MatterAgent: Endpoint discovery thread started");
    // The first tick comes one full period after the start, but a wake-up can bring discoveries
    // sooner.
    auto lastTick = std::chrono::steady_clock::now();
    while (endpointDiscoveryRunning_)
    {
        bool woken = false;
        {
            // A stop or a wake-up ends the wait at once; both notify under the
            // mutex. The period is looked at again at least once a second.
            std::unique_lock<std::mutex> lock(endpointDiscoveryWakeMutex_);
            const auto due   = lastTick + timings_.endpointDiscoveryPeriod;
            const auto until = std::min(due, std::chrono::steady_clock::now() + std::chrono::seconds(1));
            endpointDiscoveryWakeCv_.wait_until(lock, until, [&] { return endpointDiscoveryWake_ || !endpointDiscoveryRunning_; });
            woken                  = endpointDiscoveryWake_;
            // Cleared under the lock it was read under, so a wake-up during the work below is kept
            // for the next pass.
            endpointDiscoveryWake_ = false;
        }
        if (!endpointDiscoveryRunning_)
            break;
        // Network-interface service keeps the period; discoveries asked for run at once.
        const bool tick = std::chrono::steady_clock::now() >= lastTick + timings_.endpointDiscoveryPeriod;
        if (!tick && !woken)
            continue;
        // Node ids are copied out so that the discoveries run without registrationMutex_.
        std::vector<uint64_t> nodes;
        {
            std::lock_guard<std::mutex> lock(registrationMutex_);
            for (const auto & [app, registration] : appRegistrations_)
                for (const auto & [nodeId, entry] : registration.devices)
                    if (entry.status == DeviceStatus::Online && !entry.endpointDiscovered)
                    {
                        logger_->info("[ENDPOINT-DISCOVERY-THREAD] Attempting discovery for online node {} (app: {}) with missing endpoints",
                                      nodeId, app);
                        nodes.push_back(nodeId);
                    }
        }
        for (const uint64_t nodeId : nodes)
        {
            // Looked at before each node, so a stop waits for no more than the discovery in
            // progress.
            if (!endpointDiscoveryRunning_)
                break;
            if (DiscoverAndPopulateEndpointsIfNeeded(nodeId))
                QueueStatusEvent(nodeId, true);
        }
        if (tick && endpointDiscoveryRunning_)
        {
            ServiceNetworkInterfaces();
            // Counted from the end of the service: with a period of 10 seconds and a service of 3,
            // ticks are about 13 seconds apart. A mere wake-up leaves it alone and does not delay
            // the next tick.
            lastTick = std::chrono::steady_clock::now();
        }
    }
    logger_->info("MatterAgent: Endpoint discovery thread exiting");
}

// Setting the flag under the mutex keeps the notice from falling between the loop's check and its
// sleep. Several calls before the loop looks count as one.
void MatterAgent::WakeEndpointDiscovery()
{
    std::lock_guard<std::mutex> lock(endpointDiscoveryWakeMutex_);
    endpointDiscoveryWake_ = true;
    endpointDiscoveryWakeCv_.notify_all();
}

// Must not run on the discovery thread, which cannot join itself.
void MatterAgent::StopEndpointDiscoveryThread()
{
    if (!endpointDiscoveryRunning_)
    {
        if (endpointDiscoveryThread_ && endpointDiscoveryThread_->joinable())
            endpointDiscoveryThread_->join();
        return;
    }
    logger_->info("MatterAgent: Stopping endpoint discovery thread");
    {
        std::lock_guard<std::mutex> lock(endpointDiscoveryWakeMutex_);
        endpointDiscoveryRunning_ = false;
        endpointDiscoveryWakeCv_.notify_all();
    }
    // Joined after the mutex is released, since the loop needs it to leave its wait.
    if (endpointDiscoveryThread_ && endpointDiscoveryThread_->joinable())
        endpointDiscoveryThread_->join();
    logger_->info("MatterAgent: Endpoint discovery thread stopped");
}
