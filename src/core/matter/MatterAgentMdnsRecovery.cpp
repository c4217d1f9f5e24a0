// The agent's side of the mDNS monitor: its start and stop, the hooks through
// which sightings reach the agent, and the per-node recovery loops that a
// sighting of a registered node that is not Online starts. Every recovery
// thread is joined, never detached.
#include "core/matter/MatterAgent.h"

#include "core/matter/MatterCommissioner.h"
#include "core/matter/MatterMdnsMonitor.h"

#include <controller/CHIPDeviceController.h>
#include <utility>

using matter::core::DeviceStatus;

namespace {
// Operational instances of our fabric that no application registered, whose
// sightings are remembered (the instance names are the LAN's to choose).
constexpr std::size_t kUnregisteredSightingsBound = 256;
} // namespace

void MatterAgent::StartMdnsMonitor()
{
    logger_->info("MatterAgent: StartMdnsMonitor() called");
    if (!CommissionerReady())
    {
        logger_->error("MatterAgent: Cannot start mDNS monitor - commissioner not initialized");
        return;
    }
    logger_->info("MatterAgent: Commissioner is initialized, proceeding with mDNS monitor setup");
    CreateMdnsMonitorIfAbsent();
    logger_->info("MatterAgent: Getting CompressedFabricId from commissioner");
    chip::Controller::DeviceCommissioner * controller = matterCommissioner_->GetCommissioner();
    const chip::FabricInfo * fabric                   = controller != nullptr ? controller->GetFabricInfo() : nullptr;
    compressedFabricId_                               = fabric != nullptr ? fabric->GetCompressedFabricId() : 0;
    logger_->info("MatterAgent: Got CompressedFabricId: 0x{:016X}", compressedFabricId_);
    InitializeMdnsMonitor();
}

void MatterAgent::CreateMdnsMonitorIfAbsent()
{
    {
        std::lock_guard<std::mutex> lock(retryLoopsMutex_);
        retryLoopsStopping_ = false;
    }
    if (mdnsMonitor_.load() != nullptr)
        return;
    logger_->info("MatterAgent: Creating MatterMdnsMonitor instance");
    matter::core::MatterMdnsMonitor::Hooks hooks;
    hooks.operationalNodeSeen    = [this](uint64_t nodeId, bool cacheFlush) { OnOperationalNodeSeen(nodeId, cacheFlush); };
    hooks.operationalNodeGoodbye = [this](uint64_t nodeId) { OnOperationalNodeGoodbye(nodeId); };
    hooks.updateDeviceIps     = [this](uint64_t nodeId, const std::string & ipv4, const std::string & ipv6) {
        return UpdateDeviceIPs(nodeId, ipv4, ipv6);
    };
    hooks.requestNetworkInterfacesRefresh = [this](uint64_t nodeId) { RequestNetworkInterfacesRefresh(nodeId); };
    // The monitor stands in front of whatever resolver the server has when it
    // installs (the network transport's browser, attached before it). Published
    // only once complete: the Matter-thread hooks read it.
    mdnsMonitor_.store(
        new matter::core::MatterMdnsMonitor(std::move(hooks), &commissioningResponderLog_, nullptr, [this] { return Now(); }));
    logger_->info("MatterAgent: MatterMdnsMonitor instance created successfully");
}

void MatterAgent::InitializeMdnsMonitor()
{
    matter::core::MatterMdnsMonitor * monitor = mdnsMonitor_.load();
    if (monitor == nullptr)
        return;
    logger_->info("MatterAgent: Calling mdnsMonitor_->Initialize()");
    const CHIP_ERROR err = monitor->Initialize(compressedFabricId_);
    if (err != CHIP_NO_ERROR)
        logger_->error("MatterAgent: Failed to initialize mDNS monitor: {}", chip::ErrorStr(err));
    else
        logger_->info("MatterAgent: mDNS monitor started successfully for fabric 0x{:016X}", compressedFabricId_);
}

void MatterAgent::StopMdnsMonitor()
{
    matter::core::MatterMdnsMonitor * monitor = mdnsMonitor_.exchange(nullptr);
    if (monitor == nullptr)
    {
        StopRecoveryLoops();
        return;
    }
    logger_->info("MatterAgent: Stopping mDNS monitor");
    // With the event loop still running, the monitor's shutdown hands the
    // response delegate back on the Matter thread and waits, so a hook that
    // read the pointer before it was cleared has returned by then. Its flush
    // thread is joined there too: no sighting starts a loop after the stop.
    monitor->Shutdown();
    StopRecoveryLoops();
    delete monitor;
    logger_->info("MatterAgent: mDNS monitor stopped");
}

void MatterAgent::ProbeCommissionablesOnMonitor()
{
    if (matter::core::MatterMdnsMonitor * monitor = mdnsMonitor_.load())
        monitor->ProbeCommissionables();
}

void MatterAgent::NotifyMonitorOfMdnsSockets()
{
    if (matter::core::MatterMdnsMonitor * monitor = mdnsMonitor_.load())
        monitor->OnMdnsSocketsAdded();
}

void MatterAgent::ProbeOperationalsOnMonitor()
{
    if (matter::core::MatterMdnsMonitor * monitor = mdnsMonitor_.load())
        monitor->ProbeOperationals();
}

// ---- Sightings ----

void MatterAgent::OnOperationalNodeGoodbye(uint64_t nodeId)
{
    if (ShuttingDown() || !IsNodeRegistered(nodeId))
        return;
    mdnsLogger_->info("Device {} said goodbye on mDNS", nodeId);
    std::lock_guard<std::mutex> lock(announcementsMutex_);
    announcements_[nodeId].goodbye = true;
}

bool MatterAgent::IsFreshAnnouncement(uint64_t nodeId, bool cacheFlush, SteadyTimePoint previous, std::string & why)
{
    const SteadyTimePoint now = Now();
    // A sighting reaches the agent one window after its records arrived.
    const auto window = std::chrono::milliseconds(matter::core::MatterMdnsMonitor::FLUSH_TIMEOUT_MS);
    std::lock_guard<std::mutex> lock(announcementsMutex_);
    AnnouncementState & state = announcements_[nodeId];
    const bool afterGoodbye   = state.goodbye;
    state.goodbye             = false;
    if (afterGoodbye)
    {
        why = "announced itself again after a goodbye";
        return true;
    }
    if (!cacheFlush || state.onlineSince + window >= now)
        return false;
    // Without a silence before it, this is one more announcement of a burst
    // already heard (the one that came with the session, or one checked).
    if (previous != SteadyTimePoint{} && now - previous < timings_.announcementSilence)
        return false;
    // The gap spaces out the checks of one session: a session set up after
    // the last check may be checked at once.
    if (state.lastCheck > state.onlineSince && now - state.lastCheck < timings_.subscriptionHealthCheckGap)
        return false;
    why = "announced itself afresh (cache-flush records) while its session is older";
    return true;
}

void MatterAgent::OnOperationalNodeSeen(uint64_t nodeId, bool cacheFlush)
{
    if (ShuttingDown())
        return;
    UpdateDeviceLastSeenOnMdns(nodeId);
    const bool registered = IsNodeRegistered(nodeId);
    // Sightings count before registration too: the announcements a device
    // makes while it is being paired belong to the burst its first session
    // comes in. Nodes nobody registered are tracked only up to a bound.
    SteadyTimePoint previous;
    {
        std::lock_guard<std::mutex> lock(announcementsMutex_);
        if (registered || announcements_.count(nodeId) != 0 || announcements_.size() < kUnregisteredSightingsBound)
            previous = std::exchange(announcements_[nodeId].lastSighting, Now());
    }
    if (!registered)
    {
        mdnsLogger_->trace("Node {} discovered but not registered to any app - ignoring", nodeId);
        return;
    }
    const DeviceStatus status = GetDeviceStatus(nodeId);
    switch (status)
    {
    case DeviceStatus::Online: {
        // A device that restarted within its report interval announces itself
        // while its old subscription still looks alive.
        std::string why;
        if (IsFreshAnnouncement(nodeId, cacheFlush, previous, why) && HasWildcardSubscription(nodeId) && !HasPendingSubscription(nodeId))
        {
            StartSubscriptionHealthCheck(nodeId, why);
            return;
        }
        mdnsLogger_->debug("Device {} is already Online, no action needed", nodeId);
        return;
    }
    case DeviceStatus::Unavailable:
    case DeviceStatus::Offline: {
        const bool offline = status == DeviceStatus::Offline;
        // A live subscription, whatever the status says, only needs its
        // scheduled resubscription brought forward; a loop beside it would
        // find it and wait for nothing.
        if (HasWildcardSubscription(nodeId))
        {
            TriggerResubscribeForNode(nodeId, "mDNS discovery");
            return;
        }
        if (HasPendingSubscription(nodeId))
        {
            if (offline)
                mdnsLogger_->debug("Device {} already has pending subscription, skipping", nodeId);
            return;
        }
        StartRecoveryRetry(nodeId, offline);
        return;
    }
    default:
        mdnsLogger_->trace("Node {} discovered but not in our registered devices", nodeId);
        return;
    }
}

void MatterAgent::StartRecoveryRetry(uint64_t nodeId, bool offline)
{
    if (HasActiveRetryLoop(nodeId) || HasActiveSetupRetryLoop(nodeId))
    {
        mdnsLogger_->trace("Device {} already has an active retry loop, skipping", nodeId);
        return;
    }
    const int64_t remaining = GetSetupRetryCooldownRemainingSeconds(nodeId);
    if (remaining > 0 && offline)
        mdnsLogger_->info("OFFLINE device {} discovered on mDNS during setup-retry cooldown ({}s remaining) - starting paced retry loop",
                          nodeId, remaining);
    else if (remaining > 0)
        mdnsLogger_->info("UNAVAILABLE device {} on mDNS during setup-retry cooldown ({}s remaining) - starting paced retry loop", nodeId,
                          remaining);
    else if (offline)
        mdnsLogger_->info("OFFLINE device {} discovered on mDNS - triggering reconnection", nodeId);
    else
        mdnsLogger_->info("UNAVAILABLE device {} on mDNS with no subscription - starting retry", nodeId);
    RetrySubscriptionLoop(nodeId);
}

// ---- Recovery loops ----

bool MatterAgent::HasActiveRetryLoop(uint64_t nodeId) const
{
    std::lock_guard<std::mutex> lock(retryLoopsMutex_);
    const auto it = retryLoops_.find(nodeId);
    return it != retryLoops_.end() && !it->second->finished.load();
}

void MatterAgent::RetrySubscriptionLoop(uint64_t nodeId)
{
    std::shared_ptr<SetupRetryInfo> ended;
    {
        std::lock_guard<std::mutex> lock(retryLoopsMutex_);
        if (retryLoopsStopping_ || ShuttingDown())
            return;
        auto it = retryLoops_.find(nodeId);
        if (it != retryLoops_.end())
        {
            if (!it->second->finished.load())
            {
                mdnsLogger_->debug("Retry loop already active for node {} - not restarting", nodeId);
                return;
            }
            ended = std::move(it->second);
            retryLoops_.erase(it);
        }
        // Started under the mutex, so the stop either sees the thread or keeps it from starting.
        auto info          = std::make_shared<SetupRetryInfo>();
        info->thread       = std::thread([this, nodeId, info] { RecoveryLoop(nodeId, info); });
        retryLoops_[nodeId] = std::move(info);
    }
    // A finished loop has only its last line left to write.
    if (ended && ended->thread.joinable())
        ended->thread.join();
}

void MatterAgent::RecoveryLoop(uint64_t nodeId, std::shared_ptr<SetupRetryInfo> info)
{
    const auto step       = timings_.recoveryRetryStep;
    const int cycleSteps  = timings_.recoveryRetryCycleSteps;
    const auto giveUp     = timings_.recoveryRetryGiveUp;
    const auto start      = Now();
    const auto stopped    = [&] { return info->shouldStop.load() || ShuttingDown(); };
    const auto elapsed    = [&] { return std::chrono::duration_cast<std::chrono::seconds>(Now() - start).count(); };
    const auto registered = [&] { return IsNodeRegistered(nodeId); };
    // Up to one cycle of steps; the stop is looked at before each step, `leave` after it.
    const auto wait = [&](const std::function<bool()> & leave) {
        for (int i = 0; i < cycleSteps; ++i)
        {
            if (stopped())
                return;
            std::this_thread::sleep_for(step);
            if (leave())
                return;
        }
    };

    mdnsLogger_->info("Starting retry loop for OFFLINE node {}", nodeId);
    uint32_t attempts = 0;
    try
    {
        while (!stopped())
        {
            if (!registered())
            {
                mdnsLogger_->info("Device {} no longer registered, stopping retry loop", nodeId);
                break;
            }
            if (attempts > 0 && elapsed() > giveUp.count())
            {
                mdnsLogger_->warn("Retry loop for node {} exceeded {} minutes, giving up", nodeId,
                                  std::chrono::duration_cast<std::chrono::minutes>(giveUp).count());
                break;
            }
            if (GetDeviceStatus(nodeId) == DeviceStatus::Online)
            {
                mdnsLogger_->info("Device {} is now Online, stopping retry loop", nodeId);
                break;
            }
            if (!IsSetupAttemptAllowed(nodeId))
            {
                wait([&] { return IsSetupAttemptAllowed(nodeId) || !registered(); });
                continue;
            }
            ++attempts;
            mdnsLogger_->info("Attempting subscription for OFFLINE node {} (attempt #{}, {}s elapsed)", nodeId, attempts, elapsed());
            const bool subscribed = SubscribeNodeWildcard(nodeId);
            if (subscribed && IsDeviceOnline(nodeId))
            {
                mdnsLogger_->info("Successfully established subscription for node {} after {} attempts", nodeId, attempts);
                break;
            }
            if (subscribed)
                mdnsLogger_->debug("Subscription for node {} sent or already active - waiting for establishment", nodeId);
            mdnsLogger_->debug("Subscription attempt #{} did not establish for node {}, next pass in {}s", attempts, nodeId,
                               std::chrono::duration_cast<std::chrono::seconds>(step * cycleSteps).count());
            wait([&] { return GetDeviceStatus(nodeId) == DeviceStatus::Online || !registered(); });
        }
    }
    catch (const std::exception & e)
    {
        mdnsLogger_->error("Unhandled exception in retry loop for node {}: {}", nodeId, e.what());
    }
    catch (...)
    {
        mdnsLogger_->error("Unknown exception in retry loop for node {}", nodeId);
    }
    info->finished = true;
    mdnsLogger_->info("Retry loop ended for node {} after {} attempts", nodeId, attempts);
}

void MatterAgent::StopRecoveryLoops()
{
    std::map<uint64_t, std::shared_ptr<SetupRetryInfo>> loops;
    {
        std::lock_guard<std::mutex> lock(retryLoopsMutex_);
        retryLoopsStopping_ = true;
        for (auto & [nodeId, info] : retryLoops_)
        {
            mdnsLogger_->debug("Cancelling retry loop for node {}", nodeId);
            info->shouldStop = true;
        }
        loops.swap(retryLoops_);
    }
    // Joined without the mutex: a loop inside a subscription attempt ends when that returns.
    for (auto & [nodeId, info] : loops)
        if (info->thread.joinable())
            info->thread.join();
}
