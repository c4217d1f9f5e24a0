// Single-attribute writes: plain writes without a data-version condition. The
// count is moved only by what happens on the Matter side, never by the
// caller's own failures to post or to wait.
#include "core/matter/DeviceCall.h"
#include "core/matter/MatterCommandSender.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <controller/WriteInteraction.h>

namespace matter {
namespace core {

namespace {

namespace Thermostat = chip::app::Clusters::Thermostat;

// Only two outcomes can move the count: the write failing to start, and the answer that comes back
// from the device.
constexpr FailureCounting kWriteCounting{ .postFailure    = false,
                                          .callerTimeout  = false,
                                          .connectRefused = false,
                                          .startFailure   = true,
                                          .deviceOutcome  = true,
                                          .callerSuccess  = false };

// One write of one attribute. The ids and the value are stored in the object because
// StartInteraction() runs only once a session exists. For a span-like AttrType the copy would
// cover the pointer and not the bytes, so such data would have to outlive the call.
template <typename AttrType>
class AttributeWriteCall final : public DeviceCall
{
public:
    AttributeWriteCall(const char * attrName, const Target & target, CommandFailureCounter & failures,
                       std::shared_ptr<spdlog::logger> callerLogger, uint32_t clusterId, uint32_t attributeId,
                       const AttrType & value) :
        DeviceCall(CallKind::kAttributeWrite, attrName, target, failures, kWriteCounting, std::move(callerLogger)),
        clusterId_(clusterId), attributeId_(attributeId), value_(value)
    {}

private:
    void LogConnected() const override { spdlog::info("Device connected, writing attribute {}", Name()); }

    // The returned error covers only the start of the write. The device's verdict arrives later
    // through one of the two lambdas, which capture this, so the object must stay alive until
    // then.
    CHIP_ERROR StartInteraction(chip::Messaging::ExchangeManager &, const chip::SessionHandle & session) override
    {
        auto onSuccess = [this](const chip::app::ConcreteAttributePath &) {
            spdlog::info("Successfully wrote attribute {} for node {}", Name(), NodeId());
            FinishAnswered(true);
        };
        // The path is ignored because the SDK passes null when the error concerns the whole
        // interaction instead of one attribute.
        auto onError = [this](const chip::app::ConcreteAttributePath *, CHIP_ERROR error) {
            spdlog::error("Failed to write attribute {} for node {}: {}", Name(), NodeId(), chip::ErrorStr(error));
            FinishWithDeviceError(error);
        };
        // The last argument is the timed-interaction timeout; with NullOptional the write goes out
        // as an ordinary, untimed request.
        return chip::Controller::WriteAttribute(session, EndpointId(), clusterId_, attributeId_, value_, onSuccess, onError,
                                                chip::NullOptional);
    }

    const uint32_t clusterId_;
    const uint32_t attributeId_;
    const AttrType value_;
};

} // namespace

// Defined in this source file, so it can be instantiated only here; a further attribute type needs
// its own wrapper below.
template <typename AttrType>
bool MatterCommandSender::WriteAttribute(uint64_t nodeId, uint16_t endpointId, uint32_t clusterId, uint32_t attributeId,
                                         const AttrType & value, const char * attrName)
{
    logger_->info("WriteAttribute {} called for node {} endpoint {} (cluster 0x{:04x}, attr 0x{:04x})", attrName, nodeId,
                  endpointId, clusterId, attributeId);
    // Leaves before a call object exists, so nothing is posted.
    if (!IsReady())
        return false;
    // Ownership of the call passes to Run(), whose result is the caller's answer.
    return Run(std::make_unique<AttributeWriteCall<AttrType>>(attrName, DeviceCall::Target{ commissioner_, nodeId, endpointId },
                                                              failures_, logger_, clusterId, attributeId, value));
}

bool MatterCommandSender::WriteThermostatSystemMode(uint64_t nodeId, uint16_t endpointId, uint8_t systemMode)
{
    return WriteAttribute<uint8_t>(nodeId, endpointId, Thermostat::Id, Thermostat::Attributes::SystemMode::Id, systemMode,
                                   "Thermostat SystemMode");
}

// Matter carries setpoints in hundredths of a degree Celsius: 2150 means 21.50 °C. The number is
// forwarded unscaled, and the signed type permits values below zero.
bool MatterCommandSender::WriteThermostatOccupiedCoolingSetpoint(uint64_t nodeId, uint16_t endpointId, int16_t setpoint)
{
    return WriteAttribute<int16_t>(nodeId, endpointId, Thermostat::Id, Thermostat::Attributes::OccupiedCoolingSetpoint::Id,
                                   setpoint, "Thermostat OccupiedCoolingSetpoint");
}

bool MatterCommandSender::WriteThermostatOccupiedHeatingSetpoint(uint64_t nodeId, uint16_t endpointId, int16_t setpoint)
{
    return WriteAttribute<int16_t>(nodeId, endpointId, Thermostat::Id, Thermostat::Attributes::OccupiedHeatingSetpoint::Id,
                                   setpoint, "Thermostat OccupiedHeatingSetpoint");
}

} // namespace core
} // namespace matter
