// The agent's subscription side as far as the registry and the lifecycle
// reach it: the wildcard subscription of a node, its setup-retry loop and
// back-off, the endpoint-discovery thread and the network-interface lists.
// Without a subscription engine a node is never subscribed: registration
// hands it to its setup-retry loop, which does nothing, and it stays Offline.
#include "core/matter/MatterAgent.h"

bool MatterAgent::SubscribeNodeWildcard(uint64_t nodeId)
{
    subscriptionLogger_->warn("MatterAgent: No wildcard subscription can be set up for node {}", nodeId);
    return false;
}

void MatterAgent::ShutdownWildcardSubscription(uint64_t nodeId)
{
    std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
    wildcardSubscriptions_.erase(nodeId);
    pendingWildcardSubscriptions_.erase(nodeId);
}

void MatterAgent::StartSetupRetryLoop(uint64_t) {}

void MatterAgent::StopSetupRetryLoop(uint64_t) {}

void MatterAgent::StopAllSetupRetryLoops() {}

void MatterAgent::ResetSetupRetryBackoff(uint64_t nodeId)
{
    setupRetryBackoff_.Reset(nodeId);
}

void MatterAgent::StartEndpointDiscoveryThread() {}

void MatterAgent::StopEndpointDiscoveryThread() {}

void MatterAgent::UpdateNetworkInterfaces(uint64_t, const nlohmann::json &, bool) {}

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
