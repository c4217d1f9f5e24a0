// The application registry: which application looks after which node, each
// node's status and addresses, the device list, the command-failure offline
// check, and the count of active CASE sessions.
#include "core/matter/MatterAgent.h"

#include "config/ConfigManager.h"
#include "core/matter/MatterCommandSender.h"
#include "core/matter/MatterCommissioner.h"
#include "core/matter/MatterThread.h"

#include <controller/CHIPDeviceController.h>
#include <lib/core/CHIPError.h>
#include <transport/SessionManager.h>

#include <fmt/format.h>

#include <future>
#include <unordered_set>

// Does not lock: the caller must hold registrationMutex_ and may use the pointer only while
// holding it, as an unregister can erase the entry. The first match in the order of the
// application map decides what the node-wide readers report.
const MatterAgent::DeviceEndpointInfo * MatterAgent::FindFirstEntry(uint64_t nodeId) const
{
    for (const auto & [app, registration] : appRegistrations_)
    {
        const auto it = registration.devices.find(nodeId);
        if (it != registration.devices.end())
            return &it->second;
    }
    return nullptr;
}

MatterAgent::DeviceEndpointInfo * MatterAgent::FindFirstEntry(uint64_t nodeId)
{
    // The cast is sound because this overload runs on a non-const object; it keeps the search in
    // one place.
    return const_cast<DeviceEndpointInfo *>(static_cast<const MatterAgent *>(this)->FindFirstEntry(nodeId));
}

// Needs registrationMutex_ held, like FindFirstEntry. RegisterDevices calls it before inserting
// the new entry, so the search can find just another application's entry, not the blank one being
// built.
MatterAgent::DeviceEndpointInfo MatterAgent::NewEntryFor(uint64_t nodeId) const
{
    DeviceEndpointInfo entry;
    entry.nodeId = nodeId;
    // A node another application already follows keeps what is known of it;
    // the new entry would otherwise read Offline without endpoints until the
    // next subscription report, and the read rule would hand that to everyone
    // when this application's id sorts first.
    if (const DeviceEndpointInfo * existing = FindFirstEntry(nodeId))
    {
        entry.endpointClusters   = existing->endpointClusters;
        entry.status             = existing->status;
        entry.isOnline           = existing->isOnline;
        entry.endpointDiscovered = existing->endpointDiscovered;
        entry.routingRole        = existing->routingRole;
        entry.isICD              = existing->isICD;
        entry.ipv4               = existing->ipv4;
        entry.ipv6               = existing->ipv6;
    }
    return entry;
}

// Stores the nodes at once and leaves the subscribing to a background thread, so the reply says
// that nodes were registered, not that their subscriptions exist. Callers must not hold
// registrationMutex_.
std::string MatterAgent::RegisterDevices(const std::string & app, const std::vector<uint64_t> & nodeIds)
{
    logger_->info("[PHASE-4] RegisterDevices called for app '{}' with {} node IDs:", app, nodeIds.size());
    std::vector<uint64_t> unique;
    std::unordered_set<uint64_t> seen;
    for (const uint64_t nodeId : nodeIds)
    {
        // The set detects repeats while the vector keeps the caller's order, which is also the
        // order of subscribing. The input 5, 7, 5 becomes 5, 7 with one node removed.
        if (seen.insert(nodeId).second)
            unique.push_back(nodeId);
        else
            logger_->warn("[PHASE-4] Duplicate node ID {} detected in RegisterDevices call, skipping", nodeId);
    }
    if (unique.size() != nodeIds.size())
        logger_->warn("[PHASE-4] Removed {} duplicate node IDs from registration", nodeIds.size() - unique.size());

    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        // Creates the application's registration if it is new, even when the list of nodes is
        // empty.
        auto & devices = appRegistrations_[app].devices;
        for (const uint64_t nodeId : unique)
        {
            // Overwriting the entry would throw away status, endpoints and addresses already
            // learned. The node stays in the list handed to the background thread, so a
            // subscription is still attempted for it.
            if (devices.count(nodeId) != 0)
            {
                logger_->info("[PHASE-4]   - Node ID: {} already registered, keeping existing state", nodeId);
                continue;
            }
            DeviceEndpointInfo entry = NewEntryFor(nodeId);
            devices.emplace(nodeId, std::move(entry));
            logger_->info("[PHASE-4]   - Node ID: {} registered", nodeId);
        }
    }

    logger_->info("[PHASE-4] Creating wildcard subscriptions for {} nodes (sequential, background)", unique.size());
    // Captures the name and the list by value, since the parameters may be gone by the time the
    // thread reads them.
    StartRegistrationThread([this, app, unique] { SubscribeSequentially(app, unique); });
    logger_->info("[PHASE-4] RegisterDevices complete: {} nodes registered, subscriptions starting async", unique.size());

    nlohmann::json reply;
    reply["app"]     = app;
    // The count includes nodes that were registered before this call, as it is taken from the
    // de-duplicated request.
    reply["message"] = fmt::format("Registered {} devices for app '{}' with wildcard subscriptions", unique.size(), app);
    reply["nodeIds"] = unique;
    return reply.dump();
}

// Handles one node at a time, so a slow node delays those behind it but setups from this call do
// not run side by side. A failure does not end the pass: the node is handed to its own setup-retry
// loop and the next one follows.
void MatterAgent::SubscribeSequentially(const std::string & app, const std::vector<uint64_t> & nodeIds)
{
    const size_t total = nodeIds.size();
    size_t processed   = 0;
    for (size_t i = 0; i < total; ++i)
    {
        // Tested between nodes; a call to SubscribeNodeWildcard that is already running is not
        // interrupted from here.
        if (ShuttingDown())
            break;
        const uint64_t nodeId = nodeIds[i];
        logger_->info("[PHASE-4] Subscribing node {} ({}/{}) sequentially (app: {})", nodeId, i + 1, total, app);
        // A false result has two meanings, told apart by asking the registry: the node was removed
        // meanwhile and needs nothing more, or the setup failed and is worth retrying.
        if (SubscribeNodeWildcard(nodeId))
            logger_->info("[PHASE-4] Successfully created wildcard subscription for node {} ({}/{})", nodeId, i + 1, total);
        else if (!IsNodeRegistered(nodeId))
            logger_->info("[PHASE-4] Node {} was unregistered during its subscription ({}/{}) - no retry", nodeId, i + 1, total);
        else
        {
            logger_->warn("[PHASE-4] Failed to create wildcard subscription for node {} ({}/{}) - starting setup retry loop", nodeId,
                          i + 1, total);
            StartSetupRetryLoop(nodeId);
        }
        // Counts nodes handled, not successes. If shutdown comes after two of five nodes, the
        // closing message reports 2.
        ++processed;
    }
    logger_->info("[PHASE-4] Sequential subscription loop complete ({} nodes processed)", processed);
}

// Works in two phases: the registry is changed under its mutex, then subscriptions are torn down
// without it for nodes that no application follows any more. A node still held by another
// application keeps its subscription and its retry loop.
std::string MatterAgent::UnregisterDevices(const std::string & app, const std::vector<uint64_t> & nodeIds)
{
    std::vector<uint64_t> orphaned;
    std::string message;
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        const auto appIt = appRegistrations_.find(app);
        if (appIt == appRegistrations_.end())
            return nlohmann::json{ { "message", fmt::format("No registrations found for app '{}'", app) } }.dump();

        size_t erased = 0;
        std::vector<uint64_t> notFound;
        for (const uint64_t nodeId : nodeIds)
        {
            // An id given twice is erased the first time and listed as not found the second: 5, 5
            // yields one unregistered and one not found, and the node is added to the orphans once
            // at most.
            if (appIt->second.devices.erase(nodeId) == 0)
            {
                notFound.push_back(nodeId);
                continue;
            }
            ++erased;
            logger_->info("Successfully unregistered node {}", nodeId);
            // Runs after the erase, so a match can come only from another application.
            if (FindFirstEntry(nodeId) == nullptr)
                orphaned.push_back(nodeId);
        }
        if (appIt->second.devices.empty())
            appRegistrations_.erase(appIt);

        message = fmt::format("Unregistered {} devices from app '{}'", erased, app);
        if (!notFound.empty())
            message += fmt::format(", {} not found (nodes: {})", notFound.size(), fmt::join(notFound, ", "));
        LogDetailedAppRegistrations("after unregister-devices");
    }

    // Counted outside the mutex because the call may wait for an answer from the Matter thread,
    // and before the shutdowns below.
    logger_->info("MatterAgent: Active CASE sessions after device unregistration: {}", GetActiveCaseSessionCount());
    for (const uint64_t nodeId : orphaned)
    {
        logger_->info("MatterAgent: Shutting down orphaned subscription for node {}", nodeId);
        // The retry loop is signalled first so that it does not set up a new subscription after
        // the shutdown. The back-off is cleared last, which gives the node a fresh start if it is
        // registered again.
        StopSetupRetryLoop(nodeId);
        ShutdownWildcardSubscription(nodeId);
        ResetSetupRetryBackoff(nodeId);
    }
    return nlohmann::json{ { "message", message } }.dump();
}

void MatterAgent::UnregisterDeviceFromAllApps(uint64_t nodeId)
{
    // The registry first: a setup chain still running then finds the node
    // gone and stores no subscription that the shutdown below would miss.
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        logger_->info("MatterAgent: Unregistering device {} from all app registrations", nodeId);
        for (auto it = appRegistrations_.begin(); it != appRegistrations_.end();)
        {
            // Erasing a node the application does not follow has no effect. The emptiness test
            // runs for each application, so a registration that was empty beforehand is removed as
            // well.
            it->second.devices.erase(nodeId);
            if (it->second.devices.empty())
            {
                logger_->info("MatterAgent: Removing empty app registration for '{}'", it->first);
                // The iterator is replaced by the one erase returns, as the old one is invalid
                // afterwards; the increment belongs to the other branch alone.
                it = appRegistrations_.erase(it);
            }
            else
                ++it;
        }
        logger_->info("MatterAgent: Completed unregistering device {} from all apps", nodeId);
    }
    StopSetupRetryLoop(nodeId);
    ShutdownWildcardSubscription(nodeId);
    ResetSetupRetryBackoff(nodeId);
}

// Takes registrationMutex_ itself, as do the readers below. The mutex is not recursive, so code
// already holding it must use FindFirstEntry instead.
bool MatterAgent::IsNodeRegistered(uint64_t nodeId) const
{
    std::lock_guard<std::mutex> lock(registrationMutex_);
    return FindFirstEntry(nodeId) != nullptr;
}

bool MatterAgent::IsDeviceOnline(uint64_t nodeId) const
{
    return GetDeviceStatus(nodeId) == DeviceStatus::Online;
}

// Looks at the given application's own entry, so a node that just another application follows
// counts as not online. The overload above asks for the node as a whole.
bool MatterAgent::IsDeviceOnline(const std::string & app, uint64_t nodeId) const
{
    std::lock_guard<std::mutex> lock(registrationMutex_);
    const auto appIt = appRegistrations_.find(app);
    if (appIt == appRegistrations_.end())
        return false;
    const auto it = appIt->second.devices.find(nodeId);
    return it != appIt->second.devices.end() && it->second.isOnline;
}

MatterAgent::DeviceStatus MatterAgent::GetDeviceStatus(uint64_t nodeId) const
{
    std::lock_guard<std::mutex> lock(registrationMutex_);
    const DeviceEndpointInfo * entry = FindFirstEntry(nodeId);
    // Offline is also the answer for a node nobody registered; where the difference matters, ask
    // IsNodeRegistered first, as RetryThreadLoop does.
    return entry != nullptr ? entry->status : DeviceStatus::Offline;
}

bool MatterAgent::IsNodeEndpointDiscovered(uint64_t nodeId) const
{
    std::lock_guard<std::mutex> lock(registrationMutex_);
    const DeviceEndpointInfo * entry = FindFirstEntry(nodeId);
    // False covers both an unregistered node and one whose endpoints are still missing.
    return entry != nullptr && entry->endpointDiscovered;
}

MatterAgent::SteadyTimePoint MatterAgent::GetDeviceLastSeenOnMdns(uint64_t nodeId) const
{
    std::lock_guard<std::mutex> lock(registrationMutex_);
    const DeviceEndpointInfo * entry = FindFirstEntry(nodeId);
    // The default time point means either no sighting or no entry. Callers must test for it before
    // computing an age.
    return entry != nullptr ? entry->lastSeenOnMdns : SteadyTimePoint{};
}

void MatterAgent::UpdateDeviceLastSeenOnMdns(uint64_t nodeId)
{
    const SteadyTimePoint now = Now();
    std::lock_guard<std::mutex> lock(registrationMutex_);
    // Stamps the entry that GetDeviceLastSeenOnMdns reads. For an unregistered node nothing is
    // stored.
    if (DeviceEndpointInfo * entry = FindFirstEntry(nodeId))
        entry->lastSeenOnMdns = now;
}

// An unknown application gives an empty list, the same as one without nodes.
std::vector<uint64_t> MatterAgent::GetRegisteredNodeIds(const std::string & app) const
{
    std::vector<uint64_t> ids;
    std::lock_guard<std::mutex> lock(registrationMutex_);
    const auto appIt = appRegistrations_.find(app);
    if (appIt != appRegistrations_.end())
        for (const auto & [nodeId, entry] : appIt->second.devices)
            ids.push_back(nodeId);
    return ids;
}

std::vector<matter::core::EndpointClusterInfo> MatterAgent::GetRegisteredDeviceEndpointClusters(const std::string & app,
                                                                                                uint64_t nodeId) const
{
    std::lock_guard<std::mutex> lock(registrationMutex_);
    const auto appIt = appRegistrations_.find(app);
    if (appIt == appRegistrations_.end())
        return {};
    const auto it = appIt->second.devices.find(nodeId);
    // Returns a copy, which stays valid after the mutex is released and the entry changes.
    return it != appIt->second.devices.end() ? it->second.endpointClusters : std::vector<matter::core::EndpointClusterInfo>{};
}

std::string MatterAgent::GetDeviceList() const
{
    // Keyed by node id, which removes duplicates and sorts the output. If the first application
    // follows nodes 3 and 9 and the second 9 and 4, the list is 3, 4, 9.
    std::map<uint64_t, nlohmann::json> devices;
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        for (const auto & [app, registration] : appRegistrations_)
            for (const auto & [nodeId, entry] : registration.devices)
            {
                // The first application's entry wins, matching the rule of FindFirstEntry, so the
                // list agrees with the node-wide readers.
                if (devices.count(nodeId) != 0)
                    continue;
                nlohmann::json endpoints = nlohmann::json::array();
                for (const auto & endpoint : entry.endpointClusters)
                    endpoints.push_back({ { "clusters", endpoint.clusterNames }, { "endpointId", endpoint.endpointId } });
                devices[nodeId] = { { "endpoints", std::move(endpoints) }, { "isOnline", entry.isOnline }, { "nodeId", nodeId } };
            }
    }
    nlohmann::json list = nlohmann::json::array();
    for (auto & [nodeId, device] : devices)
        list.push_back(std::move(device));
    return nlohmann::json{ { "devices", std::move(list) } }.dump();
}

// Writes new addresses to the entry of each application following the node and reports whether one
// of them changed. An unregistered node yields false and no event.
bool MatterAgent::UpdateDeviceIPs(uint64_t nodeId, const std::string & ipv4, const std::string & ipv6)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        for (auto & [app, registration] : appRegistrations_)
        {
            const auto it = registration.devices.find(nodeId);
            if (it == registration.devices.end())
                continue;
            // An empty or all-zero address means nothing was learned and must not wipe a known
            // one. IPv4 and IPv6 are judged separately, so an update carrying just one leaves the
            // other as it was.
            if (!ipv4.empty() && ipv4 != "0.0.0.0" && ipv4 != it->second.ipv4)
            {
                it->second.ipv4 = ipv4;
                changed         = true;
            }
            if (!ipv6.empty() && ipv6 != it->second.ipv6)
            {
                it->second.ipv6 = ipv6;
                changed         = true;
            }
        }
    }
    // One event per call, however many entries changed, and queued after the mutex is released.
    if (changed)
        QueueStatusEvent(nodeId, true);
    return changed;
}

// Sets the status in the entry of each application following the node, so they cannot disagree.
// The three mutexes are taken one after another and not nested, which leaves no lock order to
// keep. No status event is queued here; a caller that wants one does it, as
// CheckAndMarkDeviceOffline does.
void MatterAgent::UpdateDeviceOnlineStatus(uint64_t nodeId, DeviceStatus newStatus)
{
    logger_->info("UpdateDeviceOnlineStatus: node={}, status={}", nodeId, static_cast<int>(newStatus));
    if (newStatus == DeviceStatus::Online)
    {
        {
            std::lock_guard<std::mutex> lock(unreachableEventMutex_);
            unreachableEventSent_.erase(nodeId);
        }
        const SteadyTimePoint now = Now();
        std::lock_guard<std::mutex> lock(announcementsMutex_);
        // Creates the record if the node has none, and does so even if no application has
        // registered it.
        announcements_[nodeId].onlineSince = now;
    }
    const bool online = newStatus == DeviceStatus::Online;
    bool undiscovered = false;
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        for (auto & [app, registration] : appRegistrations_)
        {
            const auto it = registration.devices.find(nodeId);
            if (it == registration.devices.end())
                continue;
            // The flag is derived from the status, and both are written together: Offline and
            // Unavailable alike give false.
            it->second.isOnline = online;
            it->second.status   = newStatus;
            // One entry without endpoints is enough to ask for discovery, even if another
            // application's entry has them.
            undiscovered        = undiscovered || !it->second.endpointDiscovered;
            logger_->info("Device {} status updated to {} (isOnline={}) for app {}", nodeId, static_cast<int>(newStatus), online, app);
        }
    }
    // An Online node without endpoints gets them now, not at the next period.
    if (online && undiscovered)
        WakeEndpointDiscovery();
}

// Called with the session generation the failed command ran on, or with none, in which case the
// generation check is skipped.
void MatterAgent::CheckAndMarkDeviceOffline(uint64_t nodeId, std::optional<uint64_t> sessionGeneration)
{
    if (!matterCommandSender_ || !matterCommandSender_->ShouldMarkDeviceOffline(nodeId))
        return;
    // A command sent on generation 4 that fails when the node is at 5 says nothing about the new
    // session, so the node is not marked.
    if (sessionGeneration && *sessionGeneration != SessionGeneration(nodeId))
    {
        // The node's status now follows the subscription set up on the new session.
        logger_->info("Command for device {} failed on a session dropped as dead meanwhile - status left to its new subscription", nodeId);
        return;
    }
    logger_->warn("Device {} exceeded command failure threshold, marking as Unavailable", nodeId);
    UpdateDeviceOnlineStatus(nodeId, DeviceStatus::Unavailable);
    QueueStatusEvent(nodeId, true);
}

bool MatterAgent::HasWildcardSubscription(uint64_t nodeId) const
{
    std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
    // Covers stored subscriptions alone. A setup still under way is kept in a separate container
    // and answered by HasPendingSubscription; SetupRetryLoop asks both before it subscribes.
    return wildcardSubscriptions_.count(nodeId) != 0;
}

bool MatterAgent::HasPendingSubscription(uint64_t nodeId) const
{
    std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
    return pendingWildcardSubscriptions_.count(nodeId) != 0;
}

namespace {

// Shared by the waiting caller and the Matter-thread work: a late answer
// lands here and is dropped with it.
struct SessionCount
{
    // May be set once per run, as a second set_value would throw; the work below returns right
    // after its early answer for that reason.
    std::promise<size_t> promise;
};

bool CountCaseSession(void * context, chip::SessionHandle & session)
{
    // The context is the counter of the posted work, valid because the enumeration finishes before
    // that work returns.
    auto * count = static_cast<size_t *>(context);
    const chip::Transport::SecureSession * secure = session->AsSecureSession();
    // Counts established CASE sessions. Sessions that are not secure, not active or of the PASE
    // kind used for pairing are left out.
    if (secure != nullptr && secure->IsActiveSession() && secure->GetSecureSessionType() == chip::Transport::SecureSession::Type::kCASE)
        ++*count;
    return true;
}

} // namespace

// Posts the counting to the Matter thread and blocks until the answer or the time limit. It
// returns 0 for each failure as well, so 0 does not prove that there are no sessions; the value
// suits logging better than decisions.
size_t MatterAgent::GetActiveCaseSessionCount() const
{
    if (!CommissionerReady())
    {
        spdlog::debug("GetActiveCaseSessionCount: SDK pairing not initialized");
        return 0;
    }
    chip::Controller::DeviceCommissioner * controller = matterCommissioner_->GetCommissioner();
    if (controller == nullptr)
    {
        spdlog::debug("GetActiveCaseSessionCount: Commissioner not available");
        return 0;
    }
    auto shared = std::make_shared<SessionCount>();
    auto future = shared->promise.get_future();
    // The shared state is captured by value, so the work can still set its promise after the
    // caller has timed out. A reference to a local would dangle then.
    const CHIP_ERROR posted = matter::core::PostToMatterThread([shared, controller] {
        size_t count = 0;
        try
        {
            chip::SessionManager * sessions = controller->SessionMgr();
            if (sessions == nullptr)
            {
                spdlog::debug("GetActiveCaseSessionCount: No session manager available");
                shared->promise.set_value(0);
                return;
            }
            const CHIP_ERROR err = sessions->ForEachSessionHandle(&count, CountCaseSession);
            // An error is logged, but the sessions counted up to then are still reported.
            if (err != CHIP_NO_ERROR)
                spdlog::error("GetActiveCaseSessionCount: ForEachSessionHandle failed: {}", chip::ErrorStr(err));
            spdlog::debug("GetActiveCaseSessionCount: Found {} active CASE sessions", count);
            shared->promise.set_value(count);
        }
        catch (const std::exception & e)
        {
            spdlog::error("GetActiveCaseSessionCount: Exception: {}", e.what());
            // Answers on an exception too, so the caller need not sit out its whole time limit.
            shared->promise.set_value(0);
        }
    });
    if (posted != CHIP_NO_ERROR)
    {
        logger_->error("Failed to schedule GetActiveCaseSessionCount: {}", chip::ErrorStr(posted));
        return 0;
    }
    // The configured value is in seconds and is converted for the wait: 5 becomes 5000 ms. The
    // built-in timing applies when there is no configuration manager.
    const std::chrono::milliseconds wait = configManager_ != nullptr
        ? std::chrono::milliseconds(std::chrono::seconds(configManager_->getDeviceSessionCountCheckTimeout()))
        : timings_.sessionCountWait;
    if (future.wait_for(wait) != std::future_status::ready)
    {
        logger_->warn("GetActiveCaseSessionCount: Timeout counting sessions after {}ms", wait.count());
        return 0;
    }
    return future.get();
}

// Reads the registry without locking, so the caller must hold registrationMutex_.
// UnregisterDevices calls it that way, and locking here would deadlock.
void MatterAgent::LogDetailedAppRegistrations(const std::string & context) const
{
    // Leaves early if debug output is off, which saves building the cluster lists and dumping the
    // attributes.
    if (!logger_->should_log(spdlog::level::debug))
        return;
    logger_->debug("=== App Device Registrations ({}) ===", context);
    for (const auto & [app, registration] : appRegistrations_)
    {
        logger_->debug("App '{}' has {} registered devices:", app, registration.devices.size());
        for (const auto & [nodeId, entry] : registration.devices)
        {
            logger_->debug("  Node {}: {} endpoints", nodeId, entry.endpointClusters.size());
            for (const auto & endpoint : entry.endpointClusters)
            {
                logger_->debug("    Endpoint {}: {} (0x{:08X})", endpoint.endpointId, endpoint.deviceTypeName, endpoint.deviceType);
                std::vector<std::string> clusters;
                // Ids lead and names are optional: if there are fewer names than ids, the rest
                // print with a blank name, so id 6 appears as (0x0006) instead of reading past the
                // names.
                for (size_t i = 0; i < endpoint.clusterIds.size(); ++i)
                    clusters.push_back(fmt::format("{} (0x{:04X})", i < endpoint.clusterNames.size() ? endpoint.clusterNames[i] : "",
                                                   endpoint.clusterIds[i]));
                logger_->debug("      Clusters: {}", fmt::join(clusters, ", "));
                if (!endpoint.attributes.is_null() && !endpoint.attributes.empty())
                    logger_->debug("      Attributes: {}", endpoint.attributes.dump());
            }
        }
    }
    logger_->debug("=========================================");
}
