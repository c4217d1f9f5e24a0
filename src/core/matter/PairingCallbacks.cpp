/*
 * Drives one pairing attempt from mDNS discovery through PASE to the end of commissioning and
 * hands its caller a single result. The caller's attempt sits in an atomic slot, and callbacks and
 * timers reach it through that slot. Each matching device is recorded with a route verdict per
 * address, which decides whether the PASE deadline or the shorter-lived route check may end the
 * attempt early. Later SDK callbacks either add evidence or settle the attempt. A result has to be
 * built before the slot is cleared, because clearing also wipes the discovery and PASE evidence
 * that the result is explained from.
 */
#include "core/matter/PairingCallbacks.h"

#include "core/matter/CommissioningResponderLog.h"
#include "core/matter/LocalNetworkOnlyAddressPolicy.h"
#include "core/matter/RouteLookup.h"

#include <controller/CHIPDeviceController.h>
#include <lib/dnssd/Types.h>
#include <platform/CHIPDeviceLayer.h>

#include <spdlog/spdlog.h>

#include <net/if.h>

using matter::core::PairingFailureCode;
using matter::core::PaseConclusion;
using chip::Controller::CommissioningStage;

namespace {

// The slowest candidate sets the deadline, since a short one would cut off a device that is still
// within its retry time. Estimates of 4000 and 9000 ms give a bound of 9000 and a deadline of 9000
// plus the margin, or the cap if that is smaller. The bound handed back to the caller is not
// capped, and with no candidates it is 0, leaving just the margin.
uint32_t PaseDeadlineFor(const std::vector<matter::core::CommissionableCandidate> & candidates, uint32_t & bound)
{
    bound = 0;
    for (const auto & candidate : candidates)
        bound = std::max(bound, matter::core::EstimatePaseAttemptBoundMs(candidate.mrpIntervalIdleMs));
    return std::min<uint32_t>(bound + MatterCommissioner::PairingCallbacks::kPaseDeadlineMarginMs,
                              MatterCommissioner::PairingCallbacks::kPaseDeadlineCapMs);
}

} // namespace

// Both timers carry this object as a raw context pointer, so they must be cancelled before it goes
// away or they would fire into freed memory.
MatterCommissioner::PairingCallbacks::~PairingCallbacks()
{
    chip::DeviceLayer::SystemLayer().CancelTimer(OnPaseDeadlineExpired, this);
    chip::DeviceLayer::SystemLayer().CancelTimer(OnUnreachableGraceExpired, this);
}

// Takes the slot only when it is empty, in one atomic step, so two callers cannot both become the
// pending attempt. False means another attempt holds the slot and this one was not stored.
bool MatterCommissioner::PairingCallbacks::Publish(PairingAttempt * attempt)
{
    PairingAttempt * expected = nullptr;
    return mCommissioningPromise.compare_exchange_strong(expected, attempt);
}

// Empties the slot only if it still holds this attempt. False tells the caller that the slot had
// already changed, for example because a callback settled the attempt first. Timers and evidence
// are left alone here, unlike in ClearPending.
bool MatterCommissioner::PairingCallbacks::Withdraw(PairingAttempt * attempt)
{
    return mCommissioningPromise.compare_exchange_strong(attempt, nullptr);
}

// The id travels with the pointer because a later attempt may be allocated at the same address.
// With nothing pending the reference is null with id 0, which IsPending rejects.
MatterCommissioner::PairingCallbacks::AttemptRef MatterCommissioner::PairingCallbacks::PendingRef() const
{
    PairingAttempt * attempt = mCommissioningPromise.load();
    return AttemptRef{ attempt, attempt != nullptr ? attempt->Id() : 0 };
}

// The pointer in the reference may be stale, so it is compared but not followed; the id is read
// through the slot's own pointer. If attempt 5 has ended and attempt 6 reuses its address, a
// reference made for 5 matches the pointer but fails on the id.
bool MatterCommissioner::PairingCallbacks::IsPending(const AttemptRef & ref) const
{
    // The pending attempt is alive (its caller waits on it), so its id can be read.
    PairingAttempt * pending = mCommissioningPromise.load();
    return ref.attempt != nullptr && pending == ref.attempt && pending->Id() == ref.id;
}

// Sets the start time, the baseline and clean PASE evidence before the watch begins, so that what
// is observed afterwards belongs to this run alone.
void MatterCommissioner::PairingCallbacks::BeginDiscovery(uint64_t nodeId, const matter::core::CommissionableNodeFilter & filter)
{
    mDiscoveryNodeId               = nodeId;
    mDiscoveryStartedAt            = std::chrono::steady_clock::now();
    // The log keeps a running total, so its value now is the baseline that BuildFailureResult
    // subtracts later. Without a responder log both ends count as 0.
    mDroppedCopiesAtDiscoveryStart = mCommissioner->responderLog_ != nullptr ? mCommissioner->responderLog_->DroppedReflectorCopies() : 0;
    ResetPaseEvidence();
    mDiscovery.Begin(filter);
}

// Runs at the start of a discovery and again when an attempt is cleared, so one attempt's
// successes, early stop and path text cannot colour the verdict on the next.
void MatterCommissioner::PairingCallbacks::ResetPaseEvidence()
{
    mPaseAttempts = 0;
    {
        // The text is a string that LogPaseAttempt writes from wherever the SDK logs, so it needs
        // the mutex on every access.
        std::lock_guard<std::mutex> lock(mPaseLogMutex);
        mLastPaseAttempt.clear();
    }
    mPaseSucceeded     = false;
    mStoppedByDeadline = false;
}

// Returns the object to its idle state without settling anything: the caller must have saved the
// attempt pointer and built the result first. The slot is emptied before the rest, so code that
// checks for a pending attempt finds none while the evidence is being wiped.
void MatterCommissioner::PairingCallbacks::ClearPending()
{
    mCommissioningPromise.store(nullptr);
    mDiscovery.Reset();
    ResetPaseEvidence();
    mFabricCheckFailure.reset();
    mDeadlineArmedFor = nullptr;
    mGraceArmedFor    = nullptr;
    chip::DeviceLayer::SystemLayer().CancelTimer(OnPaseDeadlineExpired, this);
    chip::DeviceLayer::SystemLayer().CancelTimer(OnUnreachableGraceExpired, this);
    mOperationalSession.Reset();
    StopWatchingOperationalCallbacks();
}

// Settles the attempt the reference was made for, and does nothing if that one has ended or been
// replaced. For work that was deferred or that called into the SDK in between, this is the form to
// use rather than SettlePending.
bool MatterCommissioner::PairingCallbacks::FulfillIfPending(const AttemptRef & ref, PairingResult result)
{
    if (!IsPending(ref))
        return false;
    // Clearing comes before Settle because settling releases the waiting caller, which may then
    // destroy the attempt or publish a new one. Clearing afterwards could wipe that new attempt's
    // state.
    ClearPending();
    ref.attempt->Settle(std::move(result));
    return true;
}

// Settles whichever attempt is pending now, for callbacks that hold no earlier reference. The
// pointer is loaded first, since ClearPending empties the slot, and an empty slot makes this a
// no-op.
void MatterCommissioner::PairingCallbacks::SettlePending(PairingResult result)
{
    PairingAttempt * attempt = mCommissioningPromise.load();
    if (attempt == nullptr)
        return;
    ClearPending();
    attempt->Settle(std::move(result));
}

// The address policy, when there is one, decides alone. Without it, an empty list of interface
// patterns means that no restriction is configured.
bool MatterCommissioner::PairingCallbacks::AllowAllInterfaces() const
{
    if (mCommissioner->addressPolicy_ != nullptr)
        return mCommissioner->addressPolicy_->AllowsAllInterfaces();
    return mCommissioner->mdnsInterfaceConfig_.interfacePatterns.empty();
}

// ---- Discovery -------------------------------------------------------------

void MatterCommissioner::PairingCallbacks::OnDiscoveredDevice(const chip::Dnssd::CommissionNodeData & nodeData)
{
    // Taken before Observe records this sighting, so that the first closed-window match is logged
    // as a warning and repeats of it drop to debug.
    const bool closedSeenBefore = mDiscovery.ClosedWindowMatchSeen();
    const auto observation =
        mDiscovery.Observe(nodeData.longDiscriminator, nodeData.vendorId, nodeData.productId, nodeData.commissioningMode);
    switch (observation)
    {
    case matter::core::DiscoveryObservation::NoMatch:
        spdlog::debug("Commissionable device {} (discriminator {}) does not match the pairing code, ignored", nodeData.instanceName,
                      nodeData.longDiscriminator);
        return;
    case matter::core::DiscoveryObservation::WindowClosed: {
        const auto level = closedSeenBefore ? spdlog::level::debug : spdlog::level::warn;
        spdlog::log(level, "Device {} matches the pairing code but its commissioning window is closed", nodeData.instanceName);
        if (Flow() != nullptr)
            Flow()->log(level,
                        "!!! mDNS DISCOVERY !!! Node {} - Device {} (discriminator {}) matches the pairing code but its "
                        "commissioning window is closed; not pairing with it",
                        mDiscoveryNodeId.load(), nodeData.instanceName, nodeData.longDiscriminator);
        return;
    }
    case matter::core::DiscoveryObservation::Commissionable:
        RecordCandidate(nodeData);
        return;
    }
}

// Turns one announcement into a candidate with a route verdict for each address, stores it as
// evidence, and then starts the timer that suits its reachability. It can run again for the same
// device, as announcements repeat.
void MatterCommissioner::PairingCallbacks::RecordCandidate(const chip::Dnssd::CommissionNodeData & nodeData)
{
    matter::core::CommissionableCandidate candidate;
    candidate.instanceName      = nodeData.instanceName;
    candidate.longDiscriminator = nodeData.longDiscriminator;
    candidate.vendorId          = nodeData.vendorId;
    candidate.productId         = nodeData.productId;
    char ifName[chip::Inet::InterfaceId::kMaxIfNameLength] = {};
    if (nodeData.interfaceId.GetInterfaceName(ifName, sizeof(ifName)) == CHIP_NO_ERROR)
        candidate.discoveredOnInterface = ifName;
    // Both retry intervals are optional in the announcement; when one is absent the candidate
    // keeps its default. The idle interval matters most here, because PaseDeadlineFor derives the
    // deadline from it.
    if (nodeData.mrpRetryIntervalIdle.HasValue())
        candidate.mrpIntervalIdleMs = nodeData.mrpRetryIntervalIdle.Value().count();
    if (nodeData.mrpRetryIntervalActive.HasValue())
        candidate.mrpIntervalActiveMs = nodeData.mrpRetryIntervalActive.Value().count();

    const bool allowAll = AllowAllInterfaces();
    const auto & patterns = mCommissioner->mdnsInterfaceConfig_.interfacePatterns;
    // A node may claim more addresses than the record holds: never read past it.
    const size_t count = std::min(nodeData.numIPs, chip::Dnssd::kMaxIPAddresses);
    for (size_t i = 0; i < count; ++i)
    {
        char text[chip::Inet::IPAddress::kMaxStringLength] = {};
        nodeData.ipAddress[i].ToString(text, sizeof(text));
        const std::string address = text;
        // A link-local address is meaningful only together with an interface, so the lookup gets
        // the index the announcement came in on. The search is anchored at position 0, making it a
        // prefix test: "fe80::1" seen on interface 3 is looked up with 3, while "fd00::1" is
        // looked up with 0 and the routing table picks the interface.
        const unsigned index = address.rfind("fe80:", 0) == 0 ? nodeData.interfaceId.GetPlatformInterface() : 0;
        const matter::core::KernelRoute route = matter::core::LookupKernelRoute(address, index);
        matter::core::CandidateAddress entry;
        entry.address       = address;
        entry.assumedPrefix = matter::core::AssumedIPv6Prefix(address);
        entry.verdict       = matter::core::ClassifyRoute(route, patterns, allowAll);
        entry.interfaceName = route.interfaceName;
        entry.gateway       = route.gateway;
        entry.sourceAddress = route.sourceAddress;
        // A failed lookup says nothing about the device, so the address stays in the candidate
        // with its own verdict instead of being dropped.
        if (entry.verdict == matter::core::RouteVerdict::LookupFailed)
            spdlog::warn("Route lookup for {} failed (errno {}); leaving that address to the SDK", address, route.error);
        candidate.addresses.push_back(std::move(entry));
    }

    // These copies are needed after the candidate has been moved into the discovery record, when
    // its own fields may no longer be read.
    const bool mayBeReachable = candidate.MayBeReachable();
    const std::string instance = candidate.instanceName;
    const auto addresses       = candidate.addresses;
    const bool changed         = mDiscovery.RecordCandidate(std::move(candidate));
    // An announcement that changes nothing in the record is logged at debug, which keeps repeats
    // from filling the log at info level.
    const auto level           = changed ? spdlog::level::info : spdlog::level::debug;
    const uint64_t nodeId      = mDiscoveryNodeId.load();
    spdlog::log(level, "Commissionable device {} matches the pairing code (discriminator {}, VID 0x{:04X}, PID 0x{:04X})", instance,
                nodeData.longDiscriminator, nodeData.vendorId, nodeData.productId);
    if (Flow() != nullptr)
        Flow()->log(level,
                    "*** mDNS DISCOVERY SUCCESS *** Node {} - Device {} (discriminator {}, VID 0x{:04X}, PID 0x{:04X}) found with "
                    "open commissioning window, PASE session starting",
                    nodeId, instance, nodeData.longDiscriminator, nodeData.vendorId, nodeData.productId);
    for (const auto & entry : addresses)
    {
        // Parts the kernel did not report are left out, so the line may end in " via eth0 src
        // fd00::2" for a route without a gateway, or in nothing at all.
        std::string detail;
        if (!entry.interfaceName.empty())
            detail += " via " + entry.interfaceName;
        if (!entry.sourceAddress.empty())
            detail += " src " + entry.sourceAddress;
        if (!entry.gateway.empty())
            detail += " gateway " + entry.gateway;
        spdlog::log(level, "Route check for {} address {}: {}{}", instance, entry.address, matter::core::RouteVerdictName(entry.verdict),
                    detail);
        if (Flow() != nullptr)
            Flow()->log(level, "ROUTE CHECK Node {} - Device {} address {} -> {}{}", nodeId, instance, entry.address,
                        matter::core::RouteVerdictName(entry.verdict), detail);
    }

    // One address that may work is enough to wait for PASE. The grace timer is for the case where
    // no reachable match has been seen so far; it is not cancelled when one turns up later,
    // because FailIfNoReachableCandidate checks for that when it fires.
    if (mayBeReachable)
        ArmPaseDeadline();
    else if (!mDiscovery.ReachableCandidateSeen())
        ArmUnreachableGrace(instance);
}

// The first reachable candidate starts the clock and later ones leave it running. Starting the
// timer again would replace the running one, and repeated announcements could then push the
// deadline back for ever.
void MatterCommissioner::PairingCallbacks::ArmPaseDeadline()
{
    if (chip::DeviceLayer::SystemLayer().IsTimerActive(OnPaseDeadlineExpired, this))
        return;
    uint32_t bound          = 0;
    const uint32_t deadline = PaseDeadlineFor(mDiscovery.Candidates(), bound);
    // Remembers which attempt the timer was started for, so an expiry is ignored if a different
    // attempt is pending by then.
    mDeadlineArmedFor       = mCommissioningPromise.load();
    // A configured deadline replaces the computed one entirely, including its margin and cap.
    const uint32_t armed = mCommissioner->pairingTimings_.paseDeadlineMs.value_or(deadline);
    chip::DeviceLayer::SystemLayer().StartTimer(chip::System::Clock::Milliseconds32(armed), OnPaseDeadlineExpired, this);
    if (Flow() != nullptr)
        Flow()->info("PASE fail-fast deadline armed for node {}: {} ms (no-answer evidence bound: {} ms)", mDiscoveryNodeId.load(),
                     deadline, bound);
}

// As with the PASE deadline, a timer that is already running is kept, so more unreachable devices
// or repeated announcements do not lengthen the wait.
void MatterCommissioner::PairingCallbacks::ArmUnreachableGrace(const std::string & instanceName)
{
    if (chip::DeviceLayer::SystemLayer().IsTimerActive(OnUnreachableGraceExpired, this))
        return;
    if (Flow() != nullptr)
        Flow()->warn("!!! ROUTE CHECK !!! Node {} - no address of {} is routable from this console; failing in {} s unless a "
                     "routable device matching the code appears",
                     mDiscoveryNodeId.load(), instanceName, kUnreachableGraceSeconds);
    mGraceArmedFor = mCommissioningPromise.load();
    chip::DeviceLayer::SystemLayer().StartTimer(
        chip::System::Clock::Milliseconds32(mCommissioner->pairingTimings_.unreachableGraceMs), OnUnreachableGraceExpired, this);
}

// The SDK timer takes a plain function, so the object comes back through the context pointer given
// to StartTimer. CancelTimer has to be given the same function and context pair to find the timer.
void MatterCommissioner::PairingCallbacks::OnPaseDeadlineExpired(chip::System::Layer *, void * context)
{
    static_cast<PairingCallbacks *>(context)->FailIfPaseNeverConcluded();
}

void MatterCommissioner::PairingCallbacks::OnUnreachableGraceExpired(chip::System::Layer *, void * context)
{
    static_cast<PairingCallbacks *>(context)->FailIfNoReachableCandidate();
}

// Gives up only if the attempt that armed the timer is still pending, PASE has not succeeded, and
// the matches seen so far are all unreachable. A reachable match that arrived during the grace
// period makes this a no-op and leaves the attempt to the PASE deadline.
void MatterCommissioner::PairingCallbacks::FailIfNoReachableCandidate()
{
    const AttemptRef ref = PendingRef();
    if (ref.attempt == nullptr || mGraceArmedFor != ref.attempt || mPaseSucceeded || !mDiscovery.Active() ||
        !mDiscovery.UnreachableCandidateSeen() || mDiscovery.ReachableCandidateSeen())
        return;
    StopAndFailEarly(ref, "after the route check");
}

// Unlike the route check, this does not ask about reachability: any open-window match that has not
// led to a PASE session by now counts. Once PASE has succeeded, the commissioning stages take
// their own time and this deadline no longer applies.
void MatterCommissioner::PairingCallbacks::FailIfPaseNeverConcluded()
{
    const AttemptRef ref = PendingRef();
    if (ref.attempt == nullptr || mDeadlineArmedFor != ref.attempt || mPaseSucceeded || !mDiscovery.Active() ||
        !mDiscovery.CommissionableMatchSeen())
        return;
    StopAndFailEarly(ref, "at the PASE deadline");
}

// Stops the SDK's pairing and then makes sure the attempt gets a result, even when there is no
// commissioner or StopPairing returns an error. The reference is checked again after the stop,
// because building a result for an attempt that is already settled would log a second verdict from
// wiped evidence.
void MatterCommissioner::PairingCallbacks::StopAndFailEarly(const AttemptRef & ref, const char * when)
{
    // Must be set before StopPairing, which may call OnPairingComplete before it returns; that
    // callback reads the flag to report an expired deadline.
    mStoppedByDeadline = true;
    if (auto * commissioner = mCommissioner->commissioner_; commissioner != nullptr)
    {
        const CHIP_ERROR err = commissioner->StopPairing(mDiscoveryNodeId.load());
        if (err != CHIP_NO_ERROR)
            spdlog::warn("StopPairing for node {} {} failed: {}", mDiscoveryNodeId.load(), when, chip::ErrorStr(err));
    }
    // StopPairing may have settled it already, through the PASE callbacks.
    if (IsPending(ref))
        FulfillIfPending(ref, BuildFailureResult(PaseConclusion::NoTerminalError, true, CHIP_ERROR_TIMEOUT, ""));
}

// ---- PASE --------------------------------------------------------------------

void MatterCommissioner::PairingCallbacks::OnPaseAttempt(void * context, const matter::core::PaseAttemptPeer & peer)
{
    if (context != nullptr)
        static_cast<PairingCallbacks *>(context)->LogPaseAttempt(peer);
}

void MatterCommissioner::PairingCallbacks::LogPaseAttempt(const matter::core::PaseAttemptPeer & peer)
{
    // Runs where the SDK logs; it touches only the counters and the last-attempt text.
    if (!HasPendingAttempt() || !mDiscovery.Active() || Flow() == nullptr)
        return;
    // Same rule as for discovered addresses: only a link-local peer needs an interface index. If
    // the name is empty or unknown the index is 0, and the lookup runs without an interface.
    unsigned index = 0;
    if (!peer.interfaceName.empty() && peer.address.rfind("fe80:", 0) == 0)
        index = if_nametoindex(peer.interfaceName.c_str());
    const matter::core::KernelRoute route = matter::core::LookupKernelRoute(peer.address, index);
    const auto verdict = matter::core::ClassifyRoute(route, mCommissioner->mdnsInterfaceConfig_.interfacePatterns, AllowAllInterfaces());
    // Incremented first, so attempts are numbered from 1 and the counter equals the number of the
    // latest one. ResetPaseEvidence sets it back to 0.
    const unsigned attempt  = ++mPaseAttempts;
    const std::string src   = route.sourceAddress.empty() ? "unknown" : route.sourceAddress;
    const std::string via   = route.interfaceName.empty() ? "unknown" : route.interfaceName;
    {
        // The lock covers just the shared text, so the flow log is written without holding it.
        std::lock_guard<std::mutex> lock(mPaseLogMutex);
        mLastPaseAttempt = peer.address + " src " + src + " via " + via;
    }
    const std::string lookupNote =
        verdict == matter::core::RouteVerdict::LookupFailed ? fmt::format(" (lookup errno {})", route.error) : std::string();
    Flow()->info("PASE PATH Node {} - attempt {} to {} port {}: route {} via {} src {} gateway {}{}", mDiscoveryNodeId.load(), attempt,
                 peer.address, peer.port, matter::core::RouteVerdictName(verdict), via, src,
                 route.gateway.empty() ? "on-link" : route.gateway, lookupNote);
}

// Only a failure has an effect beyond the log. It carries no error code, so settling is put off to
// give OnPairingComplete, which has one, the chance to explain the failure better.
void MatterCommissioner::PairingCallbacks::OnStatusUpdate(Status status)
{
    spdlog::info("Pairing status update: {}", status == SecurePairingSuccess ? "SecurePairingSuccess"
                                                  : status == SecurePairingFailed  ? "SecurePairingFailed"
                                                                                   : "Unknown");
    if (status != SecurePairingFailed || !HasPendingAttempt())
        return;
    // One turn later, so that a more specific OnPairingComplete settles first.
    const AttemptRef ref = PendingRef();
    // The reference is captured by value. If OnPairingComplete settles the attempt first, or a new
    // attempt is published before the lambda runs, IsPending turns it down.
    const CHIP_ERROR err = chip::DeviceLayer::SystemLayer().ScheduleLambda([this, ref] { FulfillSecurePairingFailure(ref); });
    if (err != CHIP_NO_ERROR)
    {
        spdlog::error("Failed to defer SecurePairingFailed classification: {}; classifying with discovery evidence only",
                      chip::ErrorStr(err));
        // With no later turn to rely on, the attempt is settled at once so that its caller is not
        // left waiting. An OnPairingComplete that follows finds nothing pending and returns.
        FulfillSecurePairingFailure(ref);
    }
}

void MatterCommissioner::PairingCallbacks::FulfillSecurePairingFailure(const AttemptRef & ref)
{
    // This looks redundant with the check inside FulfillIfPending, but the result is an argument
    // and would be built, and its verdict logged, before that check ran.
    if (IsPending(ref))
        FulfillIfPending(ref, BuildFailureResult(PaseConclusion::NoTerminalError, false, CHIP_ERROR_INVALID_PASE_PARAMETER, ""));
}

// Success settles nothing, as commissioning still has to follow; it sets the flag that makes both
// early-failure timers harmless. A failure is sorted into one of three conclusions and settles the
// attempt.
void MatterCommissioner::PairingCallbacks::OnPairingComplete(CHIP_ERROR error)
{
    if (error == CHIP_NO_ERROR)
    {
        mPaseSucceeded = true;
        spdlog::info("PASE session established successfully");
        return;
    }
    spdlog::error("PASE session establishment failed: {}", chip::ErrorStr(error));
    if (!HasPendingAttempt())
        return;
    // An error other than cancelled or timeout is taken to mean that the device answered and the
    // exchange then failed. The deadline flag is copied here because settling resets it.
    PaseConclusion pase  = PaseConclusion::AnsweredThenFailed;
    bool deadlineExpired = mStoppedByDeadline;
    // A cancelled session ended from our side, so it is no evidence about the device's answer. It
    // is explained like an expired deadline, whether or not a timer caused it.
    if (error == CHIP_ERROR_CANCELLED)
    {
        pase            = PaseConclusion::NoTerminalError;
        deadlineExpired = true;
    }
    else if (error == CHIP_ERROR_TIMEOUT)
        pase = PaseConclusion::TimedOut;
    // The result is complete before SettlePending is entered, which matters because that call
    // wipes the discovery record the explanation uses.
    SettlePending(BuildFailureResult(pase, deadlineExpired, error, chip::ErrorStr(error)));
}

// ---- Commissioning stages ------------------------------------------------------

void MatterCommissioner::PairingCallbacks::OnCommissioningStageStart(chip::PeerId peerId, CommissioningStage stage)
{
    // Only these two stages look for the device on the operational network and open a CASE
    // session, so attempts are counted for them alone.
    if (stage != chip::Controller::kFindOperationalForStayActive && stage != chip::Controller::kFindOperationalForCommissioningComplete)
        return;
    if (!HasPendingAttempt())
        return;
    // The count runs across both find-operational stages.
    if (!mOperationalSession.Active())
        mOperationalSession.Begin();
    mOperationalNodeId = peerId.GetNodeId();
    // After this callback returns, the SDK's CASE set-up has started and can be joined.
    const CHIP_ERROR err = chip::DeviceLayer::SystemLayer().ScheduleLambda([this] { WatchOperationalSession(); });
    // Not fatal: the stage goes on without the watch, and OnCommissioningFailure still records the
    // error that ends it.
    if (err != CHIP_NO_ERROR)
        spdlog::warn("Failed to schedule the operational session watch for node 0x{:x}: {}", mOperationalNodeId,
                     chip::ErrorStr(err));
}

// Reports progress and settles nothing, not even on an error; a failed stage reaches the caller
// through OnCommissioningFailure.
void MatterCommissioner::PairingCallbacks::OnCommissioningStatusUpdate(chip::PeerId peerId, CommissioningStage stage, CHIP_ERROR error)
{
    const uint64_t node = peerId.GetNodeId();
    if (error != CHIP_NO_ERROR)
    {
        spdlog::warn("Commissioning stage {} ({}) completed with error for Node ID: 0x{:x}: {}", static_cast<unsigned>(stage),
                     StageToString(stage), node, chip::ErrorStr(error));
        return;
    }
    spdlog::info("Commissioning stage {} ({}) completed successfully for Node ID: 0x{:x}", static_cast<unsigned>(stage),
                 StageToString(stage), node);
    if (Flow() == nullptr)
        return;
    // Only stages tied to the device's mDNS announcements get a flow line; the others have been
    // logged above and need nothing more.
    switch (stage)
    {
    case chip::Controller::kSendNOC:
        Flow()->info("*** mDNS BROADCAST STAGE 1 *** SendNOC completed for Node {} -> Device will announce operational identity via mDNS",
                     node);
        break;
    case chip::Controller::kWiFiNetworkEnable:
        Flow()->info("*** mDNS BROADCAST STAGE 2 *** WiFiNetworkEnable completed for Node {} -> Device will re-announce via mDNS after "
                     "network connection",
                     node);
        break;
    case chip::Controller::kThreadNetworkEnable:
        Flow()->info("*** mDNS BROADCAST STAGE 2 *** ThreadNetworkEnable completed for Node {} -> Device will re-announce via mDNS "
                     "after network connection",
                     node);
        break;
    case chip::Controller::kFindOperationalForCommissioningComplete:
        Flow()->info("=== COMMISSIONING COMPLETE === Finding operational node {} after mDNS announcements", node);
        break;
    default:
        break;
    }
}

// Chooses the most specific message and code available, in the order attestation result,
// operational session counts, plain stage error. It then settles the attempt or holds the failure
// back. The logging happens even when no attempt is pending.
void MatterCommissioner::PairingCallbacks::OnCommissioningFailure(
    chip::PeerId peerId, CHIP_ERROR error, CommissioningStage stage,
    chip::Optional<chip::Credentials::AttestationVerificationResult> attestationResult)
{
    const uint64_t node = peerId.GetNodeId();
    spdlog::error("Commissioning failed for Node ID: 0x{:x} at stage {} ({}): {}", node, static_cast<unsigned>(stage),
                  StageToString(stage), chip::ErrorStr(error));
    std::string message;
    PairingFailureCode code = PairingFailureCode::CommissioningStageFailed;
    if (attestationResult.HasValue())
    {
        const char * text = AttestationResultText(attestationResult.Value());
        spdlog::error("Attestation verification failed - {} (code: {})", text, static_cast<unsigned>(attestationResult.Value()));
        message = fmt::format("Device attestation failed: {}", text);
        code    = PairingFailureCode::AttestationFailed;
    }
    else
    {
        message = fmt::format("Commissioning failed at stage {} ({}): {}", static_cast<unsigned>(stage), StageToString(stage),
                              chip::ErrorStr(error));
        if (stage == chip::Controller::kFindOperationalForStayActive ||
            stage == chip::Controller::kFindOperationalForCommissioningComplete)
        {
            // The error that ended the stage is reported before the counts are read below, so that
            // the message can include it. Cancelling is our own doing and is not held against the
            // device.
            if (error != CHIP_ERROR_CANCELLED)
                RecordOperationalAttempt(node, error, -1);
            message = mOperationalSession.FailureMessage(message);
            // With nothing counted, FailureMessage has returned the text unchanged and the general
            // stage code stays, so text and code agree.
            if (mOperationalSession.Active() && mOperationalSession.FailedAttempts() > 0)
            {
                // A single busy answer decides the code: 1 busy out of 4 gives DeviceBusy, 0 out
                // of 4 gives OperationalSessionFailed.
                if (mOperationalSession.BusyAttempts() > 0)
                {
                    code = PairingFailureCode::DeviceBusy;
                    spdlog::error("Node 0x{:x} answered {} of {} secure session attempts with busy: it is still finishing a session "
                                  "with another controller",
                                  node, mOperationalSession.BusyAttempts(), mOperationalSession.FailedAttempts());
                }
                else
                    code = PairingFailureCode::OperationalSessionFailed;
            }
        }
    }
    const AttemptRef ref = PendingRef();
    if (ref.attempt == nullptr)
        return;
    // Built before the check because StartCommittedFabricCheck needs the failure to fall back on.
    // When it returns true this method leaves the attempt unsettled; when it returns false, or the
    // error or stage differs, the failure is delivered right away.
    PairingResult failure(false, message, error, code);
    // A device may commit our fabric and still answer FAILURE: ask it before failing.
    if (error == CHIP_ERROR_IM_FAILURE && stage == chip::Controller::kSendComplete &&
        StartCommittedFabricCheck(ref, node, failure))
        return;
    FulfillIfPending(ref, std::move(failure));
}

void MatterCommissioner::PairingCallbacks::OnCommissioningComplete(chip::NodeId deviceId, CHIP_ERROR error)
{
    if (error == CHIP_NO_ERROR)
    {
        spdlog::info("Device commissioning completed successfully for Node ID: 0x{:x}", deviceId);
        // The success result reads the discovery record for its hint, and as an argument it is
        // built before SettlePending clears that record.
        if (HasPendingAttempt())
            SettlePending(CommissionedResult());
        // Comes after settling, so the outcome of writing the label cannot change the pairing
        // result. It also runs when no attempt is pending any more.
        SetFabricLabel(deviceId);
        return;
    }
    spdlog::error("Device commissioning failed for Node ID: 0x{:x}, error: {}", deviceId, chip::ErrorStr(error));
    // The failure is settled (or held back) by OnCommissioningFailure, never
    // here: the warning reports that it already was.
    if (!HasPendingAttempt())
        spdlog::warn("OnCommissioningComplete called with error but promise already fulfilled by OnCommissioningFailure, skipping");
}

void MatterCommissioner::PairingCallbacks::OnPairingDeleted(CHIP_ERROR error)
{
    if (error == CHIP_NO_ERROR)
        spdlog::info("Pairing deleted successfully");
    else
        spdlog::error("Failed to delete pairing: {}", chip::ErrorStr(error));
}

void MatterCommissioner::PairingCallbacks::SetFabricLabel(uint64_t nodeId)
{
    mCommissioner->WriteFabricLabel(nodeId);
}

// ---- Results -------------------------------------------------------------------

MatterCommissioner::PairingCallbacks::PairingResult
MatterCommissioner::PairingCallbacks::BuildFailureResult(PaseConclusion pase, bool deadlineExpired, CHIP_ERROR err,
                                                         const std::string & detail)
{
    // Besides returning a result, this method logs a verdict, so it should run once per failure
    // and while the attempt's evidence is still in place.
    const auto evidence = matter::core::WithDiscoveryEvidence(pase, deadlineExpired, mDiscovery);
    const auto now      = std::chrono::steady_clock::now();
    // One clock reading serves both the elapsed time and the age of the responder log entries, so
    // the two cannot disagree within a message.
    const auto outcome  = matter::core::ExplainPairingFailure(evidence, detail, now - mDiscoveryStartedAt, mDiscovery,
                                                             mCommissioner->responderLog_, now);
    PairingResult result(false, outcome.message, err, outcome.code);
    result.hint = outcome.hint;

    // Filled from the finished result, so the logged code, message and hint are the ones the
    // caller receives.
    matter::core::PairingVerdict verdict;
    verdict.nodeId       = mDiscoveryNodeId.load();
    verdict.code         = result.failure;
    verdict.message      = result.errorMessage;
    verdict.hint         = result.hint;
    verdict.evidence     = evidence;
    verdict.paseAttempts = mPaseAttempts.load();
    {
        std::lock_guard<std::mutex> lock(mPaseLogMutex);
        verdict.lastPaseAttempt = mLastPaseAttempt;
    }
    const uint64_t dropped = mCommissioner->responderLog_ != nullptr ? mCommissioner->responderLog_->DroppedReflectorCopies() : 0;
    // The counts are unsigned, so a total below the baseline would wrap to a huge number; it is
    // reported as 0 instead. A baseline of 40 and a total of 46 give 6.
    verdict.reflectorCopiesDropped = dropped >= mDroppedCopiesAtDiscoveryStart ? dropped - mDroppedCopiesAtDiscoveryStart : 0;
    matter::core::LogPairingVerdict(verdict, mDiscovery.Candidates(), Flow());
    return result;
}

// Builds the result for an attempt that is being given up, but neither clears nor settles it. A
// failure kept from the fabric check comes first, since it names the real error rather than a
// timeout.
MatterCommissioner::PairingCallbacks::PairingResult MatterCommissioner::PairingCallbacks::BuildAbortResult()
{
    if (mFabricCheckFailure.has_value())
        return *mFabricCheckFailure;
    // Discovery evidence explains why PASE did not start or finish. After PASE has succeeded, or
    // with no discovery running, it has nothing to add, so a plain timeout is returned and no
    // verdict is logged.
    if (mPaseSucceeded || !mDiscovery.Active())
        return PairingResult(false, "Commissioning timed out", CHIP_ERROR_TIMEOUT, PairingFailureCode::TimeoutDeviceNotFound);
    return BuildFailureResult(PaseConclusion::NoTerminalError, true, CHIP_ERROR_TIMEOUT, "");
}

// A successful pairing can carry a hint too, drawn from what was seen on the network meanwhile.
// Call it before ClearPending, which resets the discovery record.
MatterCommissioner::PairingCallbacks::PairingResult MatterCommissioner::PairingCallbacks::CommissionedResult()
{
    PairingResult result(true, "", CHIP_NO_ERROR, PairingFailureCode::None);
    result.hint = matter::core::BuildDiscoveryHint(mDiscovery, mCommissioner->responderLog_, std::chrono::steady_clock::now());
    return result;
}

// ---- Names -----------------------------------------------------------------------

const char * MatterCommissioner::PairingCallbacks::StageToString(CommissioningStage stage)
{
    // Matches on raw numbers, so the compiler will not notice if the SDK renumbers its stages;
    // this table must be checked against the enum whenever the SDK changes. Values without an
    // entry, such as 14 or 39 to 41, give "Unknown", and the callers print the number beside the
    // name so the stage can still be identified.
    switch (static_cast<unsigned>(stage))
    {
    case 0: return "Error";
    case 1: return "SecurePairing";
    case 2: return "ReadCommissioningInfo";
    case 3: return "ArmFailsafe";
    case 4: return "ConfigRegulatory";
    case 5: return "ConfigureUTCTime";
    case 6: return "ConfigureTimeZone";
    case 7: return "ConfigureDSTOffset";
    case 8: return "ConfigureDefaultNTP";
    case 9: return "SendPAICertificateRequest";
    case 10: return "SendDACCertificateRequest";
    case 11: return "SendAttestationRequest";
    case 12: return "AttestationVerification";
    case 13: return "AttestationRevocationCheck";
    case 15: return "SendOpCertSigningRequest";
    case 16: return "ValidateCSR";
    case 17: return "GenerateNOCChain";
    case 18: return "SendTrustedRootCert";
    case 19: return "SendNOC";
    case 20: return "ConfigureTrustedTimeSource";
    case 21: return "ICDGetRegistrationInfo";
    case 22: return "ICDRegistration";
    case 23: return "WiFiNetworkSetup";
    case 24: return "ThreadNetworkSetup";
    case 25: return "FailsafeBeforeWiFiEnable";
    case 26: return "FailsafeBeforeThreadEnable";
    case 27: return "WiFiNetworkEnable";
    case 28: return "ThreadNetworkEnable";
    case 29: return "EvictPreviousCaseSessions";
    case 30: return "FindOperationalForStayActive";
    case 31: return "FindOperationalForCommissioningComplete";
    case 32: return "SendComplete";
    case 33: return "ICDSendStayActive";
    case 34: return "ScanNetworks";
    case 35: return "NeedsNetworkCreds";
    case 36: return "PrimaryOperationalNetworkFailed";
    case 37: return "RemoveWiFiNetworkConfig";
    case 38: return "RemoveThreadNetworkConfig";
    case 42: return "Cleanup";
    default: return "Unknown";
    }
}

const char * MatterCommissioner::PairingCallbacks::AttestationResultText(chip::Credentials::AttestationVerificationResult result)
{
    // Also keyed on raw SDK values and needs the same check on an SDK change. The hundreds group
    // the causes: 1xx PAA, 2xx PAI, 3xx DAC, 4xx firmware, 5xx attestation data, 6xx certification
    // declaration, 7xx local errors. This text becomes part of the message the caller receives,
    // while the number goes only to the log.
    switch (static_cast<unsigned>(result))
    {
    case 0: return "Success";
    case 100: return "PAA certificate is not trusted";
    case 101: return "PAA certificate not found in trust store";
    case 102: return "PAA certificate has expired";
    case 103: return "PAA certificate signature is invalid";
    case 104: return "PAA certificate has been revoked";
    case 105: return "PAA certificate format is invalid";
    case 106: return "PAA certificate argument is invalid";
    case 200: return "PAI certificate has expired";
    case 201: return "PAI certificate signature is invalid";
    case 202: return "PAI certificate has been revoked";
    case 203: return "PAI certificate format is invalid";
    case 204: return "PAI certificate argument is invalid";
    case 205: return "PAI vendor ID mismatch";
    case 206: return "PAI certificate authority not found";
    case 207: return "PAI certificate is missing";
    case 208: return "Both PAI and DAC certificates have been revoked";
    case 300: return "DAC certificate has expired";
    case 301: return "DAC certificate signature is invalid";
    case 302: return "DAC certificate has been revoked";
    case 303: return "DAC certificate format is invalid";
    case 304: return "DAC certificate argument is invalid";
    case 305: return "DAC vendor ID mismatch";
    case 306: return "DAC product ID mismatch";
    case 307: return "DAC certificate authority not found";
    case 400: return "Firmware information mismatch";
    case 401: return "Firmware information is missing";
    case 500: return "Attestation signature is invalid";
    case 501: return "Attestation elements are malformed";
    case 502: return "Attestation nonce mismatch";
    case 503: return "Attestation signature format is invalid";
    case 600: return "Certification declaration missing key ID";
    case 601: return "Certification declaration certificate not found";
    case 602: return "Certification declaration signature is invalid";
    case 603: return "Certification declaration format is invalid";
    case 604: return "Certification declaration vendor ID is invalid";
    case 605: return "Certification declaration product ID is invalid";
    case 606: return "Certification declaration PAA is invalid";
    case 700: return "Out of memory during attestation verification";
    case 701: return "Invalid argument during attestation verification";
    case 702: return "Internal error during attestation verification";
    case 703: return "Attestation verification not implemented";
    default: return "Unknown attestation verification error";
    }
}
