// The pairing callbacks' watch of the CASE attempts the SDK makes to a new
// device at the find-operational stages: each failed attempt is counted (and
// a busy answer told apart) so that a failing stage can say why.
#include "core/matter/PairingCallbacks.h"

#include <controller/CHIPDeviceController.h>
#include <transport/SessionManager.h>

#include <spdlog/spdlog.h>

using chip::Controller::CommissioningStage;

// Searches only the sessions that already exist and establishes nothing. The empty optional covers
// both a stack that is not up and a node without a matching session, so a caller cannot tell the
// two apart.
chip::Optional<chip::SessionHandle> MatterCommissioner::PairingCallbacks::CaseSessionTo(uint64_t nodeId)
{
    chip::Controller::DeviceCommissioner * commissioner = mCommissioner->commissioner_;
    if (commissioner == nullptr || commissioner->SessionMgr() == nullptr)
        return chip::NullOptional;
    // A node id is only unique within a fabric, hence the scoping by fabric index. Asking for
    // kCASE keeps a PASE session from being returned as the operational one.
    return commissioner->SessionMgr()->FindSecureSessionForNode(chip::ScopedNodeId(nodeId, commissioner->GetFabricIndex()),
                                                                chip::MakeOptional(chip::Transport::SecureSession::Type::kCASE),
                                                                chip::TransportPayloadCapability::kMRPPayload);
}

// Does nothing unless an attempt is pending and mOperationalSession is active, so it may be called
// when there is nothing to watch.
void MatterCommissioner::PairingCallbacks::WatchOperationalSession()
{
    chip::Controller::DeviceCommissioner * commissioner = mCommissioner->commissioner_;
    if (commissioner == nullptr || !HasPendingAttempt() || !mOperationalSession.Active())
        return;
    // FindOrEstablishSession starts a session when none is under way. Outside the two
    // find-operational stages it could therefore open one that the commissioning did not ask for.
    const CommissioningStage stage = commissioner->GetCommissioningStage();
    if (stage != chip::Controller::kFindOperationalForStayActive && stage != chip::Controller::kFindOperationalForCommissioningComplete)
        return;
    chip::CASESessionManager * caseSessions = commissioner->CASESessionMgr();
    if (caseSessions == nullptr)
        return;
    // Joins the SDK's own set-up with the device, so its retries and its end reach us.
    caseSessions->FindOrEstablishSession(chip::ScopedNodeId(mOperationalNodeId, commissioner->GetFabricIndex()),
                                         &mOnOperationalConnected, &mOnOperationalFailure, 1, &mOnOperationalRetry,
                                         chip::TransportPayloadCapability::kMRPPayload);
}

// Withdraws the three callbacks together, so that none of them fires once the watch has ended.
// Cancelling a CHIP callback that is not registered does nothing, which makes repeated calls
// harmless.
void MatterCommissioner::PairingCallbacks::StopWatchingOperationalCallbacks()
{
    mOnOperationalConnected.Cancel();
    mOnOperationalFailure.Cancel();
    mOnOperationalRetry.Cancel();
}

void MatterCommissioner::PairingCallbacks::OnOperationalConnected(void * context, chip::Messaging::ExchangeManager &,
                                                                  const chip::SessionHandle &)
{
    static_cast<PairingCallbacks *>(context)->StopWatchingOperationalCallbacks();
}

void MatterCommissioner::PairingCallbacks::OnOperationalFailure(void * context, const chip::ScopedNodeId &, CHIP_ERROR)
{
    // The final attempt is counted by the stage's failure.
    static_cast<PairingCallbacks *>(context)->StopWatchingOperationalCallbacks();
}

// The delay is an unsigned 16-bit count, so it arrives as 0 to 65535. The negative value that
// RecordOperationalAttempt words as "no attempts left" cannot come from here.
void MatterCommissioner::PairingCallbacks::OnOperationalRetry(void * context, const chip::ScopedNodeId & peerId, CHIP_ERROR error,
                                                              chip::System::Clock::Seconds16 retryDelay)
{
    static_cast<PairingCallbacks *>(context)->RecordOperationalAttempt(peerId.GetNodeId(), error,
                                                                       static_cast<int>(retryDelay.count()));
}

// Counts one failed attempt and logs it, on the default logger and on the flow log if there is
// one. A negative secondsToNext means that no further attempt follows; the value is only used in
// the busy message.
void MatterCommissioner::PairingCallbacks::RecordOperationalAttempt(uint64_t nodeId, CHIP_ERROR err, int secondsToNext)
{
    using matter::core::OperationalAttemptResult;
    const OperationalAttemptResult kind = err == CHIP_ERROR_BUSY  ? OperationalAttemptResult::Busy
        : err == CHIP_ERROR_TIMEOUT                               ? OperationalAttemptResult::Timeout
                                                                  : OperationalAttemptResult::OtherError;
    // Recorded before the count is read, so the number logged includes this attempt: the first
    // failure after an empty count is logged as attempt 1.
    mOperationalSession.RecordFailedAttempt(kind);
    const int n = mOperationalSession.FailedAttempts();
    if (kind == OperationalAttemptResult::Busy)
    {
        spdlog::warn("Secure session attempt {} to node 0x{:x} answered busy: the device is finishing a session with another controller",
                     n, nodeId);
        if (Flow() != nullptr)
            Flow()->warn("!!! OPERATIONAL SESSION BUSY !!! Node {} - attempt {} answered busy: the device is still finishing a session "
                         "with another controller{}",
                         nodeId, n,
                         secondsToNext < 0 ? std::string("; no attempts left")
                                           : fmt::format("; next attempt expected to finish within {} s", secondsToNext));
        // Leaves here so that a busy answer is not logged a second time as a plain failure.
        return;
    }
    spdlog::warn("Secure session attempt {} to node 0x{:x} failed: {}", n, nodeId, chip::ErrorStr(err));
    if (Flow() != nullptr)
        Flow()->warn("!!! OPERATIONAL SESSION FAILED !!! Node {} - attempt {}: {}", nodeId, n, chip::ErrorStr(err));
}

