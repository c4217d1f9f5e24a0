// The SDK's default commissioning delegate, which walks a commissionee through
// the commissioning stages in order.
#pragma once

#include <controller/CommissioningDelegate.h>

namespace chip {
namespace Controller {

class DeviceCommissioner;

class AutoCommissioner : public CommissioningDelegate
{
public:
    AutoCommissioner() = default;
    ~AutoCommissioner() override = default;

    // CHIP_ERROR_INCORRECT_STATE while no commissioning runs on this delegate.
    CHIP_ERROR CommissioningStepFinished(CHIP_ERROR err, CommissioningReport report) override;

protected:
    DeviceCommissioner * mCommissioner = nullptr;
};

} // namespace Controller
} // namespace chip
