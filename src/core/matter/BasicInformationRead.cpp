// MatterDeviceReader::ReadBasicInformationBatch: eleven Basic Information
// attributes in one read, every member present in a successful reply.
#include "core/matter/MatterDeviceReader.h"
#include "core/matter/ErrorReply.h"
#include "core/matter/MatterThread.h"

#include "utils/LoggerFactory.h"

#include <app/InteractionModelEngine.h>
#include <app/ReadClient.h>
#include <app/ReadPrepareParams.h>
#include <lib/core/CHIPCallback.h>
#include <lib/support/CHIPMem.h>

#include <atomic>
#include <future>

using nlohmann::json;

namespace {

constexpr chip::ClusterId kBasicInformationCluster = 0x0028;

enum class BasicValue
{
    Text,
    VendorId,
    Unsigned16,
    Unsigned32,
};

struct BasicAttribute
{
    chip::AttributeId id;
    const char * member;
    const char * name;
    BasicValue kind;
};

// In read order.
constexpr BasicAttribute kBasicAttributes[] = {
    { 0x0001, "vendorName", "VendorName", BasicValue::Text },
    { 0x0002, "vendorId", "VendorID", BasicValue::VendorId },
    { 0x0003, "productName", "ProductName", BasicValue::Text },
    { 0x0004, "productId", "ProductID", BasicValue::Unsigned16 },
    { 0x000F, "serialNumber", "SerialNumber", BasicValue::Text },
    { 0x0009, "softwareVersion", "SoftwareVersion", BasicValue::Unsigned32 },
    { 0x000A, "softwareVersionString", "SoftwareVersionString", BasicValue::Text },
    { 0x0007, "hardwareVersion", "HardwareVersion", BasicValue::Unsigned16 },
    { 0x0008, "hardwareVersionString", "HardwareVersionString", BasicValue::Text },
    { 0x0005, "nodeLabel", "NodeLabel", BasicValue::Text },
    { 0x0012, "uniqueId", "UniqueID", BasicValue::Text },
};

json DefaultReply()
{
    json reply;
    for (const BasicAttribute & attribute : kBasicAttributes)
    {
        if (attribute.kind == BasicValue::Text)
            reply[attribute.member] = "";
        else
            reply[attribute.member] = 0;
    }
    return reply;
}

std::string ReadErrorReply(CHIP_ERROR error)
{
    return matter::core::ErrorReply(chip::ErrorStr(error),
                                    { { "errorCode", fmt::format("0x{:08X}", error.AsInteger()) }, { "errorType", "SDK_READ_ERROR" } });
}

class BasicInfoBatchReadCallback;

struct BatchReadData
{
    MatterDeviceReader * reader = nullptr;
    uint64_t nodeId             = 0;
    uint16_t endpointId         = 0;
    std::unique_ptr<BasicInfoBatchReadCallback> callback;
    chip::Callback::Callback<chip::OnDeviceConnected> * onConnectedCallback        = nullptr;
    chip::Callback::Callback<chip::OnDeviceConnectionFailure> * onFailureCallback = nullptr;
};

struct Callbacks
{
    static void Work(BatchReadData * data);
    static void OnDeviceConnected(void * context, chip::Messaging::ExchangeManager & exchangeMgr,
                                  const chip::SessionHandle & sessionHandle);
    static void OnDeviceConnectionFailure(void * context, const chip::ScopedNodeId & peerId, CHIP_ERROR error);
    static void Destroy(BatchReadData * data);
};

class BasicInfoBatchReadCallback : public chip::app::ReadClient::Callback
{
public:
    BasicInfoBatchReadCallback(std::promise<std::string> promise, BatchReadData * batchData) :
        promise_(std::move(promise)), result_(DefaultReply()), batchData_(batchData), logger_(LoggerFactory::GetLogger("matter"))
    {}

    void OnAttributeData(const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data,
                         const chip::app::StatusIB & status) override
    {
        logger_->info("BasicInfoBatchReadCallback: OnAttributeData for attribute 0x{:04X}, status: {}", path.mAttributeId,
                      status.IsSuccess() ? "SUCCESS" : "FAILED");
        if (status.IsFailure() || data == nullptr)
        {
            logger_->warn("Failed to read attribute 0x{:04X}: {}", path.mAttributeId, chip::ErrorStr(status.ToChipError()));
            return;
        }
        for (const BasicAttribute & attribute : kBasicAttributes)
        {
            if (attribute.id != path.mAttributeId)
                continue;
            json value;
            if (!Decode(attribute.kind, *data, value))
                return;
            result_[attribute.member] = value;
            logger_->info("Read {}: {}", attribute.name, value.is_string() ? value.get<std::string>() : value.dump());
            return;
        }
        logger_->debug("Unhandled attribute ID: 0x{:04X}", path.mAttributeId);
    }

    void OnError(CHIP_ERROR error) override
    {
        logger_->error("BasicInfoBatchReadCallback: OnError: {} (0x{:08X})", chip::ErrorStr(error), error.AsInteger());
        bool expected = false;
        if (isDone_.compare_exchange_strong(expected, true))
            promise_.set_value(ReadErrorReply(error));
    }

    void OnDone(chip::app::ReadClient * client) override
    {
        logger_->info("BasicInfoBatchReadCallback: OnDone - all attributes read");
        bool expected = false;
        if (isDone_.compare_exchange_strong(expected, true))
            promise_.set_value(result_.dump());
        chip::Platform::Delete(client);
        // Frees this callback with the record; nothing of it is touched afterwards.
        Callbacks::Destroy(static_cast<BatchReadData *>(batchData_));
    }

private:
    static bool Decode(BasicValue kind, chip::TLV::TLVReader & data, json & value)
    {
        chip::TLV::TLVReader reader(data);
        switch (kind)
        {
        case BasicValue::Text: {
            chip::CharSpan text;
            if (reader.Get(text) != CHIP_NO_ERROR)
                return false;
            value = std::string(text.data(), text.size());
            return true;
        }
        case BasicValue::VendorId:
        case BasicValue::Unsigned16: {
            uint16_t number = 0;
            if (reader.Get(number) != CHIP_NO_ERROR)
                return false;
            value = number;
            return true;
        }
        case BasicValue::Unsigned32: {
            uint32_t number = 0;
            if (reader.Get(number) != CHIP_NO_ERROR)
                return false;
            value = number;
            return true;
        }
        }
        return false;
    }

    std::promise<std::string> promise_;
    json result_;
    void * batchData_;
    std::atomic<bool> isDone_{ false };
    std::shared_ptr<spdlog::logger> logger_;
};

void Callbacks::Destroy(BatchReadData * data)
{
    if (data->onConnectedCallback != nullptr)
    {
        data->onConnectedCallback->Cancel();
        delete data->onConnectedCallback;
    }
    if (data->onFailureCallback != nullptr)
    {
        data->onFailureCallback->Cancel();
        delete data->onFailureCallback;
    }
    data->callback.reset();
    delete data;
}

void Callbacks::Work(BatchReadData * data)
{
    auto & logger = *LoggerFactory::GetLogger("matter");
    logger.info("MatterDeviceReader: Executing batch read on Matter thread");
    chip::Controller::DeviceCommissioner * commissioner = data->reader->GetCommissioner();
    if (commissioner == nullptr)
    {
        data->callback->OnError(CHIP_ERROR_INCORRECT_STATE);
        Destroy(data);
        return;
    }
    CHIP_ERROR err = commissioner->GetConnectedDevice(data->nodeId, data->onConnectedCallback, data->onFailureCallback,
                                                      chip::TransportPayloadCapability::kMRPPayload);
    if (err != CHIP_NO_ERROR)
    {
        logger.error("GetConnectedDevice failed: {}", chip::ErrorStr(err));
        data->callback->OnError(err);
        Destroy(data);
    }
}

void Callbacks::OnDeviceConnectionFailure(void * context, const chip::ScopedNodeId &, CHIP_ERROR error)
{
    auto * data = static_cast<BatchReadData *>(context);
    LoggerFactory::GetLogger("matter")->error("Failed to connect to device for batch read: {}", chip::ErrorStr(error));
    data->callback->OnError(error);
    Destroy(data);
}

void Callbacks::OnDeviceConnected(void * context, chip::Messaging::ExchangeManager & exchangeMgr,
                                  const chip::SessionHandle & sessionHandle)
{
    auto * data   = static_cast<BatchReadData *>(context);
    auto logger   = LoggerFactory::GetLogger("matter");
    logger->info("MatterDeviceReader: Device connected for batch read");

    chip::app::AttributePathParams paths[std::size(kBasicAttributes)];
    for (size_t i = 0; i < std::size(kBasicAttributes); ++i)
        paths[i] = chip::app::AttributePathParams(data->endpointId, kBasicInformationCluster, kBasicAttributes[i].id);
    chip::app::ReadPrepareParams params(sessionHandle);
    params.mpAttributePathParamsList    = paths;
    params.mAttributePathParamsListSize = std::size(paths);
    params.mIsFabricFiltered            = false;

    auto * client = chip::Platform::New<chip::app::ReadClient>(chip::app::InteractionModelEngine::GetInstance(), &exchangeMgr,
                                                               *data->callback, chip::app::ReadClient::InteractionType::Read);
    if (client == nullptr)
    {
        logger->error("Failed to create ReadClient");
        data->callback->OnError(CHIP_ERROR_NO_MEMORY);
        Destroy(data);
        return;
    }
    CHIP_ERROR err = client->SendRequest(params);
    if (err != CHIP_NO_ERROR)
    {
        logger->error("ReadClient SendRequest failed: {}", chip::ErrorStr(err));
        chip::Platform::Delete(client);
        data->callback->OnError(err);
        Destroy(data);
        return;
    }
    // The record may already be gone: OnDone can run inside SendRequest.
    logger->info("Batch read request sent successfully");
}

} // namespace

std::string MatterDeviceReader::ReadBasicInformationBatch(uint64_t nodeId, uint16_t endpointId)
{
    if (!initialized_)
        return NotInitializedReply();
    logger_->info("MatterDeviceReader: Reading basic information from device {} endpoint {} using batch read", nodeId, endpointId);

    std::promise<std::string> promise;
    std::future<std::string> future = promise.get_future();
    auto * data                     = new BatchReadData;
    data->reader                    = this;
    data->nodeId                    = nodeId;
    data->endpointId                = endpointId;
    data->callback                  = std::make_unique<BasicInfoBatchReadCallback>(std::move(promise), data);
    data->onConnectedCallback       = new chip::Callback::Callback<chip::OnDeviceConnected>(Callbacks::OnDeviceConnected, data);
    data->onFailureCallback =
        new chip::Callback::Callback<chip::OnDeviceConnectionFailure>(Callbacks::OnDeviceConnectionFailure, data);

    CHIP_ERROR err = matter::core::PostToMatterThread([data] { Callbacks::Work(data); });
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("Failed to schedule batch read: {}", chip::ErrorStr(err));
        data->callback->OnError(err);
        Callbacks::Destroy(data);
    }

    if (future.wait_for(waits_.basicInformation) != std::future_status::ready)
    {
        logger_->error("Timeout reading basic information batch");
        return R"({"error": "Timeout reading basic information"})";
    }
    return future.get();
}
