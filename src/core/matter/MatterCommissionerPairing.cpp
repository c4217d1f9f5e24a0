// Pairing by setup code: the caller's side (gate, publication, the bounded
// wait and the abort), the work posted to the Matter thread, and the
// fabric-label write after a commissioning.
#include "core/matter/MatterCommissioner.h"

#include "core/matter/CommissionableDiscoveryTracker.h"
#include "core/matter/MatterCommandSender.h"
#include "core/matter/MatterCommissionerDelegates.h"
#include "core/matter/MatterThread.h"
#include "core/matter/PairingCallbacks.h"
#include "core/matter/PairingTexts.h"
#include "core/matter/SetupCodeLog.h"

#include <controller/CHIPDeviceController.h>
#include <platform/CHIPDeviceLayer.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <iterator>

using matter::core::PairingAttempt;
using matter::core::PairingFailureCode;
using matter::core::PairingOutcome;
using matter::core::PairingResult;

namespace {

// Quoted in the flow log text only. It is not handed to the SDK here, so changing it alters the
// message and not how long discovery runs.
constexpr int kSdkDiscoveryTimeoutSeconds = 30;

} // namespace

// One copyable bundle for both jobs PairDevice posts, the start and the abort. The job holds
// everything by value, because it may run after the caller has stopped waiting and its arguments
// are gone.
struct MatterCommissioner::PairingWork
{
    // A bare pointer: the commissioner has to outlive each posted job, since both jobs go through
    // it before they check anything else.
    MatterCommissioner * self = nullptr;
    uint64_t nodeId           = 0;
    std::string setupCode;
    bool bypass = false;
    // Keeps the attempt alive for the work even when its caller has given up.
    std::shared_ptr<PairingAttempt> attempt;
    // Goes with the attempt's address into the AttemptRef that IsPending and FulfillIfPending
    // test, so a job acts only for the attempt it was posted for.
    uint64_t attemptId = 0;
};

// Blocks the calling thread until the attempt is settled, for at most about pairingWait plus
// abortWait once the work is posted. It must not be called on the Matter thread: the work and the
// SDK callbacks that settle the attempt run there and would be held up by the wait. Refusals and
// failures come back as an outcome with a code.
PairingOutcome MatterCommissioner::PairDevice(uint64_t nodeId, const std::string & setupCode)
{
    // Read once, so the trust store check, the log line and the posted work agree even if the
    // setting changes during the call.
    const bool bypass = attestationBypass_;
    // A second caller is turned away at once instead of queueing behind a pairing that may take
    // minutes. The gate stays locked until this function returns, abort wait included.
    std::unique_lock<matter::core::CommissioningGate> gate(commissioningGate_, std::try_to_lock);
    if (!gate.owns_lock())
    {
        logger_->warn("Commissioning already in progress; rejecting pairing for node {} (busy)", nodeId);
        return PairingOutcome::Failure(PairingFailureCode::CommissioningInProgress, matter::core::kCommissioningBusyText);
    }
    // This and the next two checks come before Publish, so their early returns leave no attempt in
    // the callbacks' slot to clear.
    if (!sdkPairingInitialized_)
    {
        logger_->error("MatterCommissioner: {}", "SDK pairing not initialized");
        return PairingOutcome::Failure(PairingFailureCode::InitiationFailed, "SDK pairing not initialized");
    }
    if (commissioner_ == nullptr || pairingCallbacks_ == nullptr)
    {
        logger_->error("MatterCommissioner: {}", "Commissioner not initialized");
        return PairingOutcome::Failure(PairingFailureCode::InitiationFailed, "Commissioner not initialized");
    }
    // Real attestation needs the trust store. With bypass the delegate set in RunPairingWork
    // accepts the result, so a missing store does not stop the pairing.
    if (!bypass && !IsAttestationTrustStoreLoaded())
    {
        logger_->error("MatterCommissioner: {}", matter::core::kTrustStoreUnavailableText);
        return PairingOutcome::Failure(PairingFailureCode::InitiationFailed, matter::core::kTrustStoreUnavailableText);
    }

    // Both log lines below print this description in place of the setup code that was passed in.
    const std::string described = matter::core::DescribeSetupCodeForLog(setupCode);
    logger_->info("MatterCommissioner: Starting pairing device with SDK - NodeID: {}, pairing code: {}, BypassAttestation: {}", nodeId,
                  described, bypass);
    if (commissionFlowLogger_)
        commissionFlowLogger_->info("=== COMMISSIONING STARTED === Node {} - Pairing code: {}", nodeId, described);

    // Publish receives a bare pointer, so the attempt must live for as long as it sits in the
    // slot. This shared_ptr covers the whole wait, and the copy in the posted work covers a job
    // that runs later.
    auto attempt = std::make_shared<PairingAttempt>();
    auto future  = attempt->Future();
    if (!pairingCallbacks_->Publish(attempt.get()))
    {
        // An on-network pairing holds the slot; publishing over it would strand its caller.
        logger_->warn("Commissioning already in progress; rejecting pairing for node {} (busy)", nodeId);
        return PairingOutcome::Failure(PairingFailureCode::CommissioningInProgress, matter::core::kCommissioningBusyText);
    }

    CHIP_ERROR err = matter::core::PostToMatterThread(
        [work = PairingWork{ this, nodeId, setupCode, bypass, attempt, attempt->Id() }] { RunPairingWork(work); });
    if (err != CHIP_NO_ERROR)
        logger_->error("MatterCommissioner: Failed to schedule pairing work: {}", chip::ErrorStr(err));

    // For the log text only. The cast drops fractions: a wait of 90500 ms would be logged as 90 s,
    // while the wait itself uses the full value.
    const auto waitSeconds = std::chrono::duration_cast<std::chrono::seconds>(pairingTimings_.pairingWait).count();
    logger_->info("MatterCommissioner: Waiting for SDK commissioning callbacks (timeout {}s)...", waitSeconds);
    // Capturing by reference is fine for this outer lambda, as it is called before
    // AwaitPairingResult returns. The job posted inside it can outlive the call and therefore
    // carries its own copies.
    const PairingResult result = AwaitPairingResult(future, *attempt, [&] {
        logger_->warn("MatterCommissioner: commissioning for node {} timed out after {}s; aborting pairing", nodeId, waitSeconds);
        // The setup code stays empty because RunPairingAbort needs only the node and the attempt.
        const CHIP_ERROR err = matter::core::PostToMatterThread(
            [abort = PairingWork{ this, nodeId, {}, bypass, attempt, attempt->Id() }] { RunPairingAbort(abort); });
        if (err != CHIP_NO_ERROR)
            logger_->error("MatterCommissioner: Failed to schedule pairing abort for node {}: {}", nodeId, chip::ErrorStr(err));
    });
    logger_->info("MatterCommissioner: Commissioning completed with result: {}, errorCode: {}, error: {}", result.success,
                  matter::core::PairingFailureCodeName(result.failure), result.errorMessage);
    // The CHIP_ERROR given to a result is not copied; callers see the failure code, the message
    // and the hint.
    PairingOutcome outcome;
    outcome.success = result.success;
    outcome.code    = result.failure;
    outcome.message = result.errorMessage;
    outcome.hint    = result.hint;
    return outcome;
}

// Waits in two stages and leaves with a settled attempt in each case. With a pairingWait of 120 s
// and an abortWait of 10 s, a silent SDK gets the abort posted at 120 s, and at 130 s the attempt
// is withdrawn and settled here as a timeout. A result that arrives between those two points is
// returned as it is.
PairingResult MatterCommissioner::AwaitPairingResult(std::future<PairingResult> & future, PairingAttempt & attempt,
                                                     const std::function<void()> & postAbort)
{
    if (future.wait_for(pairingTimings_.pairingWait) != std::future_status::ready)
    {
        postAbort();
        // Bounded: with the Matter thread gone nothing else would settle it.
        if (future.wait_for(pairingTimings_.abortWait) != std::future_status::ready)
        {
            // The slot holds a bare pointer, so it has to be emptied before PairDevice returns and
            // gives up its reference to the attempt.
            pairingCallbacks_->Withdraw(&attempt);
            attempt.Settle(PairingResult(false, "Commissioning timed out", CHIP_ERROR_TIMEOUT, PairingFailureCode::TimeoutDeviceNotFound));
        }
    }
    // Does not block: the future was ready in one of the waits, or the attempt has just been
    // settled above.
    return future.get();
}

// Runs on the Matter thread. It either drops the work, leaves the attempt pending for the SDK
// callbacks to settle, or settles it with the reason the pairing could not start.
void MatterCommissioner::RunPairingWork(const PairingWork & work)
{
    MatterCommissioner * self   = work.self;
    PairingCallbacks * callbacks = self->pairingCallbacks_;
    const PairingCallbacks::AttemptRef ref{ work.attempt.get(), work.attemptId };
    self->logger_->info("MatterCommissioner: Executing pairing on Matter thread");
    // The caller may have timed out before this job got its turn. Starting the SDK then would
    // commission a device for which no one is waiting.
    if (callbacks == nullptr || self->commissioner_ == nullptr || !callbacks->IsPending(ref))
        return;

    chip::Controller::CommissioningParameters params;
    params.SetCASEFailsafeTimerSeconds(kCaseFailsafeSeconds);
    if (work.bypass)
    {
        params.SetDeviceAttestationDelegate(self->attestationDelegate_);
        self->logger_->info("MatterCommissioner: Bypassing attestation verification (delegate will accept any result)");
    }
    else
        self->logger_->info("MatterCommissioner: Using real attestation verification (no delegate set, SDK will enforce)");
    if (self->commissionFlowLogger_)
        self->commissionFlowLogger_->info(
            ">>> mDNS COMMISSIONING DISCOVERY STARTING <<< Node {} - SDK will query _matterc._udp.local for devices with matching "
            "pairing code",
            work.nodeId);
    if (self->mdnsProber_)
        self->mdnsProber_();

    // Tracking starts before the SDK is asked to pair, so that it is in place when the first
    // devices are found. A code that yields no filter only skips the tracking; the SDK still gets
    // the code and judges it itself.
    matter::core::CommissionableNodeFilter filter;
    if (matter::core::BuildDiscoveryFilter(work.setupCode, filter))
        callbacks->BeginDiscovery(work.nodeId, filter);

    // Network-only discovery looks for devices already on the IP network and leaves out Bluetooth.
    // CHIP_NO_ERROR means only that the pairing has started; its end is reported through the
    // callbacks.
    const CHIP_ERROR err = self->commissioner_->PairDevice(work.nodeId, work.setupCode.c_str(), params,
                                                          chip::Controller::DiscoveryType::kDiscoveryNetworkOnly);
    if (err == CHIP_NO_ERROR)
    {
        self->logger_->info("MatterCommissioner: SDK pairing initiated successfully, waiting for commissioning to complete...");
        if (self->commissionFlowLogger_)
            self->commissionFlowLogger_->info(
                ">>> mDNS DISCOVERY RUNNING <<< Node {} - SDK accepted the pairing request and is browsing _matterc._udp.local; no "
                "device found yet (discovery gives up after {} s)",
                work.nodeId, kSdkDiscoveryTimeoutSeconds);
        return;
    }

    const std::string message = fmt::format("Failed to initiate pairing: {}", chip::ErrorStr(err));
    self->logger_->error("MatterCommissioner: {}", message);
    if (self->commissionFlowLogger_)
        self->commissionFlowLogger_->error(
            "!!! mDNS DISCOVERY FAILED !!! Node {} - Error: {} (check chip.log for 'does not have an open commissioning window')",
            work.nodeId, chip::ErrorStr(err));
    // Separates a bad code from a failed start. A code whose check digit does not match, reported
    // as CHIP_ERROR_INTEGRITY_CHECK_FAILED, becomes InvalidPayload, while
    // CHIP_ERROR_INCORRECT_STATE becomes InitiationFailed.
    const PairingFailureCode code = err == CHIP_ERROR_INVALID_ARGUMENT || err == CHIP_ERROR_INTEGRITY_CHECK_FAILED
        ? PairingFailureCode::InvalidPayload
        : PairingFailureCode::InitiationFailed;
    PairingResult result(false, message, err, code);
    // If the slot no longer holds this attempt, it is settled directly, which the work's own
    // reference makes possible.
    if (!callbacks->FulfillIfPending(ref, result))
        work.attempt->Settle(std::move(result));
}

// Runs on the Matter thread after the first wait has expired. If a result got in before this job,
// the attempt is no longer pending and nothing is stopped.
void MatterCommissioner::RunPairingAbort(const PairingWork & work)
{
    MatterCommissioner * self    = work.self;
    PairingCallbacks * callbacks = self->pairingCallbacks_;
    const PairingCallbacks::AttemptRef ref{ work.attempt.get(), work.attemptId };
    if (callbacks == nullptr || !callbacks->IsPending(ref))
        return;
    // While the fabric check runs, the SDK pairing is not stopped, but the attempt is still
    // settled below and the caller released.
    if (!callbacks->FabricCheckRunning() && self->commissioner_ != nullptr)
    {
        // Set before StopPairing, because the SDK can report the end of the pairing from inside
        // that call, and the callbacks must already know the deadline caused it. For the same
        // reason the attempt is tested again afterwards.
        callbacks->SetStoppedByDeadline();
        const CHIP_ERROR err = self->commissioner_->StopPairing(work.nodeId);
        if (err != CHIP_NO_ERROR)
            self->logger_->warn("MatterCommissioner: StopPairing failed for node {}: {}", work.nodeId, chip::ErrorStr(err));
    }
    if (callbacks->IsPending(ref))
        callbacks->FulfillIfPending(ref, callbacks->BuildAbortResult());
}

// Starts the write on a thread of its own and returns without waiting. A writer that was set takes
// precedence over the command sender; with neither, nothing is written. A failed write is only
// logged and does not undo the commissioning.
void MatterCommissioner::WriteFabricLabel(uint64_t nodeId)
{
    std::function<bool(uint64_t)> writer = fabricLabelWriter_;
    if (!writer && commandSender_ != nullptr)
        writer = [sender = commandSender_](uint64_t node) {
            return sender->SendOperationalCredentialsUpdateFabricLabel(node, 0, kFabricLabel);
        };
    if (!writer)
        return;
    // Has to come before the lock below: it takes labelThreadsMutex_ itself, and that mutex is not
    // recursive. Reaping on each write also keeps finished threads from piling up until shutdown.
    ReapFinishedFabricLabelThreads();
    // Shared by the thread and its list entry, so the flag stays put when the vector moves its
    // entries. It is set as the thread's last step.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(labelThreadsMutex_);
    // Joined at shutdown, before the objects the writer uses are freed; the
    // command sender posts to the Matter thread and waits, so never run it there.
    labelThreads_.push_back(LabelThread{ std::thread([writer = std::move(writer), nodeId, done] {
                                             if (!writer(nodeId))
                                                 spdlog::warn("Failed to set FabricLabel for Node ID: 0x{:x}; commissioning "
                                                              "remains successful",
                                                              nodeId);
                                             done->store(true);
                                         }),
                                         done });
}

// Joins the threads whose flag is set and leaves the others running. With A running, B done and C
// running, the partition gives A, C, B; B is moved out and joined, and A and C keep their order.
void MatterCommissioner::ReapFinishedFabricLabelThreads()
{
    std::vector<LabelThread> finished;
    {
        std::lock_guard<std::mutex> lock(labelThreadsMutex_);
        auto running = std::stable_partition(labelThreads_.begin(), labelThreads_.end(),
                                             [](const LabelThread & label) { return !label.done->load(); });
        // Moving first matters: the erased entries are then empty, whereas destroying a
        // std::thread that is still joinable ends the program.
        std::move(running, labelThreads_.end(), std::back_inserter(finished));
        labelThreads_.erase(running, labelThreads_.end());
    }
    // Their writers have returned: each join only waits for the thread's exit.
    for (LabelThread & label : finished)
        label.thread.join();
}

// Waits for the writers still running as well, so it can take as long as the slowest. A thread
// added after the swap is not joined by this call, so no further label write may start once
// shutdown has reached this point.
void MatterCommissioner::JoinFabricLabelThreads()
{
    std::vector<LabelThread> threads;
    {
        std::lock_guard<std::mutex> lock(labelThreadsMutex_);
        // Taken out under the lock and joined outside it, so a slow writer does not keep the mutex
        // held.
        threads.swap(labelThreads_);
    }
    for (LabelThread & label : threads)
        if (label.thread.joinable())
            label.thread.join();
}
