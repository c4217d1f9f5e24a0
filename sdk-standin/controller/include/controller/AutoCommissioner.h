// The SDK's default commissioning delegate, which walks a commissionee through
// the commissioning stages in order. A device whose Breadcrumb reports an
// earlier, unfinished commissioning is resumed after the add-NOC stage.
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

    CHIP_ERROR SetCommissioningParameters(const CommissioningParameters & params) override;
    CHIP_ERROR StartCommissioning(DeviceCommissioner * commissioner, CommissioneeDeviceProxy * proxy) override;
    // CHIP_ERROR_INCORRECT_STATE while no commissioning runs on this delegate.
    CHIP_ERROR CommissioningStepFinished(CHIP_ERROR err, CommissioningReport report) override;
    CommissioningStage GetNextCommissioningStage(CommissioningStage currentStage, CHIP_ERROR & lastErr) override;

    const CommissioningParameters & GetCommissioningParameters() const { return mParams; }

protected:
    DeviceCommissioner * mCommissioner                  = nullptr;
    CommissioneeDeviceProxy * mCommissioneeDeviceProxy = nullptr;

private:
    CommissioningParameters mParams;
    uint64_t mBreadcrumb = 0;
};

} // namespace Controller
} // namespace chip
