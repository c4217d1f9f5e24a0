// The commissioner's commissioning delegate, told when each commissioning stage
// has finished, and what the commissioner learns of a device at the
// ReadCommissioningInfo stage as far as this system uses it: the General
// Commissioning Breadcrumb and the ICD Management information that decides
// check-in registration.
#pragma once

#include <lib/core/CHIPError.h>

#include <cstdint>
#include <string>

namespace chip {
namespace Controller {

enum CommissioningStage : uint8_t
{
    kError = 0,
    kSecurePairing,
    kReadCommissioningInfo,
};

struct CommissioningReport
{
    CommissioningStage stageCompleted = kError;
};

class CommissioningDelegate
{
public:
    virtual ~CommissioningDelegate() = default;
    virtual CHIP_ERROR CommissioningStepFinished(CHIP_ERROR err, CommissioningReport report) = 0;
};

struct GeneralCommissioningInfo
{
    // Non-zero when an earlier, unfinished commissioning left state on the device.
    uint64_t breadcrumb = 0;
};

struct ICDManagementClusterInfo
{
    // A long-idle-time ICD, registered for check-in messages during commissioning.
    bool isLIT                  = false;
    bool checkInProtocolSupport = false;
    // The UserActiveModeTriggerBitmap bits and, for those that need one, the
    // instruction (held by value: the commissioning cache may go first).
    uint32_t userActiveModeTriggerHint = 0;
    std::string userActiveModeTriggerInstruction;
    uint32_t idleModeDuration    = 0; // seconds
    uint32_t activeModeDuration  = 0; // milliseconds
    uint16_t activeModeThreshold = 0; // milliseconds
};

struct ReadCommissioningInfo
{
    GeneralCommissioningInfo general;
    ICDManagementClusterInfo icd;
};

} // namespace Controller
} // namespace chip
