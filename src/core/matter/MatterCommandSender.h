// Sends cluster commands and attribute writes to paired devices and counts
// each node's consecutive failures. Every operation blocks its caller until
// the device answered or the command time-out (matter.commandTimeout.seconds,
// read at each call) ran out, and returns true only for an answered success.
// Callers are never the Matter thread. The object must outlive every command
// in flight: late completions on the Matter thread still count through it.
#pragma once

#include "core/matter/CommandFailureCounter.h"

#include <controller/CHIPDeviceController.h>

#include <spdlog/spdlog.h>

#include <cstdint>
#include <memory>
#include <string>

class ConfigManager;
class MatterAgent;

namespace matter {
namespace core {

class DeviceCall;

class MatterCommandSender
{
public:
    MatterCommandSender();
    ~MatterCommandSender();
    MatterCommandSender(const MatterCommandSender &)             = delete;
    MatterCommandSender & operator=(const MatterCommandSender &) = delete;

    // False, storing nothing, when an argument is null. Reads
    // matter.commandFailureThreshold once (default 1).
    bool Initialize(chip::Controller::DeviceCommissioner * commissioner, ConfigManager * configManager, MatterAgent * agent);

    bool SendOnOffOff(uint64_t nodeId, uint16_t endpointId);
    bool SendOnOffOn(uint64_t nodeId, uint16_t endpointId);
    bool SendOnOffToggle(uint64_t nodeId, uint16_t endpointId);
    bool SendLevelControlMoveToLevel(uint64_t nodeId, uint16_t endpointId, uint8_t level, uint16_t transitionTime,
                                     uint8_t optionsMask, uint8_t optionsOverride);
    bool SendLevelControlMoveToLevelWithOnOff(uint64_t nodeId, uint16_t endpointId, uint8_t level, uint16_t transitionTime,
                                              uint8_t optionsMask, uint8_t optionsOverride);
    bool SendColorControlMoveToColorTemperature(uint64_t nodeId, uint16_t endpointId, uint16_t colorTemperatureMireds,
                                                uint16_t transitionTime, uint8_t optionsMask, uint8_t optionsOverride);
    bool SendColorControlMoveToHueAndSaturation(uint64_t nodeId, uint16_t endpointId, uint8_t hue, uint8_t saturation,
                                                uint16_t transitionTime, uint8_t optionsMask, uint8_t optionsOverride);
    bool SendWindowCoveringUpOrOpen(uint64_t nodeId, uint16_t endpointId);
    bool SendWindowCoveringDownOrClose(uint64_t nodeId, uint16_t endpointId);
    bool SendWindowCoveringStopMotion(uint64_t nodeId, uint16_t endpointId);
    bool SendWindowCoveringGoToLiftValue(uint64_t nodeId, uint16_t endpointId, uint16_t liftValue);
    bool SendWindowCoveringGoToLiftPercentage(uint64_t nodeId, uint16_t endpointId, uint16_t liftPercent100ths);
    bool SendWindowCoveringGoToTiltValue(uint64_t nodeId, uint16_t endpointId, uint16_t tiltValue);
    bool SendWindowCoveringGoToTiltPercentage(uint64_t nodeId, uint16_t endpointId, uint16_t tiltPercent100ths);
    bool SendIdentifyIdentify(uint64_t nodeId, uint16_t endpointId, uint16_t identifyTime);
    bool SendThermostatSetpointRaiseLower(uint64_t nodeId, uint16_t endpointId, uint8_t mode, int8_t amount);
    bool SendSmokeCoAlarmSelfTestRequest(uint64_t nodeId, uint16_t endpointId);

    // Timed invokes (10 s); the PIN is sent only when not empty, and is never logged.
    bool SendDoorLockLockDoor(uint64_t nodeId, uint16_t endpointId, const std::string & pinCode);
    bool SendDoorLockUnlockDoor(uint64_t nodeId, uint16_t endpointId, const std::string & pinCode);
    // Timed invoke (1 s) on endpoint 0; a window that is not open counts as done.
    bool SendAdministratorCommissioningRevokeCommissioning(uint64_t nodeId);
    // True only for a NOCResponse with status OK.
    bool SendOperationalCredentialsRemoveFabric(uint64_t nodeId, uint16_t endpointId, uint8_t fabricIndex);
    bool SendOperationalCredentialsUpdateFabricLabel(uint64_t nodeId, uint16_t endpointId, const std::string & label);

    // Setpoints in 0.01 °C, written unchanged.
    bool WriteThermostatSystemMode(uint64_t nodeId, uint16_t endpointId, uint8_t systemMode);
    bool WriteThermostatOccupiedCoolingSetpoint(uint64_t nodeId, uint16_t endpointId, int16_t setpoint);
    bool WriteThermostatOccupiedHeatingSetpoint(uint64_t nodeId, uint16_t endpointId, int16_t setpoint);

    // Whether the node's consecutive failures reached the threshold.
    bool ShouldMarkDeviceOffline(uint64_t nodeId);

private:
    // Logs and answers false until Initialize succeeded.
    bool IsReady() const;
    // The generic family: a status-only command without timed invoke.
    template <typename Request>
    bool ExecuteCommand(const char * commandName, uint64_t nodeId, uint16_t endpointId, const Request & request);
    template <typename Request>
    bool SendDoorLockCommand(const char * commandName, uint64_t nodeId, uint16_t endpointId, const std::string & pinCode);
    template <typename AttrType>
    bool WriteAttribute(uint64_t nodeId, uint16_t endpointId, uint32_t clusterId, uint32_t attributeId, const AttrType & value,
                        const char * attrName);
    bool Run(std::unique_ptr<DeviceCall> call);

    chip::Controller::DeviceCommissioner * commissioner_ = nullptr;
    ConfigManager * configManager_                       = nullptr;
    MatterAgent * agent_                                 = nullptr; // stored, never read
    bool initialized_                                    = false;
    std::shared_ptr<spdlog::logger> logger_;
    CommandFailureCounter failures_;
};

} // namespace core
} // namespace matter
