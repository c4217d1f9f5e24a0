// Opening a commissioning window on a node of the fabric: the caller's bounded
// wait, the request on the Matter thread, and the reply with the new codes.
#include "core/matter/MatterCommissioner.h"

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

// The PBKDF2 count for the window's passcode verifier. Matter allows 1000 to 100000, so this is
// the lowest permitted value.
constexpr uint32_t kWindowIterations    = 1000;
// The same for each window opened here. A long discriminator has 12 bits and its short form is the
// top four: 3840 >> 8 = 15.
constexpr uint16_t kWindowDiscriminator = 3840;
// Limits the caller's wait only; the request on the Matter thread goes on after it.
constexpr auto kWindowReplyWait         = std::chrono::seconds(30);

// Leaves errorDetails out when there are none, so a timeout reads {"error":"Operation timed out"}.
std::string ErrorReply(const std::string & error, const std::string & details = {})
{
    nlohmann::json reply{ { "error", error } };
    if (!details.empty())
        reply["errorDetails"] = details;
    return reply.dump();
}

// Has one owner at a time: the caller until the work is scheduled, then RunOpenWindow, then the
// callback. The promise travels with it, so a late answer still has somewhere to go after the
// caller has timed out.
struct OpenCommissioningWindowData
{
    MatterCommissioner * commissioner = nullptr;
    std::shared_ptr<spdlog::logger> logger;
    uint64_t nodeId  = 0;
    uint16_t timeout = 0;
    std::promise<std::string> resultPromise;
};

// The two pairing codes are extras: if a generator fails, its key is left out and the status is
// still ok, with the PIN and discriminator to pair by.
std::string SuccessReply(chip::NodeId deviceId, const chip::SetupPayload & payload)
{
    // The getter has to match the form the payload holds. A long 3840 is reported as 3840; a short
    // one would be reported as 15.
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

// Both the callback the SDK calls and the owner of what the request needs until then: the data
// with its promise, and the opener. It lives on the heap from RunOpenWindow until the deletion
// that OnComplete posts.
class OpenWindowCallback : public chip::Callback::Callback<chip::Controller::OnOpenCommissioningWindow>
{
public:
    explicit OpenWindowCallback(std::unique_ptr<OpenCommissioningWindowData> data) :
        chip::Callback::Callback<chip::Controller::OnOpenCommissioningWindow>(OnComplete, this), mData(std::move(data))
    {}

    std::unique_ptr<OpenCommissioningWindowData> mData;
    std::unique_ptr<chip::Controller::CommissioningWindowOpener> mWindowOpener;

private:
    // Runs on the Matter thread when the SDK knows the outcome. It builds the reply, detaches the
    // callback, posts the deletion and only then wakes the caller.
    static void OnComplete(void * context, chip::NodeId deviceId, CHIP_ERROR status, chip::SetupPayload payload)
    {
        auto * self = static_cast<OpenWindowCallback *>(context);
        OpenCommissioningWindowData & data = *self->mData;
        std::string reply;
        // Building the JSON or logging can throw. Catching it here keeps the exception out of the
        // SDK's call stack and still gives the caller a reply.
        try
        {
            if (status != CHIP_NO_ERROR)
            {
                data.logger->error("Failed to open commissioning window: {}", chip::ErrorStr(status));
                reply = ErrorReply("Failed to open commissioning window", chip::ErrorStr(status));
            }
            else
            {
                data.logger->info("Successfully opened commissioning window for device {}", deviceId);
                reply = SuccessReply(deviceId, payload);
            }
        }
        catch (const std::exception & e)
        {
            reply = ErrorReply("Exception occurred", e.what());
        }
        self->Cancel();
        // The opener is still on the stack of this call: free it, and this
        // callback, in a later turn. The release is posted before the caller
        // is woken, so a caller that stops the event loop next still finds
        // it queued (posted work runs before the loop stops).
        auto * owned = self;
        // The posted deletion cannot run before this function returns, as both use the Matter
        // thread, so data is still valid below. If posting fails the object is kept, because
        // deleting it here would free the opener under its own call.
        if (chip::DeviceLayer::SystemLayer().ScheduleLambda([owned] { delete owned; }) != CHIP_NO_ERROR)
            data.logger->warn("OpenCommissioningWindow: could not schedule the opener's release; it is kept");
        data.resultPromise.set_value(reply);
    }
};

// Starts the request on the Matter thread. An early failure is answered through the promise right
// here; after a successful start the answer is left to OnComplete.
void RunOpenWindow(intptr_t arg)
{
    // Takes over the pointer the caller released, so the early returns free it.
    std::unique_ptr<OpenCommissioningWindowData> data(reinterpret_cast<OpenCommissioningWindowData *>(arg));
    try
    {
        chip::Controller::DeviceCommissioner * commissioner = data->commissioner->GetCommissioner();
        if (commissioner == nullptr)
        {
            data->logger->error("MatterCommissioner: Commissioner not available");
            data->resultPromise.set_value(ErrorReply("Commissioner not available"));
            return;
        }
        auto opener   = std::make_unique<chip::Controller::CommissioningWindowOpener>(commissioner);
        // The data now belongs to the callback and the local pointer is null, which is why the
        // lines below go through callback->mData.
        auto callback = std::make_unique<OpenWindowCallback>(std::move(data));
        chip::Controller::CommissioningWindowPasscodeParams params;
        // Endpoint 0 is the root endpoint, where the window is administered. No passcode is set,
        // so the SDK generates one, and the reply reports it. The vendor and product IDs are read
        // from the device to complete the payload behind the codes.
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
            callback->mData->resultPromise.set_value(ErrorReply("Failed to initiate OpenCommissioningWindow", chip::ErrorStr(err)));
            // Detaches the callback from the opener before both are destroyed.
            callback->Cancel();
            return; // callback, its data and the opener are freed here, once
        }
        // The opener must outlive this function, since the SDK keeps using it until the device
        // answers. It is moved before the release below, after which callback is null.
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
            data->resultPromise.set_value(ErrorReply("Exception occurred", e.what()));
        }
    }
}

} // namespace

// Blocks for up to 30 s and returns JSON text for success and failure alike. It must not be called
// on the Matter thread, which has to be free to run the request and its callback.
std::string MatterCommissioner::OpenCommissioningWindow(uint64_t nodeId, uint16_t timeout)
{
    logger_->info("OpenCommissioningWindow called with nodeId: {}, timeout: {}", nodeId, timeout);
    if (!isInitialized_)
    {
        logger_->error("MatterCommissioner not initialized");
        return ErrorReply("MatterCommissioner not initialized");
    }
    if (commissioner_ == nullptr)
    {
        logger_->error("Commissioner not available");
        return ErrorReply("Commissioner not available");
    }
    auto data          = std::make_unique<OpenCommissioningWindowData>();
    data->commissioner = this;
    data->logger       = logger_;
    data->nodeId       = nodeId;
    data->timeout      = timeout;
    // Taken before scheduling, because the work may already have freed the data by the time
    // ScheduleWork returns.
    std::future<std::string> future = data->resultPromise.get_future();
    // The pointer is only lent until scheduling succeeds: on failure the unique_ptr still owns the
    // data and frees it. On success nothing here may touch the data again.
    const CHIP_ERROR err = chip::DeviceLayer::PlatformMgr().ScheduleWork(RunOpenWindow, reinterpret_cast<intptr_t>(data.get()));
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: Failed to schedule OpenCommissioningWindow work: {}", chip::ErrorStr(err));
        return ErrorReply("Failed to schedule OpenCommissioningWindow work", chip::ErrorStr(err));
    }
    data.release(); // the work owns it now
    // Giving up does not cancel the request. A window may still open on the device afterwards, and
    // its reply, codes included, is then read by no one.
    if (future.wait_for(kWindowReplyWait) != std::future_status::ready)
    {
        logger_->error("OpenCommissioningWindow operation timed out");
        return ErrorReply("Operation timed out");
    }
    return future.get();
}
