// The controller's pairing delegate and always-on commissionable-discovery
// delegate, registered by the controller stack's bring-up and as the listener
// of the SDK log's PASE-attempt tap. It settles the pending pairing attempt
// (published by MatterCommissioner::PairDevice) from the SDK's callbacks, and
// gathers the discovery and PASE evidence that explains a failure; it fails an
// attempt early when a found device never answers PASE (the PASE deadline) or
// when only unroutable devices were found (the unreachable grace). While no
// attempt is pending it ignores what it hears. Matter thread, except
// LogPaseAttempt and the publication of an attempt.
#pragma once

#include "core/matter/CommissionableDiscoveryTracker.h"
#include "core/matter/MatterCommissioner.h"
#include "core/matter/OperationalSessionTracker.h"
#include "core/matter/PairingFailureClassifier.h"
#include "core/matter/PairingResult.h"
#include "core/matter/SdkLogTap.h"

#include <app/CASESessionManager.h>
#include <controller/DeviceDiscoveryDelegate.h>
#include <controller/DevicePairingDelegate.h>
#include <lib/core/CHIPCallback.h>
#include <system/SystemLayer.h>
#include <transport/SessionHandle.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

class MatterCommissioner::PairingCallbacks : public chip::Controller::DevicePairingDelegate,
                                             public chip::Controller::DeviceDiscoveryDelegate
{
public:
    using PairingResult  = matter::core::PairingResult;
    using PairingAttempt = matter::core::PairingAttempt;

    static constexpr uint32_t kPaseDeadlineMarginMs   = 15000;
    static constexpr uint32_t kPaseDeadlineCapMs      = 170000;
    static constexpr uint32_t kUnreachableGraceSeconds = 2;

    explicit PairingCallbacks(const PairingContext & commissioner) : mCommissioner(&commissioner) {}
    ~PairingCallbacks() override;

    // Publishes `attempt` as the pending one unless another is pending (any thread).
    bool Publish(PairingAttempt * attempt);
    // Clears the slot when it still holds `attempt` (any thread); true when it did.
    bool Withdraw(PairingAttempt * attempt);
    bool HasPendingAttempt() const { return mCommissioningPromise.load() != nullptr; }
    bool IsPending(const PairingAttempt * attempt) const { return attempt != nullptr && mCommissioningPromise.load() == attempt; }
    // The attempt that deferred work was made for: its address and its id.
    struct AttemptRef
    {
        PairingAttempt * attempt = nullptr;
        uint64_t id              = 0;
    };
    AttemptRef PendingRef() const;
    bool IsPending(const AttemptRef & ref) const;

    // Starts the discovery evidence of a setup-code attempt for `nodeId`.
    void BeginDiscovery(uint64_t nodeId, const matter::core::CommissionableNodeFilter & filter);
    // Settles the attempt with `result` when it is still the pending one.
    bool FulfillIfPending(const AttemptRef & ref, PairingResult result);
    // The result of an attempt the caller gave up waiting for.
    PairingResult BuildAbortResult();
    bool FabricCheckRunning() const { return mFabricCheckFailure.has_value(); }
    void SetStoppedByDeadline() { mStoppedByDeadline = true; }

    // The PASE-attempt listener; `context` is the PairingCallbacks object.
    static void OnPaseAttempt(void * context, const matter::core::PaseAttemptPeer & peer);
    void LogPaseAttempt(const matter::core::PaseAttemptPeer & peer);

    void OnDiscoveredDevice(const chip::Dnssd::CommissionNodeData & nodeData) override;

    void OnStatusUpdate(Status status) override;
    void OnPairingComplete(CHIP_ERROR error) override;
    void OnPairingDeleted(CHIP_ERROR error) override;
    void OnCommissioningComplete(chip::NodeId deviceId, CHIP_ERROR error) override;
    void OnCommissioningFailure(chip::PeerId peerId, CHIP_ERROR error, chip::Controller::CommissioningStage stageFailed,
                                chip::Optional<chip::Credentials::AttestationVerificationResult> additionalErrorInfo) override;
    void OnCommissioningStatusUpdate(chip::PeerId peerId, chip::Controller::CommissioningStage stageCompleted,
                                     CHIP_ERROR error) override;
    void OnCommissioningStageStart(chip::PeerId peerId, chip::Controller::CommissioningStage stageStarting) override;

    // The controller's CASE session to `nodeId` on its fabric, if one is up.
    chip::Optional<chip::SessionHandle> CaseSessionTo(uint64_t nodeId);

    static const char * StageToString(chip::Controller::CommissioningStage stage);
    static const char * AttestationResultText(chip::Credentials::AttestationVerificationResult result);

private:
    void ClearPending();
    // Forgets the PASE attempts, their last path and how PASE ended.
    void ResetPaseEvidence();
    // Settles the pending attempt directly (read in this same Matter-thread turn).
    void SettlePending(PairingResult result);
    void RecordCandidate(const chip::Dnssd::CommissionNodeData & nodeData);
    bool AllowAllInterfaces() const;
    void ArmPaseDeadline();
    void ArmUnreachableGrace(const std::string & instanceName);
    static void OnPaseDeadlineExpired(chip::System::Layer * layer, void * context);
    static void OnUnreachableGraceExpired(chip::System::Layer * layer, void * context);
    void FailIfPaseNeverConcluded();
    void FailIfNoReachableCandidate();
    // Stops the SDK's pairing and fails the attempt before the SDK would; `when` is for the log.
    void StopAndFailEarly(const AttemptRef & ref, const char * when);
    void FulfillSecurePairingFailure(const AttemptRef & ref);
    // The find-operational stages: hears each CASE attempt the SDK makes.
    void WatchOperationalSession();
    void StopWatchingOperationalCallbacks();
    static void OnOperationalConnected(void * context, chip::Messaging::ExchangeManager & exchangeMgr,
                                       const chip::SessionHandle & sessionHandle);
    static void OnOperationalFailure(void * context, const chip::ScopedNodeId & peerId, CHIP_ERROR error);
    static void OnOperationalRetry(void * context, const chip::ScopedNodeId & peerId, CHIP_ERROR error,
                                   chip::System::Clock::Seconds16 retryDelay);
    void RecordOperationalAttempt(uint64_t nodeId, CHIP_ERROR err, int secondsToNext);

    // The committed-fabric check after a FAILURE answer to CommissioningComplete.
    // Each step carries the attempt it was started for.
    bool StartCommittedFabricCheck(const AttemptRef & ref, uint64_t nodeId, PairingResult failure);
    void ConfirmCommitWithSecondComplete(const AttemptRef & ref, uint64_t nodeId, PairingResult failure);
    void ResetBreadcrumbAndFinish(const AttemptRef & ref, uint64_t nodeId);
    void FinishCommittedFabricCheck(const AttemptRef & ref, uint64_t nodeId);
    void FailCommittedFabricCheck(const AttemptRef & ref, uint64_t nodeId, PairingResult failure, const std::string & reason);
    void LogCommitAfterReportedFailure(uint64_t nodeId);
    PairingResult BuildFailureResult(matter::core::PaseConclusion pase, bool deadlineExpired, CHIP_ERROR err,
                                     const std::string & detail);
    PairingResult CommissionedResult();
    void SetFabricLabel(uint64_t nodeId);
    spdlog::logger * Flow() const { return mCommissioner->commissionFlowLogger_.get(); }

    const PairingContext * mCommissioner;
    // The pending attempt, owned by the caller that waits on it.
    std::atomic<PairingAttempt *> mCommissioningPromise{ nullptr };
    matter::core::CommissionableDiscoveryTracker mDiscovery;
    std::atomic<uint64_t> mDiscoveryNodeId{ 0 };
    std::chrono::steady_clock::time_point mDiscoveryStartedAt{};
    uint64_t mDroppedCopiesAtDiscoveryStart = 0;
    std::atomic<unsigned> mPaseAttempts{ 0 };
    std::string mLastPaseAttempt; // guarded by mPaseLogMutex
    std::mutex mPaseLogMutex;
    bool mPaseSucceeded     = false;
    bool mStoppedByDeadline = false;
    std::optional<PairingResult> mFabricCheckFailure;
    PairingAttempt * mDeadlineArmedFor = nullptr;
    PairingAttempt * mGraceArmedFor    = nullptr;
    matter::core::OperationalSessionTracker mOperationalSession;
    uint64_t mOperationalNodeId = 0;
    chip::Callback::Callback<chip::OnDeviceConnected> mOnOperationalConnected{ OnOperationalConnected, this };
    chip::Callback::Callback<chip::OnDeviceConnectionFailure> mOnOperationalFailure{ OnOperationalFailure, this };
    chip::Callback::Callback<chip::OnDeviceConnectionRetry> mOnOperationalRetry{ OnOperationalRetry, this };
};
