// Unpairing: the removal of the controller's fabric from a device, started on
// the Matter thread, and the device-unpairing callback after it was started.
// The removal's own end is only logged: a device that never answered still
// holds the fabric, and the warning says so.
#include "core/matter/MatterCommissioner.h"

#include "core/matter/MatterThread.h"

#include <controller/CHIPDeviceController.h>
#include <controller/CurrentFabricRemover.h>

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

// One background removal; it deletes itself when the device's answer (or its
// absence) is known, on the Matter thread.
struct FabricRemoval
{
    FabricRemoval(chip::Controller::DeviceController * controller, std::shared_ptr<spdlog::logger> log) :
        remover(controller), done(&FabricRemoval::OnDone, this), logger(std::move(log))
    {}

    static void OnDone(void * context, chip::NodeId nodeId, CHIP_ERROR status)
    {
        auto * self = static_cast<FabricRemoval *>(context);
        if (status == CHIP_NO_ERROR)
            self->logger->info("MatterCommissioner: Device {} removed this controller's fabric", nodeId);
        else
            self->logger->warn("MatterCommissioner: RemoveFabric for node {} failed: {} - the device still holds this fabric", nodeId,
                               chip::ErrorStr(status));
        delete self;
    }

    chip::Controller::CurrentFabricRemover remover;
    chip::Callback::Callback<chip::Controller::OnCurrentFabricRemove> done;
    std::shared_ptr<spdlog::logger> logger;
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
            // What the SDK's UnpairDevice does, with the end reported to us.
            auto * removal       = new FabricRemoval(commissioner, data->logger);
            const CHIP_ERROR err = removal->remover.RemoveCurrentFabric(data->nodeId, &removal->done);
            if (err != CHIP_NO_ERROR)
                delete removal;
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
