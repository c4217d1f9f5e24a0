// The generic family: status-only commands sent without timed invoke, whose
// every outcome moves the node's failure count.
#include "core/matter/DeviceCall.h"
#include "core/matter/MatterCommandSender.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <controller/InvokeInteraction.h>

namespace matter {
namespace core {

namespace {

namespace Clusters = chip::app::Clusters;

// Even a refused connection or a failed start counts here, which the door lock policy leaves out.
// With the default threshold of 1, a single such failure is enough for ShouldMarkDeviceOffline to
// answer true.
constexpr FailureCounting kFamilyCounting{ .postFailure    = true,
                                           .callerTimeout  = true,
                                           .connectRefused = true,
                                           .startFailure   = true,
                                           .deviceOutcome  = true,
                                           .callerSuccess  = true };

// One class serves all commands of the family: the Request type carries the cluster and command
// ids, so a new command needs only a filled request and a name. The base class handles the
// connection and calls the overrides below.
template <typename Request>
class FamilyCommandCall final : public DeviceCall
{
public:
    FamilyCommandCall(const char * name, const Target & target, CommandFailureCounter & failures,
                      std::shared_ptr<spdlog::logger> callerLogger, const Request & request) :
        DeviceCall(CallKind::kCommand, name, target, failures, kFamilyCounting, std::move(callerLogger)),
        request_(request)
    {}

private:
    // Node ids appear in hexadecimal here but in decimal in ExecuteCommand's first line: node 26
    // is logged as 0x1a here and as 26 there. Keep this in mind when searching the log for one
    // node.
    void LogExecuting() const override
    {
        spdlog::info("MatterCommandSender: Executing {} on Matter thread for nodeId: 0x{:x}, endpointId: {}", Name(), NodeId(),
                     EndpointId());
        spdlog::info("MatterCommandSender: Calling GetConnectedDevice for nodeId: 0x{:x}", NodeId());
    }

    void LogConnected() const override
    {
        spdlog::info("OnDeviceConnected callback invoked");
        spdlog::info("Device connected, sending {} command", Name());
    }

    // Only logs. That the failed connection counts against the node comes from connectRefused in
    // kFamilyCounting, not from this method.
    void LogConnectionFailure(const chip::ScopedNodeId & peer, CHIP_ERROR error) const override
    {
        spdlog::info("OnDeviceConnectionFailure callback invoked");
        spdlog::error("Failed to connect to device {}: {}", peer.GetNodeId(), chip::ErrorStr(error));
    }

    CHIP_ERROR StartInteraction(chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & session) override
    {
        // The path is the one reported with the answer, not the one asked for. Ids are padded to
        // four hex digits, so cluster 6 is logged as 0x0006.
        auto onSuccess = [this](const chip::app::ConcreteCommandPath & path, const chip::app::StatusIB &, const auto &) {
            spdlog::info("{} command succeeded - endpoint: {}, cluster: 0x{:04x}, command: 0x{:04x}", Name(), path.mEndpointId,
                         path.mClusterId, path.mCommandId);
            // Leaves the effect on the failure count to the base class and kFamilyCounting,
            // whereas the administrative calls state CountEffect::kNone themselves.
            FinishAnswered(true);
        };
        auto onError = [this](CHIP_ERROR error) {
            spdlog::error("{} command failed: {}", Name(), chip::ErrorStr(error));
            // Hands over the error itself and not just a false, so the base class still knows what
            // went wrong when it settles the call.
            FinishWithDeviceError(error);
        };
        // No timed invoke time-out is passed, so a command type that demands a timed invoke does
        // not compile here and needs a call class of its own, like the door lock's. The result
        // covers only the start of the invoke.
        return chip::Controller::InvokeCommandRequest(&exchangeMgr, session, EndpointId(), request_, onSuccess, onError);
    }

    // A copy, since the senders below pass locals and temporaries. That suffices because their
    // requests hold plain numbers; a request with a span would copy only the pointer, so its call
    // must own the bytes as UpdateFabricLabelCall does.
    const Request request_;
};

} // namespace

// Defined in this source file, so only the senders here can instantiate it. Request is deduced
// from the argument, and the call is logged before the readiness check, so refused attempts show
// up too.
template <typename Request>
bool MatterCommandSender::ExecuteCommand(const char * commandName, uint64_t nodeId, uint16_t endpointId, const Request & request)
{
    logger_->info("{} called for node {} endpoint {}", commandName, nodeId, endpointId);
    if (!IsReady())
        return false;
    // Must stay below the IsReady check, because it dereferences commissioner_.
    logger_->info("Commissioner state - FabricIndex: {}, NodeId: 0x{:x}", commissioner_->GetFabricIndex(),
                  commissioner_->GetNodeId());
    return Run(std::make_unique<FamilyCommandCall<Request>>(commandName, DeviceCall::Target{ commissioner_, nodeId, endpointId },
                                                            failures_, logger_, request));
}

// Off, On and Toggle have no fields, so an empty request object is enough to select the command.
bool MatterCommandSender::SendOnOffOff(uint64_t nodeId, uint16_t endpointId)
{
    return ExecuteCommand("OnOff off", nodeId, endpointId, Clusters::OnOff::Commands::Off::Type{});
}

bool MatterCommandSender::SendOnOffOn(uint64_t nodeId, uint16_t endpointId)
{
    return ExecuteCommand("OnOff on", nodeId, endpointId, Clusters::OnOff::Commands::On::Type{});
}

// False does not prove that the light stayed as it was: the device may have toggled and its answer
// been lost. Repeating the command could then undo it, which On and Off do not risk.
bool MatterCommandSender::SendOnOffToggle(uint64_t nodeId, uint16_t endpointId)
{
    return ExecuteCommand("OnOff toggle", nodeId, endpointId, Clusters::OnOff::Commands::Toggle::Type{});
}

bool MatterCommandSender::SendLevelControlMoveToLevel(uint64_t nodeId, uint16_t endpointId, uint8_t level, uint16_t transitionTime,
                                                      uint8_t optionsMask, uint8_t optionsOverride)
{
    Clusters::LevelControl::Commands::MoveToLevel::Type request;
    request.level = level;
    // The field is nullable, and null would leave the speed to the device. This always sends a
    // number, in tenths of a second: 15 means 1.5 s, and 0 asks for the change at once.
    request.transitionTime.SetNonNull(transitionTime);
    request.optionsMask     = optionsMask;
    request.optionsOverride = optionsOverride;
    return ExecuteCommand("LevelControl move-to-level", nodeId, endpointId, request);
}

bool MatterCommandSender::SendLevelControlMoveToLevelWithOnOff(uint64_t nodeId, uint16_t endpointId, uint8_t level,
                                                               uint16_t transitionTime, uint8_t optionsMask,
                                                               uint8_t optionsOverride)
{
    // Has the same fields as MoveToLevel but is a type of its own; this variant also ties the
    // on/off state to the level, so raising the level can switch a light on.
    Clusters::LevelControl::Commands::MoveToLevelWithOnOff::Type request;
    request.level = level;
    request.transitionTime.SetNonNull(transitionTime);
    request.optionsMask     = optionsMask;
    request.optionsOverride = optionsOverride;
    return ExecuteCommand("LevelControl move-to-level-with-on-off", nodeId, endpointId, request);
}

bool MatterCommandSender::SendColorControlMoveToColorTemperature(uint64_t nodeId, uint16_t endpointId,
                                                                 uint16_t colorTemperatureMireds, uint16_t transitionTime,
                                                                 uint8_t optionsMask, uint8_t optionsOverride)
{
    Clusters::ColorControl::Commands::MoveToColorTemperature::Type request;
    // Mireds are one million divided by kelvin, so 250 means 4000 K and a larger number gives
    // warmer light.
    request.colorTemperatureMireds = colorTemperatureMireds;
    // Not nullable in the color commands, hence a plain assignment where the level commands need
    // SetNonNull.
    request.transitionTime         = transitionTime;
    request.optionsMask            = optionsMask;
    request.optionsOverride        = optionsOverride;
    return ExecuteCommand("ColorControl move-to-color-temperature", nodeId, endpointId, request);
}

bool MatterCommandSender::SendColorControlMoveToHueAndSaturation(uint64_t nodeId, uint16_t endpointId, uint8_t hue,
                                                                 uint8_t saturation, uint16_t transitionTime, uint8_t optionsMask,
                                                                 uint8_t optionsOverride)
{
    Clusters::ColorControl::Commands::MoveToHueAndSaturation::Type request;
    // The full circle is spread over 0 to 254, so 127 stands for 180 degrees; callers holding
    // degrees must scale them first. Saturation uses the same range, with 254 as full color.
    request.hue             = hue;
    request.saturation      = saturation;
    request.transitionTime  = transitionTime;
    request.optionsMask     = optionsMask;
    request.optionsOverride = optionsOverride;
    return ExecuteCommand("ColorControl move-to-hue-and-saturation", nodeId, endpointId, request);
}

bool MatterCommandSender::SendWindowCoveringUpOrOpen(uint64_t nodeId, uint16_t endpointId)
{
    return ExecuteCommand("WindowCovering up-or-open", nodeId, endpointId, Clusters::WindowCovering::Commands::UpOrOpen::Type{});
}

bool MatterCommandSender::SendWindowCoveringDownOrClose(uint64_t nodeId, uint16_t endpointId)
{
    return ExecuteCommand("WindowCovering down-or-close", nodeId, endpointId,
                          Clusters::WindowCovering::Commands::DownOrClose::Type{});
}

// As with the other movements, true means that the device accepted the command, not that the
// covering has come to rest.
bool MatterCommandSender::SendWindowCoveringStopMotion(uint64_t nodeId, uint16_t endpointId)
{
    return ExecuteCommand("WindowCovering stop-motion", nodeId, endpointId, Clusters::WindowCovering::Commands::StopMotion::Type{});
}

bool MatterCommandSender::SendWindowCoveringGoToLiftValue(uint64_t nodeId, uint16_t endpointId, uint16_t liftValue)
{
    Clusters::WindowCovering::Commands::GoToLiftValue::Type request;
    // An absolute position, not a share of the travel; use the percentage variant when the
    // covering's physical limits are unknown.
    request.liftValue = liftValue;
    return ExecuteCommand("WindowCovering go-to-lift-value", nodeId, endpointId, request);
}

bool MatterCommandSender::SendWindowCoveringGoToLiftPercentage(uint64_t nodeId, uint16_t endpointId, uint16_t liftPercent100ths)
{
    Clusters::WindowCovering::Commands::GoToLiftPercentage::Type request;
    // Counted in hundredths of a percent from the open end: 2500 is 25 % closed and 10000 fully
    // closed. Passing a plain 25 would ask for 0.25 %.
    request.liftPercent100ths = liftPercent100ths;
    return ExecuteCommand("WindowCovering go-to-lift-percentage", nodeId, endpointId, request);
}

bool MatterCommandSender::SendWindowCoveringGoToTiltValue(uint64_t nodeId, uint16_t endpointId, uint16_t tiltValue)
{
    Clusters::WindowCovering::Commands::GoToTiltValue::Type request;
    // An absolute angle in tenths of a degree, so 450 means 45 degrees.
    request.tiltValue = tiltValue;
    return ExecuteCommand("WindowCovering go-to-tilt-value", nodeId, endpointId, request);
}

bool MatterCommandSender::SendWindowCoveringGoToTiltPercentage(uint64_t nodeId, uint16_t endpointId, uint16_t tiltPercent100ths)
{
    Clusters::WindowCovering::Commands::GoToTiltPercentage::Type request;
    // Uses the same scale as the lift percentage: 5000 is half way.
    request.tiltPercent100ths = tiltPercent100ths;
    return ExecuteCommand("WindowCovering go-to-tilt-percentage", nodeId, endpointId, request);
}

bool MatterCommandSender::SendIdentifyIdentify(uint64_t nodeId, uint16_t endpointId, uint16_t identifyTime)
{
    Clusters::Identify::Commands::Identify::Type request;
    // In seconds; 0 ends an identification that is still running.
    request.identifyTime = identifyTime;
    return ExecuteCommand("Identify identify", nodeId, endpointId, request);
}

bool MatterCommandSender::SendThermostatSetpointRaiseLower(uint64_t nodeId, uint16_t endpointId, uint8_t mode, int8_t amount)
{
    Clusters::Thermostat::Commands::SetpointRaiseLower::Type request;
    // The cast performs no range check, so a number without an enumerator is sent as it is and
    // left to the device to judge.
    request.mode   = static_cast<Clusters::Thermostat::SetpointRaiseLowerModeEnum>(mode);
    // A signed change in steps of 0.1 °C: 5 raises the setpoint by 0.5 °C and -10 lowers it by 1
    // °C. The setpoint writes use 0.01 °C instead, so the two scales must not be mixed.
    request.amount = amount;
    return ExecuteCommand("Thermostat setpoint-raise-lower", nodeId, endpointId, request);
}

// True reports that the alarm accepted the request; the result of the self-test itself is not part
// of this answer.
bool MatterCommandSender::SendSmokeCoAlarmSelfTestRequest(uint64_t nodeId, uint16_t endpointId)
{
    return ExecuteCommand("SmokeCoAlarm self-test-request", nodeId, endpointId,
                          Clusters::SmokeCoAlarm::Commands::SelfTestRequest::Type{});
}

} // namespace core
} // namespace matter
