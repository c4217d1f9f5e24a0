// The commissioner's commissioning delegate: told when each commissioning
// stage has finished, it decides what comes next.
#pragma once

#include <lib/core/CHIPError.h>

#include <cstdint>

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

} // namespace Controller
} // namespace chip
