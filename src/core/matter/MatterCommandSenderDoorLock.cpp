// Door lock and unlock: timed invokes with an optional PIN. The PIN is copied
// into the call, sent as the request's octet string and never written to a
// log line or an error text.
#include "core/matter/DeviceCall.h"
#include "core/matter/MatterCommandSender.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <controller/InvokeInteraction.h>

namespace matter {
namespace core {

namespace {

namespace DoorLock = chip::app::Clusters::DoorLock;

constexpr uint16_t kDoorLockTimedInvokeTimeoutMs = 10000;

// An immediate refusal to connect or to send says nothing about the device,
// so it does not count; the device's own answers and silence do.
constexpr FailureCounting kDoorLockCounting{ .postFailure    = true,
                                             .callerTimeout  = true,
                                             .connectRefused = false,
                                             .startFailure   = false,
                                             .deviceOutcome  = true,
                                             .callerSuccess  = false };

template <typename Request>
class DoorLockCall final : public DeviceCall
{
public:
    DoorLockCall(const char * name, const Target & target, CommandFailureCounter & failures,
                 std::shared_ptr<spdlog::logger> callerLogger, const std::string & pinCode) :
        DeviceCall(CallKind::kCommand, name, target, failures, kDoorLockCounting, std::move(callerLogger)),
        pinCode_(pinCode)
    {
        LogCompletionOnCaller();
    }

private:
    void LogExecuting() const override
    {
        spdlog::info("MatterCommandSender: Executing {} on Matter thread for node {} endpoint {}", Name(), NodeId(), EndpointId());
    }

    void LogConnected() const override { spdlog::info("Device connected, sending {} command", Name()); }

    CHIP_ERROR StartInteraction(chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & session) override
    {
        Request request;
        if (!pinCode_.empty())
            request.PINCode.SetValue(
                chip::ByteSpan(reinterpret_cast<const uint8_t *>(pinCode_.data()), pinCode_.size()));
        auto onSuccess = [this](const chip::app::ConcreteCommandPath &, const chip::app::StatusIB &, const auto &) {
            spdlog::info("{} command succeeded", Name());
            FinishAnswered(true);
        };
        auto onError = [this](CHIP_ERROR error) {
            spdlog::error("{} command failed: {}", Name(), chip::ErrorStr(error));
            FinishWithDeviceError(error);
        };
        return chip::Controller::InvokeCommandRequest(&exchangeMgr, session, EndpointId(), request, onSuccess, onError,
                                                      kDoorLockTimedInvokeTimeoutMs);
    }

    // The request's PIN span points here, so it lives as long as the call.
    const std::string pinCode_;
};

} // namespace

template <typename Request>
bool MatterCommandSender::SendDoorLockCommand(const char * commandName, uint64_t nodeId, uint16_t endpointId,
                                              const std::string & pinCode)
{
    if (!IsReady())
        return false;
    return Run(std::make_unique<DoorLockCall<Request>>(commandName, DeviceCall::Target{ commissioner_, nodeId, endpointId },
                                                       failures_, logger_, pinCode));
}

bool MatterCommandSender::SendDoorLockLockDoor(uint64_t nodeId, uint16_t endpointId, const std::string & pinCode)
{
    logger_->info("SendDoorLockLockDoor called for node {} endpoint {}", nodeId, endpointId);
    return SendDoorLockCommand<DoorLock::Commands::LockDoor::Type>("DoorLock lock-door", nodeId, endpointId, pinCode);
}

bool MatterCommandSender::SendDoorLockUnlockDoor(uint64_t nodeId, uint16_t endpointId, const std::string & pinCode)
{
    logger_->info("SendDoorLockUnlockDoor called for node {} endpoint {}", nodeId, endpointId);
    return SendDoorLockCommand<DoorLock::Commands::UnlockDoor::Type>("DoorLock unlock-door", nodeId, endpointId, pinCode);
}

} // namespace core
} // namespace matter
