// The agent's wildcard subscriptions: setting one up and waiting for it, the
// node-to-subscription map with its one-owner rule, shutting one or all down,
// the mDNS-triggered resubscription, the health check of a subscription that
// may have outlived its device's restart, and the per-node resubscription state.
#include "core/matter/MatterAgent.h"

#include "core/matter/DeviceTypeDetector.h"
#include "core/matter/MatterAgentWildcardCallbacks.h"
#include "core/matter/MatterCommissioner.h"
#include "core/matter/MatterThread.h"

#include <app-common/zap-generated/clusters/BasicInformation.h>
#include <app/CASESessionManager.h>
#include <controller/CHIPDeviceController.h>
#include <platform/CHIPDeviceLayer.h>

#include <algorithm>
#include <future>

using matter::core::DeviceStatus;
using matter::core::RoutingRole;

namespace {

// Runs `work` on the Matter thread and waits for it; inline when this is the
// Matter thread or the loop no longer runs.
void RunOnMatterThreadAndWait(const std::function<void()> & work)
{
    // The caller must not hold a mutex that `work` takes, such as wildcardSubscriptionsMutex_: run
    // inline, `work` would lock it twice on one thread, and posted, it would block the Matter
    // thread while this thread waits for it.
    auto & platform = chip::DeviceLayer::PlatformMgr();
    if (platform.IsChipStackLockedByCurrentThread() || !platform.IsEventLoopRunning())
    {
        work();
        return;
    }
    // The promise is shared because set_value() may wake the waiting thread while the posted
    // lambda is still inside that call. The lambda's own reference keeps the promise alive until
    // it has finished with it.
    auto done            = std::make_shared<std::promise<void>>();
    auto future          = done->get_future();
    const CHIP_ERROR err = matter::core::PostToMatterThread([work, done] {
        work();
        done->set_value();
    });
    // Nothing was queued, so nobody would ever fulfil the promise. Running the work here keeps the
    // rule that it has been done once this function returns.
    if (err != CHIP_NO_ERROR)
    {
        work();
        return;
    }
    // There is no time limit, so the callers' lambdas can capture locals by reference: this frame
    // outlives the posted work.
    future.wait();
}

} // namespace

// Both values are in whole seconds. A node without an entry is calculated as a non-ICD device with
// an unknown routing role, so the caller gets intervals in every case.
void MatterAgent::SubscriptionIntervals(uint64_t nodeId, uint16_t & minInterval, uint16_t & maxInterval) const
{
    bool isICD       = false;
    RoutingRole role = RoutingRole::Unknown;
    {
        // The lock covers just the copying of the two fields. The entry pointer belongs to the
        // registration map and must not be used after the lock is released.
        std::lock_guard<std::mutex> lock(registrationMutex_);
        if (const DeviceEndpointInfo * entry = FindFirstEntry(nodeId))
        {
            isICD = entry->isICD;
            role  = entry->routingRole;
        }
    }
    const matter::core::SubscriptionIntervals intervals = matter::core::DeviceTypeDetector::CalculateSubscriptionIntervals(role, isICD);
    minInterval = static_cast<uint16_t>(intervals.minInterval.count());
    maxInterval = static_cast<uint16_t>(intervals.maxInterval.count());
    subscriptionLogger_->info("Node {} subscription intervals: min={}s, max={}s (routingRole={}, isICD={})", nodeId, minInterval,
                              maxInterval, static_cast<int>(role), isICD);
}

// Blocks until the setup answers, the wait runs out or the agent shuts down. It must not run on
// the Matter thread, because the setup it waits for is posted there and could not start. True
// means the caller need not retry: the node is subscribed, or another setup is under way for it.
// False sends the callers in this file to the setup-retry loop, if the node is still registered.
bool MatterAgent::SubscribeNodeWildcard(uint64_t nodeId)
{
    if (!CommissionerReady() && controller_ == nullptr)
    {
        subscriptionLogger_->error("SDK pairing not initialized for node {}", nodeId);
        return false;
    }
    if (ShuttingDown())
        return false;
    {
        // The look at the map and the insertion into the pending set share one lock, so of two
        // simultaneous calls for the same node just one gets past this block.
        std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
        if (wildcardSubscriptions_.count(nodeId) != 0)
        {
            subscriptionLogger_->warn("Wildcard subscription already exists for node {}", nodeId);
            return true;
        }
        if (!pendingWildcardSubscriptions_.insert(nodeId).second)
        {
            subscriptionLogger_->warn("Wildcard subscription already in progress for node {} (duplicate RegisterDevices call detected)",
                                      nodeId);
            return true;
        }
        subscriptionLogger_->debug("Marked node {} as pending subscription", nodeId);
    }
    subscriptionLogger_->info("Creating wildcard subscription for node {}", nodeId);
    auto answer   = std::make_shared<matter::core::ReadAnswer<WildcardSetupOutcome>>();
    auto future   = answer->Future();
    auto callback = std::make_unique<WildcardSubscriptionCallback>(this, nodeId, answer);
    // Drops this frame's reference, so that waiting on the future does not itself keep the answer
    // alive. If the answer's promise dies unfulfilled, future.get() below throws and the catch
    // block takes over.
    answer.reset();
    uint16_t minInterval = 0;
    uint16_t maxInterval = 0;
    SubscriptionIntervals(nodeId, minInterval, maxInterval);

    // From here the setup owns the callback, so deleting the setup is enough to free both. The
    // posted lambda carries a bare pointer and owns nothing.
    auto * setup         = new WildcardSubscriptionSetup(this, nodeId, callback.release(), minInterval, maxInterval);
    const CHIP_ERROR err = matter::core::PostToMatterThread([this, setup] { WildcardSubscriptionSetup::StartIfLive(this, setup); });
    if (err != CHIP_NO_ERROR)
    {
        subscriptionLogger_->error("Failed to schedule wildcard subscription for node {}: {}", nodeId, chip::ErrorStr(err));
        delete setup; // never reached the Matter thread; its callback goes with it
        // Takes back the pending mark set above. If it stayed, later calls would return true at
        // the duplicate check and the node would never be set up.
        EndWildcardSetup(nodeId);
        RecordSetupFailure(nodeId, "establishment failed");
        return false;
    }

    const auto wait = timings_.subscriptionEstablishmentWait;
    subscriptionLogger_->info("Waiting for subscription establishment for node {} (timeout: {}s)", nodeId,
                              std::chrono::duration_cast<std::chrono::seconds>(wait).count());
    // The node stays pending until its setup chain ends on the Matter thread,
    // so that no second chain starts while this one still runs.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Starts as timeout so that a shutdown seen before the first wait lands in the not-ready
    // branch below rather than in future.get(), which would block.
    std::future_status status = std::future_status::timeout;
    while (!ShuttingDown())
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        // Waiting in slices of at most 50 ms lets a shutdown be noticed soon even when the whole
        // wait is long. With 120 ms left, the slices are about 50, 50 and 20 ms, so the deadline
        // is not overrun by a full slice.
        status = future.wait_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(50)));
        if (status == std::future_status::ready)
            break;
    }
    // A node nobody holds any more is not a failed setup: nothing is
    // recorded for it and nothing retries it.
    const auto unregistered = [&] {
        if (IsNodeRegistered(nodeId))
            return false;
        subscriptionLogger_->info("Node {} was unregistered during its subscription setup - no retry", nodeId);
        return true;
    };
    // Shutdown and an expired deadline both end up here. Shutdown is tested first, so that a
    // stopping agent records no failure against the node.
    if (status != std::future_status::ready)
    {
        if (ShuttingDown())
        {
            subscriptionLogger_->info("Subscription setup for node {} ended by the agent's shutdown", nodeId);
            return false;
        }
        if (unregistered())
            return false;
        subscriptionLogger_->warn("Subscription establishment timeout for node {} after {}s - leaving SDK auto-resubscribe active", nodeId,
                                  std::chrono::duration_cast<std::chrono::seconds>(wait).count());
        // A node that is Online despite the missing answer gets no failure recorded, though the
        // result is still false. The pending mark also stays: a retry made while the setup chain
        // is still running gets true from the duplicate check and starts no second chain.
        if (GetDeviceStatus(nodeId) != DeviceStatus::Online)
            RecordSetupFailure(nodeId, "establishment timeout");
        return false;
    }
    try
    {
        // get() rethrows an exception stored in the future, which is why the switch sits inside
        // the try block. The exception path ends in the final return false, like a failed setup.
        switch (future.get())
        {
        case WildcardSetupOutcome::kEstablished:
            subscriptionLogger_->info("Wildcard subscription successfully established for node {}", nodeId);
            // Clears the back-off that earlier failed setups built up, so a later failure starts
            // counting from the beginning.
            setupRetryBackoff_.Reset(nodeId);
            return true;
        case WildcardSetupOutcome::kAbandoned:
            if (ShuttingDown())
            {
                subscriptionLogger_->info("Subscription setup for node {} ended by the agent's shutdown", nodeId);
                return false;
            }
            if (unregistered())
                return false;
            // Registered again, or replaced by a newer setup: that one carries on.
            subscriptionLogger_->info("Subscription setup for node {} was abandoned - a newer setup takes over", nodeId);
            return true;
        // The registration check comes before the failure is recorded, so a node dropped in the
        // middle of its setup leaves no back-off entry behind.
        case WildcardSetupOutcome::kFailed:
            if (unregistered())
                return false;
            subscriptionLogger_->error("Wildcard subscription establishment failed for node {}", nodeId);
            RecordSetupFailure(nodeId, "establishment failed");
            return false;
        }
    }
    catch (const std::exception & e)
    {
        subscriptionLogger_->error("Exception waiting for subscription establishment for node {}: {}", nodeId, e.what());
        RecordSetupFailure(nodeId, "establishment exception");
    }
    return false;
}

// Ends the pending state of a node; calling it for a node that is not pending does no harm. With
// `abandoned` set it also closes a gap. Suppose a node is unregistered and registered again while
// its old setup still runs: the second registration's subscribe call returns true at the duplicate
// check and starts nothing. When the old setup then gives up, this method is what starts a new
// one.
void MatterAgent::EndWildcardSetup(uint64_t nodeId, bool abandoned)
{
    {
        std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
        if (pendingWildcardSubscriptions_.erase(nodeId) != 0)
            subscriptionLogger_->debug("Removed node {} from pending subscriptions", nodeId);
    }
    // Checked after the node left the pending set: a registration later than
    // this check finds it idle and sets it up itself.
    if (!abandoned || ShuttingDown() || !IsNodeRegistered(nodeId))
        return;
    subscriptionLogger_->info("Node {} was registered again during its abandoned subscription setup - setting it up afresh", nodeId);
    // Needs a thread of its own because SubscribeNodeWildcard blocks on work done by the Matter
    // thread, which is also where setup chains end.
    StartRegistrationThread([this, nodeId] {
        if (!SubscribeNodeWildcard(nodeId) && IsNodeRegistered(nodeId))
            StartSetupRetryLoop(nodeId);
    });
}

// Makes the map the owner of `client` and `callback` when it returns true. On false neither has
// been touched and both stay with the caller. It belongs on the Matter thread, as it may delete a
// ReadClient.
bool MatterAgent::StoreWildcardSubscription(uint64_t nodeId, chip::app::ReadClient * client, WildcardSubscriptionCallback * callback)
{
    if (ShuttingDown())
        return false;
    if (!IsNodeRegistered(nodeId))
    {
        subscriptionLogger_->warn("Node {} was unregistered during its subscription setup - not subscribing", nodeId);
        return false;
    }
    // The old pair is moved out under the lock and torn down after it, so that nothing the
    // teardown sets off meets a mutex this thread already holds.
    WildcardSubscriptionEntry replaced;
    {
        std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
        auto it = wildcardSubscriptions_.find(nodeId);
        if (it != wildcardSubscriptions_.end())
        {
            replaced = it->second;
            wildcardSubscriptions_.erase(it);
        }
        wildcardSubscriptions_[nodeId] = { client, callback };
    }
    if (replaced.callback != nullptr)
    {
        // Two subscriptions would both feed the cache: the old one ends now.
        subscriptionLogger_->warn("Replacing existing subscription for node {}", nodeId);
        // The order matters. The flag is set before the client starts to end, and the callback
        // goes last because the client holds a reference to it for as long as it exists.
        replaced.callback->SetShutdownRequested();
        delete replaced.readClient;
        delete replaced.callback;
    }
    return true;
}

// Lets a subscription remove its own entry, and no other. If callback A was replaced by B in the
// map, a late call from A returns false and B stays. The pointer is only compared, not followed.
// Nothing is deleted here: after true, the map no longer owns the pair and the caller has to see
// to its end.
bool MatterAgent::TakeWildcardSubscription(uint64_t nodeId, const WildcardSubscriptionCallback * callback)
{
    std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
    auto it = wildcardSubscriptions_.find(nodeId);
    if (it == wildcardSubscriptions_.end() || it->second.callback != callback)
        return false;
    wildcardSubscriptions_.erase(it);
    return true;
}

// Returns before the subscription has ended, since the work is merely queued. A setup still in
// progress is not touched: it ends when StoreWildcardSubscription finds the node unregistered.
void MatterAgent::ShutdownWildcardSubscription(uint64_t nodeId)
{
    subscriptionLogger_->info("Scheduling wildcard subscription shutdown for node {}", nodeId);
    const CHIP_ERROR err = matter::core::PostToMatterThread([this, nodeId] {
        WildcardSubscriptionEntry entry;
        {
            std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
            auto it = wildcardSubscriptions_.find(nodeId);
            if (it != wildcardSubscriptions_.end())
            {
                entry = it->second;
                wildcardSubscriptions_.erase(it);
            }
        }
        if (entry.callback == nullptr)
        {
            subscriptionLogger_->debug("No wildcard subscription found for node {} (may have been cleaned up by OnDone)", nodeId);
            return;
        }
        // Registered again since the shutdown was asked for: that registration
        // may have found this subscription and started none of its own. Looked
        // at once the entry is out, so a later registration finds none.
        if (IsNodeRegistered(nodeId))
        {
            bool kept = false;
            {
                std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
                // emplace does not overwrite. If another entry has taken the place in the
                // meantime, `kept` stays false and the older pair held here is shut down below.
                kept = wildcardSubscriptions_.emplace(nodeId, entry).second;
            }
            if (kept)
            {
                subscriptionLogger_->info("Node {} was registered again - its wildcard subscription is kept", nodeId);
                return;
            }
        }
        subscriptionLogger_->info("Shutting down wildcard subscription for node {}", nodeId);
        entry.callback->SetShutdownRequested();
        delete entry.readClient;
        subscriptionLogger_->info("ReadClient destroyed for node {}", nodeId);
        delete entry.callback;
    });
    if (err != CHIP_NO_ERROR)
        subscriptionLogger_->error("Failed to schedule wildcard subscription shutdown for node {}: {}", nodeId, chip::ErrorStr(err));
}

// Returns only after the teardown has run. Each loop deletes what it finds, so an object must sit
// in no more than one of the three containers at a time, or it would be freed twice.
void MatterAgent::ShutdownAllWildcardSubscriptions()
{
    RunOnMatterThreadAndWait([this] {
        std::map<uint64_t, WildcardSubscriptionEntry> entries;
        std::set<WildcardSubscriptionSetup *> setups;
        std::map<WildcardReadCallback *, chip::app::ReadClient *> interviews;
        {
            // Everything is taken out in one locked step and deleted afterwards without the lock,
            // so other methods see either the full state or an empty one.
            std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
            entries.swap(wildcardSubscriptions_);
            setups.swap(setupsInFlight_);
            interviews.swap(interviewsInFlight_);
            pendingWildcardSubscriptions_.clear();
        }
        for (WildcardSubscriptionSetup * setup : setups)
            delete setup; // cancels its connection callbacks, frees its subscription callback
        for (auto & [readCallback, readClient] : interviews)
        {
            // The client goes before the callback it reports to, as in the loop over the
            // established subscriptions.
            delete readClient;
            readCallback->DiscardSubscriptionCallback();
            delete readCallback;
        }
        for (auto & [nodeId, entry] : entries)
        {
            subscriptionLogger_->info("Shutting down wildcard subscription for node {}", nodeId);
            entry.callback->SetShutdownRequested();
            delete entry.readClient;
            delete entry.callback;
        }
    });
}

void MatterAgent::TriggerResubscribeForNode(uint64_t nodeId, const char * reason)
{
    // Copied because the lambda runs later, when the caller's text may be gone. A null reason
    // becomes an empty string, since std::string must not be built from null.
    std::string why = reason != nullptr ? reason : "";
    const CHIP_ERROR err = matter::core::PostToMatterThread([this, nodeId, why] {
        chip::app::ReadClient * client          = nullptr;
        WildcardSubscriptionCallback * callback = nullptr;
        {
            std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
            auto it = wildcardSubscriptions_.find(nodeId);
            if (it != wildcardSubscriptions_.end())
            {
                client   = it->second.readClient;
                callback = it->second.callback;
            }
        }
        // Called without the lock: a synchronous OnDone takes it again. The
        // client stays alive meanwhile, since only the Matter thread ends it.
        if (client == nullptr)
            return;
        // On true, neither pointer is used again, because a synchronous OnDone may have ended the
        // subscription during the call.
        if (client->TriggerResubscribeIfScheduled(why.c_str()))
            subscriptionLogger_->info("Triggered immediate resubscribe for node {} (reason: {})", nodeId, why);
        else
        {
            subscriptionLogger_->debug("No resubscribe scheduled for node {}, nothing to trigger (reason: {})", nodeId, why);
            // A subscription that looks alive under a node that is not Online
            // would stay stale until its liveness time-out: check it now.
            if (client->IsSubscriptionActive() && GetDeviceStatus(nodeId) != DeviceStatus::Online)
                StartSubscriptionHealthCheck(nodeId, "announced itself while not Online under a live subscription");
            // An attempt under way began while the device was away.
            else if (!client->IsSubscriptionActive() && callback != nullptr)
                callback->NoteAnnouncementDuringAttempt();
        }
    });
    if (err != CHIP_NO_ERROR)
        subscriptionLogger_->error("Failed to schedule resubscribe trigger for node {}: {}", nodeId, chip::ErrorStr(err));
}

// Tells which session era a command belongs to. A command sent at generation 0 that fails once the
// value is 1 went into a session since given up. An unknown node reads as 0, and find() avoids
// creating an entry just for asking.
uint64_t MatterAgent::SessionGeneration(uint64_t nodeId)
{
    std::lock_guard<std::mutex> lock(announcementsMutex_);
    const auto it = announcements_.find(nodeId);
    return it != announcements_.end() ? it->second.sessionGeneration : 0;
}

bool MatterAgent::IsSubscriptionActive(uint64_t nodeId)
{
    bool active = false;
    // The client is asked on the Matter thread, which is the one that deletes it, so it cannot
    // vanish between the lookup and the call.
    RunOnMatterThreadAndWait([&] {
        std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
        const auto it = wildcardSubscriptions_.find(nodeId);
        active        = it != wildcardSubscriptions_.end() && it->second.readClient->IsSubscriptionActive();
    });
    return active;
}

// Runs at most one check per node at a time; requests made during a check are dropped, not queued.
// The flag is tested and set under one lock, so two announcements arriving together start one
// check.
void MatterAgent::StartSubscriptionHealthCheck(uint64_t nodeId, const std::string & why)
{
    {
        std::lock_guard<std::mutex> lock(announcementsMutex_);
        AnnouncementState & state = announcements_[nodeId];
        if (state.checking)
            return;
        state.checking  = true;
        state.lastCheck = Now();
    }
    // The check blocks on Matter-thread work, and TriggerResubscribeForNode calls this method from
    // the Matter thread, so it has to run elsewhere.
    StartRegistrationThread([this, nodeId, why] {
        RunSubscriptionHealthCheck(nodeId, why);
        // Locked only after the check has returned, because ReestablishAfterHealthCheck takes the
        // same non-recursive mutex. The flag thus stays set through a re-establishment as well.
        // The state is looked up again, since a reference must not be kept outside the lock.
        std::lock_guard<std::mutex> lock(announcementsMutex_);
        announcements_[nodeId].checking = false;
    });
}

void MatterAgent::RunSubscriptionHealthCheck(uint64_t nodeId, const std::string & why)
{
    constexpr uint32_t kBasicInformationCluster = chip::app::Clusters::BasicInformation::Id;
    constexpr uint32_t kDataModelRevision       = chip::app::Clusters::BasicInformation::Attributes::DataModelRevision::Id;
    subscriptionLogger_->info("Device {} {} - checking its subscription now", nodeId, why);
    // A command that timed out meanwhile took the subscription's session out
    // of use: the check's read would then answer over a fresh session, from a
    // device that may well have forgotten the subscription in its restart.
    // Only a read over the subscription's own session says it still lives.
    bool sessionInUse = false;
    RunOnMatterThreadAndWait([&] {
        sessionInUse = controller_ != nullptr && controller_->CASESessionMgr() != nullptr &&
            controller_->CASESessionMgr()->FindExistingSession(chip::ScopedNodeId(nodeId, controller_->GetFabricIndex())).HasValue();
    });
    // Without a session the read is skipped only if the subscription still claims to be active. If
    // it does not, the read goes ahead and decides.
    if (!sessionInUse && IsSubscriptionActive(nodeId))
    {
        subscriptionLogger_->warn("Device {} has no usable session under its subscription - re-establishing its subscription", nodeId);
        return ReestablishAfterHealthCheck(nodeId);
    }
    // Converts milliseconds to seconds, rounding up and keeping within 1 to 60: 2500 gives 3, 0
    // gives 1 and 90000 gives 60. Plain division would turn a wait below one second into 0.
    const auto waitSeconds =
        static_cast<uint16_t>(std::clamp<int64_t>((timings_.subscriptionHealthCheckWait.count() + 999) / 1000, 1, 60));
    // The last argument of parse() turns exceptions off. Malformed text then yields a discarded
    // value, which is not an object and so counts as no answer.
    const nlohmann::json reply =
        nlohmann::json::parse(ReadAttribute(nodeId, 0, kBasicInformationCluster, kDataModelRevision, false, waitSeconds), nullptr, false);
    if (ShuttingDown())
        return;
    if (reply.is_object() && !reply.contains("error"))
    {
        // An answer alone does not raise the status: the subscription must be active too, as it is
        // what keeps the node's state current from then on.
        if (IsSubscriptionActive(nodeId) && GetDeviceStatus(nodeId) != DeviceStatus::Online)
        {
            UpdateDeviceOnlineStatus(nodeId, DeviceStatus::Online);
            QueueStatusEvent(nodeId, true);
            subscriptionLogger_->info("Device {} answered under a live subscription - marked as ONLINE", nodeId);
        }
        else
            subscriptionLogger_->info("Device {} answered its subscription health check - subscription kept", nodeId);
        return;
    }
    subscriptionLogger_->warn("Device {} did not answer its subscription health check - re-establishing its subscription", nodeId);
    ReestablishAfterHealthCheck(nodeId);
}

// Blocks through the teardown and the new setup, so it must not run on the Matter thread. Its
// steps build on each other: status first, then the generation, then the old session and
// subscription, and the new setup last.
void MatterAgent::ReestablishAfterHealthCheck(uint64_t nodeId)
{
    if (GetDeviceStatus(nodeId) == DeviceStatus::Online)
    {
        UpdateDeviceOnlineStatus(nodeId, DeviceStatus::Unavailable);
        QueueStatusEvent(nodeId, true);
        subscriptionLogger_->warn("Device {} marked as UNAVAILABLE (no answer after its fresh announcement)", nodeId);
    }
    {
        // Commands already sent went into the dead session: their failures are not news.
        std::lock_guard<std::mutex> lock(announcementsMutex_);
        // Raised before the session is released, so a command that fails because of the release
        // already finds the new generation.
        ++announcements_[nodeId].sessionGeneration;
    }
    // The old entry has to be gone before this method goes on, hence the waiting form instead of
    // ShutdownWildcardSubscription. With the entry still in the map, SubscribeNodeWildcard below
    // would return true and set nothing up.
    RunOnMatterThreadAndWait([&] {
        // The device's restart took the session keys with it: the next
        // connection sets CASE up afresh instead of sending into the old session.
        if (controller_ != nullptr && controller_->CASESessionMgr() != nullptr)
            controller_->CASESessionMgr()->ReleaseSession(chip::ScopedNodeId(nodeId, controller_->GetFabricIndex()));
        WildcardSubscriptionEntry entry;
        {
            std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
            const auto it = wildcardSubscriptions_.find(nodeId);
            if (it != wildcardSubscriptions_.end())
            {
                entry = it->second;
                wildcardSubscriptions_.erase(it);
            }
        }
        if (entry.callback != nullptr)
        {
            entry.callback->SetShutdownRequested();
            delete entry.readClient;
            delete entry.callback;
        }
        EmitNodeUnreachableEvent(nodeId);
    });
    if (ShuttingDown() || !IsNodeRegistered(nodeId))
        return;
    if (!SubscribeNodeWildcard(nodeId))
        StartSetupRetryLoop(nodeId);
}

// Counts one attempt in the node's first entry; an unknown node is ignored. Attempts at 0, 10 and
// 30 seconds leave a count of 3, a first time of 0 and a last time of 30.
void MatterAgent::UpdateDeviceResubscriptionAttempt(uint64_t nodeId, uint32_t, CHIP_ERROR terminationCause)
{
    std::lock_guard<std::mutex> lock(registrationMutex_);
    DeviceEndpointInfo * entry = FindFirstEntry(nodeId);
    if (entry == nullptr)
        return;
    const auto now = Now();
    if (entry->resubState.attemptCount == 0)
        entry->resubState.firstAttemptTime = now;
    ++entry->resubState.attemptCount;
    entry->resubState.lastAttemptTime = now;
    subscriptionLogger_->debug("Updated resubscription state for node {}: attemptCount={}, error=0x{:x}", nodeId,
                               entry->resubState.attemptCount, terminationCause.AsInteger());
}

void MatterAgent::ResetDeviceResubscriptionState(uint64_t nodeId)
{
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        DeviceEndpointInfo * entry = FindFirstEntry(nodeId);
        if (entry == nullptr)
            return;
        // With the count back at zero, the next attempt sets firstAttemptTime anew, so elapsed
        // time is measured per outage.
        entry->resubState = matter::core::ResubscriptionState{};
    }
    subscriptionLogger_->debug("Reset resubscription state for node {}", nodeId);
}

// 0 stands both for a node without attempts and for one that is not registered.
uint32_t MatterAgent::GetDeviceResubscriptionAttemptCount(uint64_t nodeId) const
{
    std::lock_guard<std::mutex> lock(registrationMutex_);
    const DeviceEndpointInfo * entry = FindFirstEntry(nodeId);
    return entry != nullptr ? entry->resubState.attemptCount : 0;
}

// Looks through all apps for an entry with attempts instead of taking the first entry, so attempts
// held in a later app's entry are still found. The result is cut to whole seconds: 2.9 gives 2,
// and 0 may mean no attempts or a first one less than a second ago.
int64_t MatterAgent::GetTimeSinceFirstResubscriptionAttempt(uint64_t nodeId) const
{
    std::lock_guard<std::mutex> lock(registrationMutex_);
    for (const auto & [app, registration] : appRegistrations_)
    {
        const auto it = registration.devices.find(nodeId);
        if (it != registration.devices.end() && it->second.resubState.attemptCount != 0)
            return std::chrono::duration_cast<std::chrono::seconds>(Now() - it->second.resubState.firstAttemptTime).count();
    }
    return 0;
}
