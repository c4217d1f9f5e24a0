// Unpairing: the removal of the controller's fabric from a device, started on
// the Matter thread, and the device-unpairing callback after it was started.
#include "core/matter/MatterCommissioner.h"

#include "core/matter/MatterThread.h"

#include <controller/CHIPDeviceController.h>

#include <exception>
#include <future>

namespace {

struct UnpairData
{
    MatterCommissioner * commissioner = nullptr;
    std::shared_ptr<spdlog::logger> logger;
    uint64_t nodeId = 0;
    std::promise<bool> resultPromise;
};

void RunUnpair(UnpairData * data)
{
    bool result = false;
    try
    {
        data->logger->info("MatterCommissioner: Executing unpair on Matter thread");
        chip::Controller::DeviceCommissioner * commissioner = data->commissioner->GetCommissioner();
        if (commissioner == nullptr)
            data->logger->error("MatterCommissioner: Commissioner not available");
        else
        {
            const CHIP_ERROR err = commissioner->UnpairDevice(data->nodeId);
            if (err == CHIP_NO_ERROR)
            {
                data->logger->info("MatterCommissioner: Successfully unpaired device {}", data->nodeId);
                result = true;
            }
            else
                data->logger->error("MatterCommissioner: Failed to unpair device: {}", chip::ErrorStr(err));
        }
    }
    catch (const std::exception & e)
    {
        data->logger->error("MatterCommissioner: Exception during unpair: {}", e.what());
        result = false;
    }
    data->resultPromise.set_value(result);
}

} // namespace

bool MatterCommissioner::UnpairDevice(uint64_t nodeId)
{
    if (!sdkPairingInitialized_)
    {
        logger_->error("MatterCommissioner: SDK pairing not initialized");
        return false;
    }
    logger_->info("MatterCommissioner: Unpairing device with nodeId: {}", nodeId);
    auto data          = std::make_shared<UnpairData>();
    data->commissioner = this;
    data->logger       = logger_;
    data->nodeId       = nodeId;
    std::future<bool> future = data->resultPromise.get_future();
    const CHIP_ERROR err     = matter::core::PostToMatterThread([data = std::move(data)] { RunUnpair(data.get()); });
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: Failed to schedule unpair work: {}", chip::ErrorStr(err));
        return false;
    }
    const bool result = future.get();
    if (result && deviceUnpairingCallback_)
        deviceUnpairingCallback_(nodeId);
    return result;
}
