// Events that leave the agent at once, straight from the Matter thread:
// switch presses and the once-per-episode notice of an unreachable node.
#include "core/matter/MatterAgent.h"

#include "core/matter/StorageCodec.h"

#include <fmt/format.h>

// Builds one event per application that holds the node, then dispatches them in turn. Nothing is
// queued for later: the callback's result is not looked at, so a press that could not be delivered
// is not sent again.
void MatterAgent::QueueSwitchEvent(uint64_t nodeId, uint16_t endpointId, const char * eventKind,
                                   const std::optional<uint8_t> & previousPosition, const std::optional<uint8_t> & newPosition,
                                   const std::optional<uint8_t> & presses)
{
    // An absent value becomes JSON null, so the three keys are present in each event.
    const auto optional = [](const std::optional<uint8_t> & value) { return value ? nlohmann::json(*value) : nlohmann::json(nullptr); };
    // Taken once, so the applications see the same number for the same press. It is used up even
    // when no application holds the node.
    const uint64_t sequence = eventSequence_.fetch_add(1);
    std::vector<std::pair<std::string, nlohmann::json>> events;
    {
        // Held only while the events are built, so the callback runs without it.
        std::lock_guard<std::mutex> lock(registrationMutex_);
        for (const auto & [app, registration] : appRegistrations_)
        {
            if (registration.devices.count(nodeId) == 0)
                continue;
            nlohmann::json node = {
                { "nodeId", nodeId },
                { "fabricId", matter::core::FormatHex64(controllerFabricId_) },
                { "fabricIndex", controllerFabricIndex_ },
                { "endpointId", endpointId },
                { "eventKind", eventKind },
                { "sequence", sequence },
                { "previousPosition", optional(previousPosition) },
                { "newPosition", optional(newPosition) },
                { "presses", optional(presses) },
            };
            events.emplace_back(app, nlohmann::json{ { "type", "event" }, { "name", "switchEvent" }, { "data", { node } } });
        }
    }
    if (events.empty())
    {
        logger_->debug("MatterAgent: No registered apps for switch event node={} endpoint={} kind={}", nodeId, endpointId, eventKind);
        return;
    }
    logger_->info("MatterAgent: [SEQ-{}] Dispatching switchEvent node={} endpoint={} kind={}", sequence, nodeId, endpointId, eventKind);
    for (const auto & [app, event] : events)
    {
        // Taken anew for each application, which gives a thread waiting to change the callback a
        // chance in between. That is why the callback is tested inside the loop.
        std::shared_lock<std::shared_mutex> lock(eventDispatchCallbackMutex_);
        if (!eventDispatchCallback_)
        {
            logger_->info("MatterAgent: No event dispatch callback set, dropping switchEvent for app '{}' node {}", app, nodeId);
            continue;
        }
        // A std::exception from one application's dispatch is logged and the others still get
        // their event.
        try
        {
            eventDispatchCallback_(app, event);
        }
        catch (const std::exception & e)
        {
            logger_->error("MatterAgent: Error dispatching switchEvent for app '{}' node {}: {}", app, nodeId, e.what());
        }
    }
}

// Sends one notice per episode with hints on where the node was last heard. The addresses come
// from the registrations and the mDNS responder log.
void MatterAgent::EmitNodeUnreachableEvent(uint64_t nodeId)
{
    {
        std::lock_guard<std::mutex> lock(unreachableEventMutex_);
        // insert() reports false when the node is already marked, so repeated calls end here until
        // its id is taken out of the set. The mark is made before the registrations are looked at
        // and stays when no application gets the event.
        if (!unreachableEventSent_.insert(nodeId).second)
            return;
    }
    // Fresh answers refresh the responder log and the node's addresses.
    ProbeOperationalsOnMonitor();
    std::vector<std::string> apps;
    std::string target;
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        for (const auto & [app, registration] : appRegistrations_)
        {
            const auto it = registration.devices.find(nodeId);
            if (it == registration.devices.end())
                continue;
            apps.push_back(app);
            // The first registration with a known address supplies it, IPv6 before IPv4. One with
            // neither leaves the choice to the next.
            if (target.empty())
                target = !it->second.ipv6.empty() ? it->second.ipv6 : it->second.ipv4;
        }
    }
    if (apps.empty())
        return;
    // The operational instance name under which the node's sightings are looked up: two 16-digit
    // uppercase hexadecimal numbers. Node 0x1A gives 000000000000001A as the second half.
    const std::string instance = fmt::format("{:016X}-{:016X}", compressedFabricId_, nodeId);
    // Starts as an empty object, so a node without known addresses still gets {} rather than null.
    // Keys are added only for what is known.
    nlohmann::json hint        = nlohmann::json::object();
    if (!target.empty())
        hint["targetAddress"] = target;
    nlohmann::json responders = nlohmann::json::array();
    std::string interfaceName;
    // Looks back 900 seconds, a quarter of an hour. Each sighting adds its address, while the
    // interface name comes from the first one that has any.
    for (const auto & sighting : commissioningResponderLog_.Sightings(instance, std::chrono::seconds(900), std::chrono::steady_clock::now()))
    {
        responders.push_back(sighting.address);
        if (interfaceName.empty())
            interfaceName = sighting.interfaceName;
    }
    if (!responders.empty())
        hint["responderAddresses"] = responders;
    if (!interfaceName.empty())
        hint["discoveredOnInterface"] = interfaceName;
    // One number and one event are shared by all the applications, unlike the networkInterfaces
    // events.
    const uint64_t sequence = eventSequence_.fetch_add(1);
    const nlohmann::json node = {
        { "nodeId", nodeId },
        { "fabricId", matter::core::FormatHex64(controllerFabricId_) },
        { "fabricIndex", controllerFabricIndex_ },
        { "sequence", sequence },
        { "unreachableHint", hint },
    };
    const nlohmann::json event = { { "type", "event" }, { "name", "nodeUnreachable" }, { "data", { node } } };
    for (const auto & app : apps)
    {
        std::shared_lock<std::shared_mutex> lock(eventDispatchCallbackMutex_);
        if (!eventDispatchCallback_)
            continue;
        try
        {
            // Logged only when the callback reports delivery. An application that misses the
            // notice is not tried again in this episode.
            if (eventDispatchCallback_(app, event))
                subscriptionLogger_->warn("Node {} unreachable event dispatched to app '{}' (target={}, responders={})", nodeId, app,
                                          target.empty() ? "none" : target, responders.dump());
        }
        catch (const std::exception & e)
        {
            logger_->error("MatterAgent: Error dispatching nodeUnreachable event for app '{}' node {}: {}", app, nodeId, e.what());
        }
    }
}
