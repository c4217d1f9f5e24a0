// MatterDeviceReader::ReadInitialEndpointStatus: one read of an endpoint's
// status attributes into its attributes object.
#include "core/matter/EndpointStatusAttributes.h"
#include "core/matter/MatterThread.h"
#include "core/matter/MatterDeviceReader.h"

#include <app/InteractionModelEngine.h>
#include <app/ReadClient.h>
#include <app/ReadPrepareParams.h>
#include <lib/core/CHIPCallback.h>

#include <atomic>
#include <future>

using nlohmann::json;

namespace {

// One read on the Matter thread; deletes itself when the read ends, also
// after the caller stopped waiting.
class InitialStatusCallback : public chip::app::ReadClient::Callback
{
public:
    InitialStatusCallback(chip::Controller::DeviceCommissioner * commissioner, uint64_t nodeId,
                          std::vector<chip::app::AttributePathParams> attributePaths, std::promise<json> promise,
                          uint16_t endpointId) :
        commissioner_(commissioner),
        nodeId_(nodeId), attributePaths_(std::move(attributePaths)), onConnectedCallback_(OnDeviceConnected, this),
        onFailureCallback_(OnDeviceConnectionFailure, this), promise_(std::move(promise)), endpointId_(endpointId)
    {}

    static void Start(InitialStatusCallback * self)
    {
        CHIP_ERROR err = self->commissioner_->GetConnectedDevice(self->nodeId_, &self->onConnectedCallback_,
                                                                 &self->onFailureCallback_,
                                                                 chip::TransportPayloadCapability::kMRPPayload);
        if (err != CHIP_NO_ERROR)
        {
            spdlog::error("Failed to get device connection for initial status read: {}", chip::ErrorStr(err));
            self->SetPromiseIfNotSet();
            delete self;
        }
    }

    void OnAttributeData(const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data,
                         const chip::app::StatusIB & status) override
    {
        if (status.IsFailure() || data == nullptr || path.mEndpointId != endpointId_)
            return;
        chip::TLV::TLVReader reader(*data);
        matter::core::StoreEndpointStatusValue(status_, endpointId_, path.mClusterId, path.mAttributeId, reader);
    }

    void OnError(CHIP_ERROR error) override
    {
        spdlog::warn("Initial status read error: {}", chip::ErrorStr(error));
        SetPromiseIfNotSet();
    }

    void OnDone(chip::app::ReadClient * client) override
    {
        SetPromiseIfNotSet();
        delete client;
        delete this;
    }

    void SetPromiseIfNotSet()
    {
        bool expected = false;
        if (promiseSet_.compare_exchange_strong(expected, true))
            promise_.set_value(status_);
    }

private:
    static void OnDeviceConnected(void * context, chip::Messaging::ExchangeManager & exchangeMgr,
                                  const chip::SessionHandle & sessionHandle)
    {
        auto * self = static_cast<InitialStatusCallback *>(context);
        chip::app::ReadPrepareParams params(sessionHandle);
        params.mpAttributePathParamsList    = self->attributePaths_.data();
        params.mAttributePathParamsListSize = self->attributePaths_.size();

        auto * client  = new chip::app::ReadClient(chip::app::InteractionModelEngine::GetInstance(), &exchangeMgr, *self,
                                                  chip::app::ReadClient::InteractionType::Read);
        CHIP_ERROR err = client->SendRequest(params);
        if (err != CHIP_NO_ERROR)
        {
            spdlog::error("Failed to send initial status read request: {}", chip::ErrorStr(err));
            delete client;
            self->SetPromiseIfNotSet();
            delete self;
        }
    }

    static void OnDeviceConnectionFailure(void * context, const chip::ScopedNodeId &, CHIP_ERROR error)
    {
        auto * self = static_cast<InitialStatusCallback *>(context);
        spdlog::error("Failed to connect for initial status read: {}", chip::ErrorStr(error));
        self->SetPromiseIfNotSet();
        delete self;
    }

    chip::Controller::DeviceCommissioner * commissioner_;
    uint64_t nodeId_;
    std::vector<chip::app::AttributePathParams> attributePaths_;
    chip::Callback::Callback<chip::OnDeviceConnected> onConnectedCallback_;
    chip::Callback::Callback<chip::OnDeviceConnectionFailure> onFailureCallback_;
    std::promise<json> promise_;
    uint16_t endpointId_;
    json status_;
    std::atomic<bool> promiseSet_{ false };
};

} // namespace

void MatterDeviceReader::ReadInitialEndpointStatus(uint64_t nodeId, EndpointClusterInfo & clusterInfo)
{
    if (!initialized_ || commissioner_ == nullptr)
    {
        logger_->warn("Cannot read initial status: SDK not initialized");
        return;
    }
    const uint16_t endpointId = clusterInfo.endpointId;
    logger_->info("Reading initial status for device {} endpoint {} with {} clusters", nodeId, endpointId,
                  clusterInfo.clusterIds.size());

    std::vector<chip::app::AttributePathParams> paths = matter::core::EndpointStatusPaths(endpointId, clusterInfo.clusterIds);
    if (paths.empty())
    {
        logger_->debug("No status attributes to read for endpoint {}", endpointId);
        return;
    }

    std::promise<json> promise;
    std::future<json> future = promise.get_future();
    auto * callback          = new InitialStatusCallback(commissioner_, nodeId, std::move(paths), std::move(promise), endpointId);
    CHIP_ERROR err = matter::core::PostToMatterThread([callback] { InitialStatusCallback::Start(callback); });
    if (err != CHIP_NO_ERROR)
    {
        spdlog::error("Failed to schedule initial status read: {}", chip::ErrorStr(err));
        callback->OnError(err);
        delete callback;
    }

    if (future.wait_for(waits_.initialStatus) != std::future_status::ready)
    {
        logger_->warn("Timeout reading initial status for endpoint {} after {:g} seconds", endpointId,
                      std::chrono::duration<double>(waits_.initialStatus).count());
        return;
    }
    try
    {
        clusterInfo.attributes = future.get();
        logger_->info("Successfully read initial attributes for endpoint {}: {}", endpointId, clusterInfo.attributes.dump());
    }
    catch (const std::exception & e)
    {
        logger_->warn("Exception getting initial status result: {}", e.what());
        return;
    }

    if (!identifyTimeObserver_ || !clusterInfo.attributes.is_object())
        return;
    const json & identify = clusterInfo.attributes.value("identify", json());
    if (identify.is_object() && identify.contains("identify-time") && identify["identify-time"].is_number_unsigned())
    {
        const auto identifyTime = identify["identify-time"].get<uint16_t>();
        if (identifyTime > 0)
            identifyTimeObserver_(nodeId, identifyTime);
    }
}
