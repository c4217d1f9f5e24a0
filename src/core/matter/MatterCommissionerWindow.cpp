// Opening a commissioning window on a node of the fabric: the caller's bounded
// wait, the request on the Matter thread, and the reply with the new codes.
#include "core/matter/MatterCommissioner.h"
#include "core/matter/ErrorReply.h"

#include "core/matter/MatterThread.h"

#include <controller/CHIPDeviceController.h>
#include <controller/CommissioningWindowOpener.h>
#include <platform/CHIPDeviceLayer.h>
#include <setup_payload/ManualSetupPayloadGenerator.h>
#include <setup_payload/QRCodeSetupPayloadGenerator.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <future>
#include <memory>

namespace {

constexpr uint32_t kWindowIterations    = 1000;
constexpr uint16_t kWindowDiscriminator = 3840;
constexpr auto kWindowReplyWait         = std::chrono::seconds(30);

struct OpenCommissioningWindowData
{
    MatterCommissioner * commissioner = nullptr;
    std::shared_ptr<spdlog::logger> logger;
    uint64_t nodeId  = 0;
    uint16_t timeout = 0;
    std::promise<std::string> resultPromise;
};

std::string SuccessReply(chip::NodeId deviceId, const chip::SetupPayload & payload)
{
    nlohmann::json reply{ { "status", "ok" },
                          { "nodeId", deviceId },
                          { "setupPinCode", payload.setUpPINCode },
                          { "discriminator", payload.discriminator.IsShortDiscriminator() ? payload.discriminator.GetShortValue()
                                                                                          : payload.discriminator.GetLongValue() } };
    std::string manual;
    if (chip::ManualSetupPayloadGenerator(payload).payloadDecimalStringRepresentation(manual) == CHIP_NO_ERROR)
        reply["manualPairingCode"] = manual;
    std::string qr;
    if (chip::QRCodeSetupPayloadGenerator(payload).payloadBase38Representation(qr) == CHIP_NO_ERROR)
        reply["qrCode"] = qr;
    return reply.dump();
}

class OpenWindowCallback : public chip::Callback::Callback<chip::Controller::OnOpenCommissioningWindow>
{
public:
    explicit OpenWindowCallback(std::unique_ptr<OpenCommissioningWindowData> data) :
        chip::Callback::Callback<chip::Controller::OnOpenCommissioningWindow>(OnComplete, this), mData(std::move(data))
    {}

    std::unique_ptr<OpenCommissioningWindowData> mData;
    std::unique_ptr<chip::Controller::CommissioningWindowOpener> mWindowOpener;

private:
    static void OnComplete(void * context, chip::NodeId deviceId, CHIP_ERROR status, chip::SetupPayload payload)
    {
        auto * self = static_cast<OpenWindowCallback *>(context);
        OpenCommissioningWindowData & data = *self->mData;
        std::string reply;
        try
        {
            if (status != CHIP_NO_ERROR)
            {
                data.logger->error("Failed to open commissioning window: {}", chip::ErrorStr(status));
                reply = matter::core::ErrorReply("Failed to open commissioning window",
                    { { "errorDetails", chip::ErrorStr(status) } });
            }
            else
            {
                data.logger->info("Successfully opened commissioning window for device {}", deviceId);
                reply = SuccessReply(deviceId, payload);
            }
        }
        catch (const std::exception & e)
        {
            reply = matter::core::ErrorReply("Exception occurred", { { "errorDetails", e.what() } });
        }
        self->Cancel();
        // The opener is still on the stack of this call: free it, and this
        // callback, in a later turn. Queued before the caller hears the reply,
        // so a caller that then stops the event loop does not strand it.
        std::promise<std::string> & resultPromise = data.resultPromise;
        std::shared_ptr<spdlog::logger> logger    = data.logger;
        auto * owned                              = self;
        if (chip::DeviceLayer::SystemLayer().ScheduleLambda([owned] { delete owned; }) != CHIP_NO_ERROR)
            logger->warn("OpenCommissioningWindow: could not schedule the opener's release; it is kept");
        // Still alive: the release runs on this thread, after this call returns.
        resultPromise.set_value(reply);
    }
};

void RunOpenWindow(std::unique_ptr<OpenCommissioningWindowData> data)
{
    try
    {
        chip::Controller::DeviceCommissioner * commissioner = data->commissioner->GetCommissioner();
        if (commissioner == nullptr)
        {
            data->logger->error("MatterCommissioner: Commissioner not available");
            data->resultPromise.set_value(matter::core::ErrorReply("Commissioner not available"));
            return;
        }
        auto opener   = std::make_unique<chip::Controller::CommissioningWindowOpener>(commissioner);
        auto callback = std::make_unique<OpenWindowCallback>(std::move(data));
        chip::Controller::CommissioningWindowPasscodeParams params;
        params.SetNodeId(callback->mData->nodeId)
            .SetEndpointId(0)
            .SetTimeout(callback->mData->timeout)
            .SetIteration(kWindowIterations)
            .SetDiscriminator(kWindowDiscriminator)
            .SetReadVIDPIDAttributes(true)
            .SetCallback(callback.get());
        chip::SetupPayload payload;
        const CHIP_ERROR err = opener->OpenCommissioningWindow(params, payload);
        if (err != CHIP_NO_ERROR)
        {
            callback->mData->logger->error("Failed to initiate OpenCommissioningWindow: {}", chip::ErrorStr(err));
            callback->mData->resultPromise.set_value(matter::core::ErrorReply("Failed to initiate OpenCommissioningWindow",
                { { "errorDetails", chip::ErrorStr(err) } }));
            callback->Cancel();
            return; // callback, its data and the opener are freed here, once
        }
        callback->mWindowOpener = std::move(opener);
        callback->mData->logger->info("OpenCommissioningWindow initiated successfully for nodeId: {}, waiting for callback...",
                                      callback->mData->nodeId);
        callback.release(); // frees itself after OnComplete
    }
    catch (const std::exception & e)
    {
        if (data)
        {
            data->logger->error("Exception in OpenCommissioningWindow: {}", e.what());
            data->resultPromise.set_value(matter::core::ErrorReply("Exception occurred", { { "errorDetails", e.what() } }));
        }
    }
}

} // namespace

std::string MatterCommissioner::OpenCommissioningWindow(uint64_t nodeId, uint16_t timeout)
{
    logger_->info("OpenCommissioningWindow called with nodeId: {}, timeout: {}", nodeId, timeout);
    if (!isInitialized_)
    {
        logger_->error("MatterCommissioner not initialized");
        return matter::core::ErrorReply("MatterCommissioner not initialized");
    }
    if (commissioner_ == nullptr)
    {
        logger_->error("Commissioner not available");
        return matter::core::ErrorReply("Commissioner not available");
    }
    auto data          = std::make_unique<OpenCommissioningWindowData>();
    data->commissioner = this;
    data->logger       = logger_;
    data->nodeId       = nodeId;
    data->timeout      = timeout;
    std::future<std::string> future = data->resultPromise.get_future();
    // Posted, the data belongs to the Matter thread, which hands it on to the opener's callback.
    const CHIP_ERROR err = matter::core::PostToMatterThread(
        [posted = std::make_shared<std::unique_ptr<OpenCommissioningWindowData>>(std::move(data))] {
            RunOpenWindow(std::move(*posted));
        });
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: Failed to schedule OpenCommissioningWindow work: {}", chip::ErrorStr(err));
        return matter::core::ErrorReply("Failed to schedule OpenCommissioningWindow work",
            { { "errorDetails", chip::ErrorStr(err) } });
    }
    if (future.wait_for(kWindowReplyWait) != std::future_status::ready)
    {
        logger_->error("OpenCommissioningWindow operation timed out");
        return matter::core::ErrorReply("Operation timed out");
    }
    return future.get();
}
