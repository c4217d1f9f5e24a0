// Endpoint discovery of registered nodes: filling an application entry's
// endpoints from the device, and marking them for a new discovery.
#include "core/matter/MatterAgent.h"

#include "core/matter/MatterDeviceReader.h"
#include "core/matter/PartsListRule.h"

// Returns true when this call filled at least one application's entry. An unregistered node, an
// entry already discovered and a read that finds nothing all leave it false. Each application has
// its own entry for the node, so two applications waiting on the same node cause two device reads.
bool MatterAgent::DiscoverAndPopulateEndpointsIfNeeded(uint64_t nodeId)
{
    bool result = false;
    std::unique_lock<std::mutex> lock(registrationMutex_);
    // Walks by application id, so that an application removed while the lock
    // was released for the read only moves the walk on to the next id.
    auto appIt = appRegistrations_.begin();
    while (appIt != appRegistrations_.end())
    {
        // A copy, because the key inside the map is gone if the application is removed while the
        // lock is released, and both lookups below still need it.
        const std::string app = appIt->first;
        const auto it         = appIt->second.devices.find(nodeId);
        if (it != appIt->second.devices.end())
        {
            if (it->second.endpointDiscovered)
                logger_->debug("[ENDPOINT-DISCOVERY] Node {} already has endpoints discovered", nodeId);
            else
            {
                logger_->info("[ENDPOINT-DISCOVERY] Discovering endpoints for node {} on first attribute arrival", nodeId);
                // The device read runs without the mutex so that it does not hold up other users
                // of the registrations. From here on appIt and it may be stale and must not be
                // used.
                lock.unlock();
                std::vector<matter::core::EndpointClusterInfo> endpoints;
                std::vector<uint16_t> deviceEndpoints;
                // Without a reader the list stays empty and is handled like a read that found
                // nothing.
                if (matterDeviceReader_)
                    endpoints = matterDeviceReader_->DiscoverEndpointClusters(nodeId, &deviceEndpoints);
                lock.lock();
                const auto again = appRegistrations_.find(app);
                if (again != appRegistrations_.end())
                {
                    const auto entry = again->second.devices.find(nodeId);
                    // The flag is tested again because another call may have filled the entry
                    // during the read; its result is then kept and this one dropped.
                    if (entry != again->second.devices.end() && !entry->second.endpointDiscovered)
                    {
                        // The flag stays false, so a later call tries again.
                        if (endpoints.empty())
                            logger_->warn("[ENDPOINT-DISCOVERY] No endpoints discovered for node {}", nodeId);
                        else
                        {
                            const size_t count                 = endpoints.size();
                            entry->second.endpointClusters   = std::move(endpoints);
                            entry->second.deviceEndpoints    = std::move(deviceEndpoints);
                            entry->second.endpointDiscovered = true;
                            logger_->info("[ENDPOINT-DISCOVERY] Discovered {} endpoints for node {} (app: {})", count, nodeId, app);
                            result = true;
                        }
                    }
                }
            }
        }
        // Finds the next greater id even if this one was removed: with a, c and d registered and a
        // removed during the read, the walk goes on at c.
        appIt = appRegistrations_.upper_bound(app);
    }
    return result;
}

// Clears only the flag. The old endpoint data stays in the entry, so status events still carry it
// until a new discovery replaces it.
void MatterAgent::RequestEndpointRediscovery(uint64_t nodeId)
{
    bool requested = false;
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        for (auto & [app, registration] : appRegistrations_)
        {
            const auto it = registration.devices.find(nodeId);
            if (it != registration.devices.end() && it->second.endpointDiscovered)
            {
                it->second.endpointDiscovered = false;
                requested                     = true;
                logger_->info("Endpoint re-discovery requested for node {} (app: {})", nodeId, app);
            }
        }
    }
    if (requested)
        WakeEndpointDiscovery();
}

// An absent list counts as a change, since there is nothing to compare. One application whose
// known endpoints differ is enough to trigger the re-discovery.
void MatterAgent::ReviewPartsList(uint64_t nodeId, uint16_t endpointId, const std::optional<std::vector<uint16_t>> & reported)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        for (const auto & [app, registration] : appRegistrations_)
        {
            const auto it = registration.devices.find(nodeId);
            // An entry still waiting for its discovery will read the endpoints as they are now.
            if (it == registration.devices.end() || !it->second.endpointDiscovered)
                continue;
            if (!reported || matter::core::PartsListAsksRediscovery(endpointId, *reported, it->second.deviceEndpoints))
                changed = true;
        }
    }
    if (!changed)
    {
        subscriptionLogger_->debug("PartsList of node {} endpoint {} matches the known endpoints", nodeId, endpointId);
        return;
    }
    subscriptionLogger_->info("PartsList changed for node {} endpoint {} - triggering endpoint re-discovery", nodeId, endpointId);
    // Must run after the lock above is released: it takes registrationMutex_ itself, and a
    // std::mutex cannot be locked twice by one thread. It resets every discovered entry of the
    // node, including those that matched.
    RequestEndpointRediscovery(nodeId);
}
