/*
 * Run hands a call to the Matter thread and blocks the caller on its future. There
 * ExecuteOnMatterThread asks for a session, OnDeviceConnected starts the interaction on it, and
 * each path ends in Finish, which counts, sets the promise and deletes the call. After a hand-over
 * that may already have ended the call, the code must not touch it again; this is why Run copies
 * what it needs and the success branches return at once. Caller and Matter thread can both move
 * the failure count, as the FailureCounting rules allow.
 */
#include "core/matter/DeviceCall.h"

#include "config/ConfigManager.h"
#include "core/matter/MatterThread.h"

#include <transport/TransportPayloadCapability.h>

#include <chrono>

namespace matter {
namespace core {

// The SDK callbacks hold `this` as their context, so the object must stay at one address until it
// is deleted.
DeviceCall::DeviceCall(CallKind kind, const char * name, const Target & target, CommandFailureCounter & failures,
                       const FailureCounting & counting, std::shared_ptr<spdlog::logger> callerLogger) :
    kind_(kind),
    name_(name), target_(target), failures_(failures), counting_(counting), callerLogger_(std::move(callerLogger)),
    onConnected_(&DeviceCall::OnDeviceConnected, this), onConnectionFailure_(&DeviceCall::OnDeviceConnectionFailure, this)
{}

bool DeviceCall::Run(std::unique_ptr<DeviceCall> call, const ConfigManager & config)
{
    // The future must be taken before posting, since the promise dies with the call. The shared
    // state behind it lives on for the waiting caller.
    std::future<bool> result = call->resultPromise_.get_future();
    // Once posted the call may be gone at any moment: keep what the lines below need.
    const CallKind kind          = call->kind_;
    const char * const name      = call->name_;
    const uint64_t nodeId        = call->target_.nodeId;
    const FailureCounting rules  = call->counting_;
    const bool logCompletion     = call->logCompletion_;
    CommandFailureCounter & fail = call->failures_;
    std::shared_ptr<spdlog::logger> log = call->callerLogger_;

    // Ownership leaves the unique_ptr here; from now on either the error branch below or Finish
    // frees the call.
    DeviceCall * posted  = call.release();
    const CHIP_ERROR err = PostToMatterThread([posted] { ExecuteOnMatterThread(posted); });
    if (err != CHIP_NO_ERROR)
    {
        // Never reached the Matter thread, so it is still ours to free.
        delete posted;
        if (kind == CallKind::kAttributeWrite)
            log->error("Failed to schedule attribute write {}: {}", name, chip::ErrorStr(err));
        else
            log->error("Failed to schedule {} command: {}", name, chip::ErrorStr(err));
        if (rules.postFailure)
            fail.RecordFailure(nodeId);
        return false;
    }

    const int timeoutSeconds = config.getCommandTimeoutSeconds();
    // A time-out does not cancel the call. It may still complete and count its own outcome, so
    // with both `callerTimeout` and `deviceOutcome` set, one slow call that then fails adds two
    // failures.
    if (result.wait_for(std::chrono::seconds(timeoutSeconds)) != std::future_status::ready)
    {
        if (kind == CallKind::kAttributeWrite)
            log->warn("Attribute write {} timeout for node {} after {} seconds", name, nodeId, timeoutSeconds);
        else
            log->warn("{} command timeout for node {} after {} seconds", name, nodeId, timeoutSeconds);
        if (rules.callerTimeout)
            fail.RecordFailure(nodeId);
        return false;
    }

    const bool ok = result.get();
    if (ok)
    {
        if (rules.callerSuccess)
            fail.RecordSuccess(nodeId);
        if (logCompletion)
            log->info("{} command completed successfully for node {}", name, nodeId);
    }
    return ok;
}

void DeviceCall::ExecuteOnMatterThread(DeviceCall * call)
{
    call->LogExecuting();
    chip::Controller::DeviceController * controller = call->target_.controller;
    // A missing controller is turned into an error code so that it shares the logging and counting
    // of a refused connection.
    const CHIP_ERROR err = controller == nullptr
        ? CHIP_ERROR_INCORRECT_STATE
        : controller->GetConnectedDevice(call->target_.nodeId, &call->onConnected_, &call->onConnectionFailure_,
                                         chip::TransportPayloadCapability::kMRPPayload);
    if (err == CHIP_NO_ERROR)
        return; // one of the callbacks ends the call, perhaps it already did

    if (call->kind_ == CallKind::kAttributeWrite)
        spdlog::error("Failed to initiate device connection for attribute write: {}", chip::ErrorStr(err));
    else
        spdlog::error("Failed to initiate device connection: {}", chip::ErrorStr(err));
    call->Finish(false, call->FailureIf(call->counting_.connectRefused));
}

void DeviceCall::OnDeviceConnected(void * context, chip::Messaging::ExchangeManager & exchangeMgr,
                                   const chip::SessionHandle & sessionHandle)
{
    auto * call = static_cast<DeviceCall *>(context);
    call->LogConnected();
    // On success the call may already be deleted when this returns, so only `err` may be looked
    // at.
    const CHIP_ERROR err = call->StartInteraction(exchangeMgr, sessionHandle);
    if (err == CHIP_NO_ERROR)
        return; // the interaction's handlers end the call

    if (call->kind_ == CallKind::kAttributeWrite)
        spdlog::error("Failed to initiate attribute write for {}: {}", call->name_, chip::ErrorStr(err));
    else
        spdlog::error("Failed to send {} command: {}", call->name_, chip::ErrorStr(err));
    call->Finish(false, call->FailureIf(call->counting_.startFailure));
}

void DeviceCall::OnDeviceConnectionFailure(void * context, const chip::ScopedNodeId & peerId, CHIP_ERROR error)
{
    auto * call = static_cast<DeviceCall *>(context);
    call->LogConnectionFailure(peerId, error);
    call->Finish(false, call->FailureIf(call->counting_.deviceOutcome));
}

void DeviceCall::LogConnectionFailure(const chip::ScopedNodeId &, CHIP_ERROR error) const
{
    if (kind_ == CallKind::kAttributeWrite)
        spdlog::error("Failed to connect for attribute write {}: {}", name_, chip::ErrorStr(error));
    else
        spdlog::error("Failed to connect to device: {}", chip::ErrorStr(error));
}

// Must run exactly once and as the last use of the object: a second set_value would throw, and
// `this` is gone on return.
void DeviceCall::Finish(bool result, CountEffect effect)
{
    // Counted before the result is set, so a caller that sees the result also
    // sees the count it led to.
    if (effect == CountEffect::kFailure)
        failures_.RecordFailure(target_.nodeId);
    else if (effect == CountEffect::kReset)
        failures_.RecordSuccess(target_.nodeId);
    resultPromise_.set_value(result);
    delete this;
}

// `result` may be false here: a device that answers with a refusal was still reachable, so the
// count is reset rather than raised.
void DeviceCall::FinishAnswered(bool result)
{
    Finish(result, counting_.deviceOutcome ? CountEffect::kReset : CountEffect::kNone);
}

void DeviceCall::FinishWithDeviceError(CHIP_ERROR error)
{
    // Without `deviceOutcome` the kind of error makes no difference to the count, so the
    // reachability log line is skipped as well.
    if (!counting_.deviceOutcome)
    {
        Finish(false, CountEffect::kNone);
        return;
    }
    // An interaction-model status was sent by the device itself, whereas a time-out or transport
    // error says nothing of the kind and falls through to kFailure.
    if (error.IsIMStatus())
    {
        if (kind_ == CallKind::kAttributeWrite)
            spdlog::info("Write attribute {} received IM status error for node {} (device is reachable, not counting as "
                         "connectivity failure)",
                         name_, target_.nodeId);
        else
            spdlog::info("{} received IM status error for node {} (device is reachable, not counting as connectivity failure)",
                         name_, target_.nodeId);
        Finish(false, CountEffect::kReset);
        return;
    }
    Finish(false, CountEffect::kFailure);
}

} // namespace core
} // namespace matter
