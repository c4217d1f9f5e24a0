// Registration of a freshly paired node: a fresh entry for the application,
// endpoint discovery on the caller's thread, then routing-role and ICD
// detection and the subscription on a counted thread of its own.
#include "core/matter/MatterAgent.h"

#include "core/matter/DeviceTypeDetector.h"

#include <controller/CHIPDeviceController.h>

namespace {

// Bounds the discovery loop, which pauses between attempts but not after the last, so three
// failures cost three attempts and two pauses.
constexpr int kDiscoveryAttempts = 3;

// The steady clock keeps these timings right when the wall clock is adjusted, and the cast cuts to
// whole milliseconds, so 1.9 ms reads as 1.
long long MillisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Returns true on each path, even when discovery fails, so true means that the node was recorded
// and not that it answered. The caller is blocked for the whole discovery, up to three attempts
// with two pauses. Detection and subscription are left to DetectAndSubscribe on another thread,
// and their result reaches the caller only through the device's status.
bool MatterAgent::RegisterSingleNodeForPairing(const std::string & app, uint64_t nodeId, bool skipSubscription)
{
    const auto start = std::chrono::steady_clock::now();
    logger_->info("[PAIRING] RegisterSingleNodeForPairing: app='{}', nodeId={}, skipSubscription={}", app, nodeId, skipSubscription);
    ResetSetupRetryBackoff(nodeId);
    {
        // The lock covers the map write alone. Discovery below can take seconds, and holding this
        // mutex through it would stall the other users of appRegistrations_.
        std::lock_guard<std::mutex> lock(registrationMutex_);
        DeviceEndpointInfo entry;
        entry.nodeId                          = nodeId;
        // operator[] creates the app's record if it is new, and the assignment replaces an entry
        // the node already had there, so endpoints and flags from an earlier pairing do not
        // survive. Entries for the same node under other apps stay as they are.
        appRegistrations_[app].devices[nodeId] = std::move(entry);
        logger_->info("[PAIRING] Recorded node {} in appRegistrations_ for app '{}'", nodeId, app);
    }

    const auto discoveryStart = std::chrono::steady_clock::now();
    bool discovered           = false;
    for (int attempt = 1; attempt <= kDiscoveryAttempts && !discovered; ++attempt)
    {
        logger_->info("[PAIRING] Discovering endpoints for node {} (attempt {}/{})", nodeId, attempt, kDiscoveryAttempts);
        discovered = DiscoverAndPopulateEndpointsIfNeeded(nodeId);
        // The pause is skipped after the final attempt, since nothing would follow it but the
        // failure branch.
        if (!discovered && attempt < kDiscoveryAttempts)
        {
            // The cast drops fractions, so a configured pause of 1500 ms is logged as 1s while the
            // sleep still lasts 1500 ms.
            logger_->warn("[PAIRING] Endpoint discovery attempt {}/{} failed for node {}, retrying in {}s...", attempt,
                          kDiscoveryAttempts, nodeId,
                          std::chrono::duration_cast<std::chrono::seconds>(timings_.pairingDiscoveryPause).count());
            std::this_thread::sleep_for(timings_.pairingDiscoveryPause);
        }
    }
    const long long discoveryMs = MillisSince(discoveryStart);
    logger_->info("[REGISTER-BENCH] node={} EndpointDiscovery: {}ms (success={})", nodeId, discoveryMs, discovered);

    // A failed discovery keeps the entry and hands the node to the retry loop. This branch comes
    // before the test of skipSubscription, so the retry loop starts whatever that flag says, and
    // no detection thread is launched.
    if (!discovered)
    {
        logger_->warn("[PAIRING] All {} endpoint discovery attempts failed for node {} - keeping registered, starting retry loop",
                      kDiscoveryAttempts, nodeId);
        // The status is written before the loop starts, so this write cannot land on top of a
        // status set from the loop.
        UpdateDeviceOnlineStatus(nodeId, DeviceStatus::Unavailable);
        StartSetupRetryLoop(nodeId);
        return true;
    }

    logger_->info("[PAIRING] Endpoints discovered for node {}", nodeId);
    logger_->info("[REGISTER-BENCH] node={} TOTAL(sync): {}ms | discovery={}ms", nodeId, MillisSince(start), discoveryMs);
    if (skipSubscription)
    {
        logger_->info("[PAIRING] Skipping detect+subscribe for node {} (skipSubscription=true)", nodeId);
        return true;
    }
    logger_->info("[PAIRING] Launching async detect+subscribe thread for node {}", nodeId);
    // nodeId is captured by value because this function may return before the thread runs. The
    // agent is captured as a bare pointer and must outlive the thread.
    StartRegistrationThread([this, nodeId] { DetectAndSubscribe(nodeId); });
    return true;
}

// Works in a fixed order: probe the routing role and ICD flag, store them, check that the node is
// still wanted, then subscribe. The probes and the subscription can be slow, so shutdown and
// registration are tested again after them.
void MatterAgent::DetectAndSubscribe(uint64_t nodeId)
{
    // An exception that leaves a thread function ends the process through std::terminate, so both
    // handlers below log it and let the thread finish.
    try
    {
        const auto start = std::chrono::steady_clock::now();
        // Without a controller only detection is skipped; control still goes on to the
        // subscription step.
        if (controller_ != nullptr && !ShuttingDown())
        {
            const uint8_t fabricIndex = controller_->GetFabricIndex();
            auto stepStart            = std::chrono::steady_clock::now();
            const matter::core::RoutingRole role =
                matter::core::DeviceTypeDetector::DetectRoutingRole(controller_, nodeId, fabricIndex, timings_.detectionWait);
            logger_->info("[REGISTER-BENCH-ASYNC] node={} DetectRoutingRole: {}ms (role={})", nodeId, MillisSince(stepStart),
                          static_cast<int>(role));
            stepStart        = std::chrono::steady_clock::now();
            const bool isICD = matter::core::DeviceTypeDetector::DetectICD(controller_, nodeId, fabricIndex, timings_.detectionWait);
            logger_->info("[REGISTER-BENCH-ASYNC] node={} DetectICD: {}ms (isICD={})", nodeId, MillisSince(stepStart), isICD);
            // Taken only after both probes have returned, and released at the end of this block,
            // before the calls below that look the node up again.
            std::lock_guard<std::mutex> lock(registrationMutex_);
            for (auto & [app, registration] : appRegistrations_)
            {
                // find, unlike operator[], does not create an entry, so a node unregistered during
                // the probes is not brought back. A node held by several apps gets the result in
                // each of its entries.
                const auto it = registration.devices.find(nodeId);
                if (it == registration.devices.end())
                    continue;
                it->second.routingRole = role;
                it->second.isICD       = isICD;
                logger_->info("[PAIRING-ASYNC] Node {} device type detected: routingRole={}, isICD={}", nodeId, static_cast<int>(role),
                              isICD);
            }
        }
        if (ShuttingDown())
            return;
        if (!IsNodeRegistered(nodeId))
        {
            logger_->info("[PAIRING-ASYNC] Node {} no longer registered, skipping subscription", nodeId);
            return;
        }
        logger_->info("[PAIRING-ASYNC] Creating wildcard subscription for node {}", nodeId);
        const auto subscribeStart = std::chrono::steady_clock::now();
        const bool subscribed     = SubscribeNodeWildcard(nodeId);
        logger_->info("[REGISTER-BENCH-ASYNC] node={} SubscribeNodeWildcard: {}ms (success={})", nodeId, MillisSince(subscribeStart),
                      subscribed);
        // An entry that is already Online is left alone, which avoids queuing a second online
        // event for it.
        if (subscribed && !IsDeviceOnline(nodeId) && IsSubscriptionActive(nodeId))
        {
            // Provisioned again under the subscription it already had: that
            // subscription is alive, so the fresh entry is Online at once.
            UpdateDeviceOnlineStatus(nodeId, DeviceStatus::Online);
            QueueStatusEvent(nodeId, true);
            logger_->info("[PAIRING-ASYNC] Node {} already has a live subscription - marked as ONLINE", nodeId);
        }
        // After a failure the registration is looked up once more, because the node can be removed
        // while the subscribe call runs. Without that check a retry loop would start for a node
        // that no app holds.
        if (subscribed)
            logger_->info("[PAIRING-ASYNC] Subscription established for node {}", nodeId);
        else if (!IsNodeRegistered(nodeId))
            logger_->info("[PAIRING-ASYNC] Node {} was unregistered during its subscription - no retry", nodeId);
        else
        {
            logger_->warn("[PAIRING-ASYNC] Subscription failed for node {} - starting retry loop", nodeId);
            UpdateDeviceOnlineStatus(nodeId, DeviceStatus::Unavailable);
            StartSetupRetryLoop(nodeId);
        }
        logger_->info("[REGISTER-BENCH-ASYNC] node={} TOTAL(async): {}ms", nodeId, MillisSince(start));
    }
    catch (const std::exception & e)
    {
        logger_->error("[PAIRING-ASYNC] Unhandled exception in detect+subscribe thread for node {}: {}", nodeId, e.what());
    }
    catch (...)
    {
        logger_->error("[PAIRING-ASYNC] Unknown exception in detect+subscribe thread for node {}", nodeId);
    }
}
