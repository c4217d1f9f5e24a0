// One command or attribute write to one node, carried from the caller's thread
// to the Matter thread and back. The caller posts the call and waits on its
// future for the command time-out; once posted, the call belongs to the Matter
// thread, and whichever path ends the interaction counts the outcome, sets the
// result once and deletes the call, also after the caller stopped waiting.
// The failure counter must outlive every call in flight.
#pragma once

#include "core/matter/CommandFailureCounter.h"

#include <app/OperationalSessionSetup.h>
#include <controller/CHIPDeviceController.h>
#include <lib/core/CHIPCallback.h>
#include <lib/core/CHIPError.h>
#include <lib/core/ScopedNodeId.h>
#include <messaging/ExchangeMgr.h>
#include <transport/SessionHandle.h>

#include <spdlog/spdlog.h>

#include <cstdint>
#include <future>
#include <memory>

class ConfigManager;

namespace matter {
namespace core {

// Which outcomes of a call move the node's consecutive-failure count. The
// device's own answers (a success or a failure status reset it, a failed
// exchange adds one) and the connection-failure callback fall under
// `deviceOutcome`; the others name one step that did not happen.
struct FailureCounting
{
    bool postFailure    = false; // the work could not be posted to the Matter thread
    bool callerTimeout  = false; // the caller stopped waiting
    bool connectRefused = false; // GetConnectedDevice refused at once
    bool startFailure   = false; // the invoke or write could not be started on the session
    bool deviceOutcome  = false;
    bool callerSuccess  = false; // the caller resets the count again on success
};

enum class CallKind : uint8_t
{
    kCommand,
    kAttributeWrite,
};

class DeviceCall
{
public:
    struct Target
    {
        chip::Controller::DeviceController * controller = nullptr;
        uint64_t nodeId                                 = 0;
        uint16_t endpointId                             = 0;
    };

    virtual ~DeviceCall() = default;
    DeviceCall(const DeviceCall &)             = delete;
    DeviceCall & operator=(const DeviceCall &) = delete;

    // Posts the call and waits for its result for `getCommandTimeoutSeconds`,
    // read after posting. Every failure gives false. Not on the Matter thread:
    // the posted work could not run while that thread waits.
    static bool Run(std::unique_ptr<DeviceCall> call, const ConfigManager & config);

protected:
    enum class CountEffect : uint8_t
    {
        kNone,
        kFailure,
        kReset,
    };

    DeviceCall(CallKind kind, const char * name, const Target & target, CommandFailureCounter & failures,
               const FailureCounting & counting, std::shared_ptr<spdlog::logger> callerLogger);

    // Matter-thread lines of the call's operation; the defaults log nothing.
    virtual void LogExecuting() const {}
    virtual void LogConnected() const {}
    virtual void LogConnectionFailure(const chip::ScopedNodeId & peer, CHIP_ERROR error) const;

    // Starts the invoke or the write on the session. On success its handlers
    // end the call with Finish or FinishWithDeviceError, perhaps before this
    // returns; on an error no handler runs and the call is ended for it.
    virtual CHIP_ERROR StartInteraction(chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & session) = 0;

    // Ends the call: applies the count effect, sets the result, deletes this.
    void Finish(bool result, CountEffect effect);
    // Ends the call with an answer the device gave (reset) or with success.
    void FinishAnswered(bool result);
    // Ends the call after the interaction failed with `error`: an
    // interaction-model status means the device answered, so it resets the
    // count like a success; any other error counts as a failure.
    void FinishWithDeviceError(CHIP_ERROR error);

    // The effect of a step under the call's rules.
    CountEffect FailureIf(bool counted) const { return counted ? CountEffect::kFailure : CountEffect::kNone; }

    const char * Name() const { return name_; }
    uint64_t NodeId() const { return target_.nodeId; }
    uint16_t EndpointId() const { return target_.endpointId; }
    // The caller's "completed" line is wanted by a few operations only.
    void LogCompletionOnCaller() { logCompletion_ = true; }

private:
    static void ExecuteOnMatterThread(DeviceCall * call);
    static void OnDeviceConnected(void * context, chip::Messaging::ExchangeManager & exchangeMgr,
                                  const chip::SessionHandle & sessionHandle);
    static void OnDeviceConnectionFailure(void * context, const chip::ScopedNodeId & peerId, CHIP_ERROR error);

    const CallKind kind_;
    const char * const name_;
    const Target target_;
    CommandFailureCounter & failures_;
    const FailureCounting counting_;
    std::shared_ptr<spdlog::logger> callerLogger_;
    bool logCompletion_ = false;
    std::promise<bool> resultPromise_;
    // Destroyed with the call, which takes them out of any queue of the SDK.
    chip::Callback::Callback<chip::OnDeviceConnected> onConnected_;
    chip::Callback::Callback<chip::OnDeviceConnectionFailure> onConnectionFailure_;
};

} // namespace core
} // namespace matter
