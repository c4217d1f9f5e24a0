// MatterDeviceReader::ReadUpTime: the General Diagnostics UpTime of one
// endpoint, seconds since the node's last reboot.
#include "core/matter/MatterDeviceReader.h"
#include "core/matter/ErrorReply.h"
#include "core/matter/MatterThread.h"

#include <app/InteractionModelEngine.h>
#include <app/ReadClient.h>
#include <app/ReadPrepareParams.h>
#include <lib/core/CHIPCallback.h>

#include <atomic>
#include <future>

using nlohmann::json;

namespace {

using matter::core::ErrorReply;

constexpr chip::ClusterId kGeneralDiagnosticsCluster = 0x0033;
constexpr chip::AttributeId kUpTimeAttribute          = 0x0002;
constexpr int kUpTimePolls                            = 100;

class UpTimeReadCallback;

struct UpTimeReadData
{
    MatterDeviceReader * reader = nullptr;
    uint64_t nodeId             = 0;
    uint16_t endpointId         = 0;
    std::unique_ptr<UpTimeReadCallback> callback;
    chip::Callback::Callback<chip::OnDeviceConnected> * onConnectedCallback        = nullptr;
    chip::Callback::Callback<chip::OnDeviceConnectionFailure> * onFailureCallback = nullptr;
};

void FreeSessionCallbacks(UpTimeReadData * data)
{
    if (data->onConnectedCallback != nullptr)
    {
        data->onConnectedCallback->Cancel();
        delete data->onConnectedCallback;
        data->onConnectedCallback = nullptr;
    }
    if (data->onFailureCallback != nullptr)
    {
        data->onFailureCallback->Cancel();
        delete data->onFailureCallback;
        data->onFailureCallback = nullptr;
    }
}

class UpTimeReadCallback : public chip::app::ReadClient::Callback
{
public:
    UpTimeReadCallback(std::promise<std::string> promise, UpTimeReadData * upTimeData) :
        promise_(std::move(promise)), upTimeData_(upTimeData)
    {}

    void SetUpTimeData(UpTimeReadData * upTimeData) { upTimeData_ = upTimeData; }

    void OnAttributeData(const chip::app::ConcreteDataAttributePath &, chip::TLV::TLVReader * data,
                         const chip::app::StatusIB & status) override
    {
        if (status.IsFailure())
        {
            spdlog::warn("UpTime attribute read failed with status: {}", static_cast<unsigned>(status.mStatus));
            return;
        }
        if (data == nullptr)
        {
            spdlog::warn("UpTime data is null");
            return;
        }
        uint64_t upTime = 0;
        CHIP_ERROR err  = data->Get(upTime);
        if (err != CHIP_NO_ERROR)
        {
            spdlog::error("Failed to read UpTime value: {}", chip::ErrorStr(err));
            return;
        }
        upTimeResult_ = json{ { "upTime", upTime } };
    }

    void OnError(CHIP_ERROR error) override
    {
        bool expected = false;
        if (isDone_.compare_exchange_strong(expected, true))
            promise_.set_value(ErrorReply(chip::ErrorStr(error)));
    }

    void OnDone(chip::app::ReadClient * client) override
    {
        bool expected = false;
        if (isDone_.compare_exchange_strong(expected, true))
            promise_.set_value(upTimeResult_.dump());
        auto * data = static_cast<UpTimeReadData *>(upTimeData_);
        delete client;
        // Frees this callback with the read data; nothing of it is used afterwards.
        if (data != nullptr)
            delete data;
    }

private:
    std::promise<std::string> promise_;
    json upTimeResult_;
    void * upTimeData_;
    std::atomic<bool> isDone_{ false };
};

struct Callbacks
{
    static void Work(UpTimeReadData * data)
    {
        chip::Controller::DeviceCommissioner * commissioner = data->reader->GetCommissioner();
        if (commissioner == nullptr)
        {
            spdlog::error("Commissioner is null");
            data->callback->OnError(CHIP_ERROR_INCORRECT_STATE);
            delete data;
            return;
        }
        data->onConnectedCallback = new chip::Callback::Callback<chip::OnDeviceConnected>(OnDeviceConnected, data);
        data->onFailureCallback   = new chip::Callback::Callback<chip::OnDeviceConnectionFailure>(OnDeviceConnectionFailure, data);
        CHIP_ERROR err = commissioner->GetConnectedDevice(data->nodeId, data->onConnectedCallback, data->onFailureCallback);
        if (err != CHIP_NO_ERROR)
        {
            spdlog::error("Failed to initiate connection for uptime read: {}", chip::ErrorStr(err));
            data->callback->OnError(err);
            FreeSessionCallbacks(data);
            delete data;
        }
    }

    static void OnDeviceConnectionFailure(void * context, const chip::ScopedNodeId &, CHIP_ERROR error)
    {
        auto * data = static_cast<UpTimeReadData *>(context);
        spdlog::error("Failed to connect to device for uptime: {}", chip::ErrorStr(error));
        data->callback->OnError(error);
        FreeSessionCallbacks(data);
        delete data;
    }

    static void OnDeviceConnected(void * context, chip::Messaging::ExchangeManager & exchangeMgr,
                                  const chip::SessionHandle & sessionHandle)
    {
        auto * data = static_cast<UpTimeReadData *>(context);
        chip::app::AttributePathParams path(data->endpointId, kGeneralDiagnosticsCluster, kUpTimeAttribute);
        chip::app::ReadPrepareParams params(sessionHandle);
        params.mpAttributePathParamsList    = &path;
        params.mAttributePathParamsListSize = 1;

        data->callback->SetUpTimeData(data);
        auto * client  = new chip::app::ReadClient(chip::app::InteractionModelEngine::GetInstance(), &exchangeMgr, *data->callback,
                                                  chip::app::ReadClient::InteractionType::Read);
        // The session callbacks have done their part; free them before the read
        // can end (and free the read data) inside SendRequest.
        FreeSessionCallbacks(data);
        CHIP_ERROR err = client->SendRequest(params);
        if (err != CHIP_NO_ERROR)
        {
            spdlog::error("Failed to send uptime read request: {}", chip::ErrorStr(err));
            data->callback->OnError(err);
            delete client;
            delete data;
        }
    }
};

} // namespace

std::string MatterDeviceReader::ReadUpTime(uint64_t nodeId, uint16_t endpointId)
{
    if (!initialized_)
        return ErrorReply("MatterDeviceReader not initialized");
    if (commissioner_ == nullptr)
        return ErrorReply("Commissioner not initialized");

    std::promise<std::string> promise;
    std::future<std::string> future = promise.get_future();
    auto * data                     = new UpTimeReadData;
    data->reader                    = this;
    data->nodeId                    = nodeId;
    data->endpointId                = endpointId;
    data->callback                  = std::make_unique<UpTimeReadCallback>(std::move(promise), nullptr);

    CHIP_ERROR err = matter::core::PostToMatterThread([data] { Callbacks::Work(data); });
    if (err != CHIP_NO_ERROR)
    {
        spdlog::error("Failed to schedule uptime read: {}", chip::ErrorStr(err));
        data->callback->OnError(err);
        delete data;
    }

    for (int poll = 0; poll < kUpTimePolls; ++poll)
    {
        if (future.wait_for(waits_.upTimePoll) != std::future_status::ready)
            continue;
        try
        {
            return future.get();
        }
        catch (const std::exception & e)
        {
            spdlog::error("Exception getting uptime result: {}", e.what());
            return R"({"error": "Exception getting uptime result"})";
        }
    }
    spdlog::error("MatterDeviceReader: Timeout reading uptime after 10 seconds");
    return ErrorReply("Timeout reading uptime");
}
