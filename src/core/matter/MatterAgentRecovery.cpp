// Recovery of lost or never established subscriptions: the setup back-off,
// the per-node setup-retry loops and the subscription retry queue with its
// thread. Every thread started here is joined, never detached.
#include "core/matter/MatterAgent.h"

#include "core/matter/DeviceTypeDetector.h"

#include <controller/CHIPDeviceController.h>

using matter::core::DeviceStatus;

// Returns true once the full duration has passed and false as soon as shutdown is seen, so a
// caller can tell a finished wait from one cut short. The shutdown test comes first in the loop:
// with shutdown already set, the result is false even for a zero duration.
bool MatterAgent::SleepUnlessShuttingDown(std::chrono::milliseconds duration) const
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!ShuttingDown())
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return true;
        // Sleeps in slices of at most 20 ms, which bounds the delay in noticing shutdown. A 50 ms
        // wait becomes about 20, 20 and 10 ms, as the last slice is cut to what is left.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20)));
    }
    return false;
}

bool MatterAgent::IsSetupAttemptAllowed(uint64_t nodeId) const
{
    return setupRetryBackoff_.IsAttemptAllowed(nodeId, Now());
}

int64_t MatterAgent::GetSetupRetryCooldownRemainingSeconds(uint64_t nodeId) const
{
    // The cast drops fractions: 1.9 s left reads as 1, and 0.4 s as 0. A result of 0 therefore
    // does not prove that an attempt is allowed; IsSetupAttemptAllowed answers that.
    return std::chrono::duration_cast<std::chrono::seconds>(setupRetryBackoff_.RemainingCooldown(nodeId, Now())).count();
}

void MatterAgent::ResetSetupRetryBackoff(uint64_t nodeId)
{
    setupRetryBackoff_.Reset(nodeId);
}

bool MatterAgent::HasActiveSetupRetryLoop(uint64_t nodeId) const
{
    // A loop that was told to stop has already left this map, so it no longer counts as active
    // even while its thread is still winding down.
    std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
    return activeSetupRetryLoops_.count(nodeId) != 0;
}

uint32_t MatterAgent::RecordSetupFailure(uint64_t nodeId, const std::string & context)
{
    const auto now          = Now();
    // The same instant is used for recording and for the time span below, so both refer to one
    // moment.
    const uint32_t failures = setupRetryBackoff_.RecordFailure(nodeId, now);
    // Keeps the log short: a warning is written at failures 5, 20, 40, 60 and so on, while the
    // count is returned for each failure.
    if (failures != 5 && failures % 20 != 0)
        return failures;
    const auto minutes  = std::chrono::duration_cast<std::chrono::minutes>(setupRetryBackoff_.TimeSinceFirstFailure(nodeId, now)).count();
    const auto cooldown = std::chrono::duration_cast<std::chrono::seconds>(setupRetryBackoff_.DelayForFailureCount(failures)).count();
    const SteadyTimePoint seen = GetDeviceLastSeenOnMdns(nodeId);
    // A default time point stands for a node with no sighting. Without that test its age would be
    // computed from the clock's epoch and could pass for a recent one. A sighting 299 s ago still
    // selects the first message, one 300 s ago the second.
    if (seen != SteadyTimePoint{} && now - seen < std::chrono::seconds(300))
        subscriptionLogger_->warn("Node {} has failed {} consecutive subscription setups over {}m ({}); device responds on mDNS but does "
                                  "not complete CASE - backing off to {}s between attempts. If this persists the device likely needs "
                                  "a power-cycle or re-pairing (advertised addresses: see commission-flow.log)",
                                  nodeId, failures, minutes, context, cooldown);
    else
        subscriptionLogger_->warn("Node {} has failed {} consecutive subscription setups over {}m ({}); device is not currently seen on "
                                  "mDNS - it appears powered off or unreachable. Backing off to {}s between attempts",
                                  nodeId, failures, minutes, context, cooldown);
    return failures;
}

// ---- Setup-retry loops ----

void MatterAgent::ReapFinishedSetupRetryLoops()
{
    // Finished entries are taken out of the shared list under the mutex and joined after it is
    // released. An entry is picked up only once its thread has set finished as its last step, so
    // the join has next to nothing to wait for.
    std::vector<std::shared_ptr<SetupRetryInfo>> done;
    {
        std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
        for (auto it = endedSetupRetryLoops_.begin(); it != endedSetupRetryLoops_.end();)
        {
            if ((*it)->finished)
            {
                done.push_back(*it);
                it = endedSetupRetryLoops_.erase(it);
            }
            else
                ++it;
        }
    }
    for (auto & info : done)
        if (info->thread.joinable())
            info->thread.join();
}

// Puts an entry in the map first and starts the thread in a second locked step, so two callers
// cannot both start a loop for one node. Does nothing for an unregistered node, for one that
// already has a subscription or during shutdown. Old threads are reaped here too, which keeps the
// ended list from growing with repeated starts.
void MatterAgent::StartSetupRetryLoop(uint64_t nodeId)
{
    if (ShuttingDown())
        return;
    ReapFinishedSetupRetryLoops();
    if (!IsNodeRegistered(nodeId))
    {
        subscriptionLogger_->debug("Node {} is not registered, no setup retry loop", nodeId);
        return;
    }
    std::shared_ptr<SetupRetryInfo> created;
    {
        std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
        if (activeSetupRetryLoops_.count(nodeId) != 0)
        {
            subscriptionLogger_->debug("Setup retry loop already active for node {}, skipping", nodeId);
            return;
        }
        if (wildcardSubscriptions_.count(nodeId) != 0)
        {
            subscriptionLogger_->debug("Node {} already has active subscription, skipping retry loop", nodeId);
            return;
        }
        created                        = std::make_shared<SetupRetryInfo>();
        // From here on the node counts as having an active loop although no thread exists yet. A
        // stop in this gap removes the entry, and the check further down then starts nothing.
        activeSetupRetryLoops_[nodeId] = created;
    }
    subscriptionLogger_->info("Starting setup retry loop for node {} (60s base backoff to 30 min cap, gives up 30 min after last mDNS)",
                              nodeId);
    // Starts the give-up clock at now; otherwise an old sighting could end the loop in its first
    // cycle. It is called between the two locked sections because it takes registrationMutex_
    // itself.
    UpdateDeviceLastSeenOnMdns(nodeId);
    std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
    // Only the entry made above: if it was stopped meanwhile, another caller
    // may have put its own in place and started that one's thread already.
    auto it = activeSetupRetryLoops_.find(nodeId);
    if (it == activeSetupRetryLoops_.end() || it->second != created || ShuttingDown())
        return;
    // The thread is stored under the mutex, so StopAllSetupRetryLoops either finds it joinable or
    // has already removed the entry and prevented the start. The lambda holds its own reference to
    // the entry, which therefore outlives its removal from the map and the list.
    created->thread = std::thread([this, nodeId, info = created] { SetupRetryLoop(nodeId, info); });
}

// The inner loop waits in small steps, and the outer one then decides whether to end or to make
// one attempt. An attempt discovers endpoints if they are missing and then subscribes; a failed
// one goes back to a fresh wait. Ends on stop, on an Online or unregistered node, on an existing
// subscription or when the last sighting is too old.
void MatterAgent::SetupRetryLoop(uint64_t nodeId, std::shared_ptr<SetupRetryInfo> info)
{
    const auto stop = [&] { return info->shouldStop.load() || ShuttingDown(); };
    // Whole seconds, so the loop gives up from 1801 s on; -1 for a node never seen.
    const auto secondsSinceSighting = [&]() -> int64_t {
        const SteadyTimePoint seen = GetDeviceLastSeenOnMdns(nodeId);
        if (seen == SteadyTimePoint{})
            return -1;
        return std::chrono::duration_cast<std::chrono::seconds>(Now() - seen).count();
    };
    uint32_t attempts = 0;
    while (!stop())
    {
        bool leave = false;
        for (int step = 0; !stop() && !leave; ++step)
        {
            std::this_thread::sleep_for(timings_.setupRetryStep);
            if (stop())
                break;
            // Both conditions must hold: a minimum number of steps and the back-off's consent.
            // With setupRetryCycleSteps at 12, the earliest regular exit is after the twelfth
            // sleep; if the back-off still refuses then, it is asked again after each further
            // step.
            if (step + 1 >= timings_.setupRetryCycleSteps && IsSetupAttemptAllowed(nodeId))
                leave = true;
            // These conditions end the wait early, without regard to the back-off. The checks
            // after the loop test them again to find out which one applied and to log it.
            if (GetDeviceStatus(nodeId) == DeviceStatus::Online || !IsNodeRegistered(nodeId) || HasWildcardSubscription(nodeId) ||
                secondsSinceSighting() > timings_.setupRetryGiveUp.count())
                leave = true;
        }
        if (stop())
            break;
        if (GetDeviceStatus(nodeId) == DeviceStatus::Online)
        {
            subscriptionLogger_->info("Device {} is now Online, stopping setup retry loop", nodeId);
            break;
        }
        if (!IsNodeRegistered(nodeId))
        {
            subscriptionLogger_->info("Device {} no longer registered, stopping setup retry loop", nodeId);
            break;
        }
        if (HasWildcardSubscription(nodeId))
        {
            subscriptionLogger_->info("Device {} already has subscription, stopping setup retry loop", nodeId);
            break;
        }
        const int64_t sinceSighting = secondsSinceSighting();
        if (sinceSighting > timings_.setupRetryGiveUp.count())
        {
            subscriptionLogger_->warn("Setup retry for node {}: {}s since last mDNS (threshold {}s), giving up - marking Offline", nodeId,
                                      sinceSighting, timings_.setupRetryGiveUp.count());
            UpdateDeviceOnlineStatus(nodeId, DeviceStatus::Offline);
            break;
        }
        // Counts rounds that got past the checks above, including those that end in failed
        // discovery or find a pending subscription.
        ++attempts;
        subscriptionLogger_->info("Setup retry attempt #{} for node {}", attempts, nodeId);
        if (!IsNodeEndpointDiscovered(nodeId))
        {
            subscriptionLogger_->info("Setup retry: attempting endpoint discovery for node {}", nodeId);
            if (!DiscoverAndPopulateEndpointsIfNeeded(nodeId))
            {
                subscriptionLogger_->warn("Setup retry: endpoint discovery still failed for node {}", nodeId);
                // Feeds the back-off, which then lengthens the wait before the next attempt. The
                // continue restarts the step count at 0, so a new full cycle has to pass as well.
                RecordSetupFailure(nodeId, "endpoint discovery failed");
                continue;
            }
            subscriptionLogger_->info("Setup retry: endpoint discovery succeeded for node {}", nodeId);
            if (controller_ != nullptr && !stop())
            {
                const uint8_t fabricIndex = controller_->GetFabricIndex();
                // Both detections run before registrationMutex_ is taken, since they are given a
                // wait time and would otherwise hold up everyone reading the registry.
                const auto role  = matter::core::DeviceTypeDetector::DetectRoutingRole(controller_, nodeId, fabricIndex, timings_.detectionWait);
                const bool isICD = matter::core::DeviceTypeDetector::DetectICD(controller_, nodeId, fabricIndex, timings_.detectionWait);
                std::lock_guard<std::mutex> lock(registrationMutex_);
                for (auto & [app, registration] : appRegistrations_)
                {
                    // The result goes into the entry of each application that follows the node,
                    // because readers look at just the first entry they find.
                    const auto it = registration.devices.find(nodeId);
                    if (it == registration.devices.end())
                        continue;
                    it->second.routingRole = role;
                    it->second.isICD       = isICD;
                    subscriptionLogger_->info("Setup retry: node {} device type detected: routingRole={}, isICD={}", nodeId,
                                              static_cast<int>(role), isICD);
                }
            }
        }
        // Discovery and detection may have taken a while, so the conditions for subscribing are
        // tested again.
        if (stop() || !IsNodeRegistered(nodeId))
            break;
        if (HasPendingSubscription(nodeId))
        {
            subscriptionLogger_->debug("Node {} has pending subscription, waiting for it to complete", nodeId);
            // Another setup is already under way. Waiting one more cycle avoids a second one
            // beside it, and no failure is recorded here.
            continue;
        }
        if (!SubscribeNodeWildcard(nodeId))
            continue;
        // The node may have been unregistered while the subscribe call ran, after the
        // unregistering side had done its shutdown. The subscription would then belong to no
        // application, so it is taken down here.
        if (!IsNodeRegistered(nodeId))
        {
            subscriptionLogger_->warn("Node {} unregistered during subscribe - shutting down orphaned subscription", nodeId);
            ShutdownWildcardSubscription(nodeId);
        }
        else if (IsDeviceOnline(nodeId))
            subscriptionLogger_->info("Setup retry succeeded for node {} after {} attempts", nodeId, attempts);
        else
            subscriptionLogger_->info("Setup retry for node {}: subscription active or in flight - deferring to SDK auto-resubscribe", nodeId);
        break;
    }
    // The thread is joined by whoever stops the loop, by the next start or at shutdown.
    std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
    auto it = activeSetupRetryLoops_.find(nodeId);
    // Comparing the entry, not just the node id, protects a newer loop: after a stop and a new
    // start, the map holds the other loop's entry. A stopped loop is on the ended list already, so
    // it is not added twice.
    if (it != activeSetupRetryLoops_.end() && it->second == info)
    {
        subscriptionLogger_->info("Setup retry loop ended for node {}", nodeId);
        activeSetupRetryLoops_.erase(it);
        endedSetupRetryLoops_.push_back(info);
    }
    // Set last and under the mutex: a reaper that sees it knows the thread needs this mutex no
    // more.
    info->finished = true;
}

void MatterAgent::StopSetupRetryLoop(uint64_t nodeId)
{
    // Only signals: the caller may be an API thread, and a loop can be inside
    // a subscription attempt. The thread is joined by a later reap or at shutdown.
    std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
    auto it = activeSetupRetryLoops_.find(nodeId);
    if (it == activeSetupRetryLoops_.end())
        return;
    // The thread notices the flag after its current sleep step or once a running attempt returns.
    // A new loop for the same node may start before that, as the old one keeps its own flag.
    it->second->shouldStop = true;
    endedSetupRetryLoops_.push_back(it->second);
    activeSetupRetryLoops_.erase(it);
}

// Joins the threads, so it must not be called from a setup-retry thread, which would be joining
// itself.
void MatterAgent::StopAllSetupRetryLoops()
{
    subscriptionLogger_->info("Stopping all setup retry loops");
    std::vector<std::shared_ptr<SetupRetryInfo>> loops;
    {
        std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
        for (auto & [nodeId, info] : activeSetupRetryLoops_)
        {
            subscriptionLogger_->debug("Signalling setup retry loop stop for node {}", nodeId);
            info->shouldStop = true;
            loops.push_back(info);
        }
        // With the map emptied, a thread that ends from now on finds no entry of its own and adds
        // nothing to the ended list. The local vector thus holds all the threads there are to
        // join.
        activeSetupRetryLoops_.clear();
        for (auto & info : endedSetupRetryLoops_)
            loops.push_back(info);
        endedSetupRetryLoops_.clear();
    }
    // Joined without the mutex, because each thread needs it for its last step and would otherwise
    // deadlock with this call. An entry stopped before its thread was started is not joinable and
    // is passed over.
    for (auto & info : loops)
        if (info->thread.joinable())
            info->thread.join();
    subscriptionLogger_->info("All setup retry loops stopped");
}

// ---- Retry queue ----

void MatterAgent::ScheduleSubscriptionRetry(uint64_t nodeId)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(retryMutex_);
        // Covers just the waiting queue. A node in the batch now being worked on has left it and
        // can be queued again.
        if (std::find(retryQueue_.begin(), retryQueue_.end(), nodeId) != retryQueue_.end())
        {
            subscriptionLogger_->debug("Node {} already in retry queue, skipping duplicate", nodeId);
            return;
        }
        retryQueue_.push_back(nodeId);
        // Under the mutex, so that shutdown either sees the thread or stops it starting.
        if (!retryShuttingDown_ && !retryRunning_.exchange(true))
        {
            retryThread_ = std::thread([this] { RetryThreadLoop(); });
            start        = true;
        }
    }
    // Wakes an idle retry thread. One that is waiting out a node's delay goes on waiting, since
    // its condition looks at the running flag alone.
    retryCv_.notify_all();
    if (start)
        subscriptionLogger_->info("Subscription retry thread started");
}

// Takes the queue in batches and handles the nodes one after another, so delays add up: with a
// first delay of 10 s, the third new node of a batch is tried after 30 s at the earliest. A failed
// node goes back into the queue with its count kept, until it succeeds, needs no retry or has used
// up the schedule.
void MatterAgent::RetryThreadLoop()
{
    const auto & schedule = timings_.retryQueueDelays;
    // The schedule must not be empty: attempts - 1 would wrap around and the index below would run
    // past its end.
    const size_t attempts = schedule.size();
    // Failures so far per node. Just this thread uses the map, so it needs no lock; an entry is
    // erased when a retry ends, and a later one starts again at the first delay.
    std::map<uint64_t, size_t> failed;
    while (retryRunning_)
    {
        std::vector<uint64_t> batch;
        {
            std::unique_lock<std::mutex> lock(retryMutex_);
            retryCv_.wait(lock, [this] { return !retryQueue_.empty() || !retryRunning_; });
            if (!retryRunning_)
                break;
            // Empties the shared queue in one step, so other threads can schedule nodes while this
            // batch is processed without the mutex.
            batch.swap(retryQueue_);
        }
        subscriptionLogger_->info("Retry: processing batch of {} devices", batch.size());
        for (const uint64_t nodeId : batch)
        {
            if (!retryRunning_)
                break;
            // The failure count picks the delay, and an unknown node starts at 0. With delays of
            // 10, 30 and 60 s, a node waits 10 s before its first attempt, 30 s after one failure
            // and 60 s after two.
            const auto delay = schedule[std::min(failed[nodeId], attempts - 1)];
            {
                std::unique_lock<std::mutex> lock(retryMutex_);
                retryCv_.wait_for(lock, delay, [this] { return !retryRunning_; });
            }
            if (!retryRunning_)
                break;
            // State is read after the delay, since it may have changed meanwhile. Registration
            // comes first because GetDeviceStatus reports an unknown node as Offline too.
            if (!IsNodeRegistered(nodeId))
            {
                subscriptionLogger_->info("Retry: device {} is no longer registered - dropping its retry", nodeId);
                failed.erase(nodeId);
                continue;
            }
            const DeviceStatus status = GetDeviceStatus(nodeId);
            if (status == DeviceStatus::Online)
            {
                subscriptionLogger_->info("Retry: device {} recovered to Online - stopping retry", nodeId);
                failed.erase(nodeId);
                continue;
            }
            if (status == DeviceStatus::Offline)
            {
                subscriptionLogger_->info("Retry: device {} transitioned to Offline - mDNS will handle recovery", nodeId);
                failed.erase(nodeId);
                continue;
            }
            if (HasWildcardSubscription(nodeId))
            {
                subscriptionLogger_->info("Retry: device {} already has subscription - stopping retry", nodeId);
                failed.erase(nodeId);
                continue;
            }
            const size_t attempt = failed[nodeId] + 1;
            subscriptionLogger_->info("Retry attempt {}/{} for device {} (delay was {}s)", attempt, attempts, nodeId,
                                      std::chrono::duration_cast<std::chrono::seconds>(delay).count());
            if (SubscribeNodeWildcard(nodeId))
            {
                subscriptionLogger_->info("Retry: fresh subscription established for node {} on attempt {}", nodeId, attempt);
                failed.erase(nodeId);
                continue;
            }
            subscriptionLogger_->warn("Retry attempt {}/{} failed for node {}", attempt, attempts, nodeId);
            // Stored before the limit is tested. With three delays, the third failure gives
            // attempt 3 and ends the retries; the first two put the node back in the queue.
            failed[nodeId] = attempt;
            if (attempt >= attempts)
            {
                subscriptionLogger_->error("All {} retry attempts exhausted for node {} - marking OFFLINE for mDNS recovery", attempts, nodeId);
                UpdateDeviceOnlineStatus(nodeId, DeviceStatus::Offline);
                setupRetryBackoff_.Reset(nodeId);
                failed.erase(nodeId);
                continue;
            }
            std::lock_guard<std::mutex> lock(retryMutex_);
            // The node may have been scheduled again during the attempt, so the duplicate check is
            // repeated. No notification is needed, as this thread is itself the consumer and tests
            // the queue before it waits.
            if (std::find(retryQueue_.begin(), retryQueue_.end(), nodeId) == retryQueue_.end())
                retryQueue_.push_back(nodeId);
        }
    }
    std::lock_guard<std::mutex> lock(retryMutex_);
    if (!retryQueue_.empty())
        subscriptionLogger_->info("Subscription retry thread exiting with {} items still in queue", retryQueue_.size());
    subscriptionLogger_->info("Subscription retry thread exiting");
}

// Must not run on the retry thread, which would join itself. It returns after a subscription
// attempt in progress has come back, since the flag is tested between steps.
void MatterAgent::StopRetryThread()
{
    {
        // Under the mutex: a waiting thread cannot miss the cleared flag.
        std::lock_guard<std::mutex> lock(retryMutex_);
        // Stays set, so a later ScheduleSubscriptionRetry still queues its node but starts no new
        // thread that nobody would join.
        retryShuttingDown_ = true;
        retryRunning_      = false;
    }
    retryCv_.notify_all();
    // Joined outside the mutex, which the thread takes once more on its way out.
    if (retryThread_.joinable())
        retryThread_.join();
}
