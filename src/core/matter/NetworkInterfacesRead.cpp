// MatterDeviceReader::ReadNetworkInterfaces: the General Diagnostics
// NetworkInterfaces list of one endpoint, in the system's interface form.
#include "core/matter/MatterDeviceReader.h"
#include "core/matter/ErrorReply.h"
#include "core/matter/MatterThread.h"
#include "core/matter/NetworkInterfacesJson.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <controller/ReadInteraction.h>
#include <lib/core/CHIPCallback.h>

#include <future>

using nlohmann::json;
namespace GeneralDiagnostics = chip::app::Clusters::GeneralDiagnostics;

namespace {

using matter::core::ErrorReply;

struct NetworkReadData
{
    MatterDeviceReader * reader = nullptr;
    uint64_t nodeId             = 0;
    uint16_t endpointId         = 0;
    std::shared_ptr<std::promise<std::string>> promise;
};

struct NetworkContext
{
    NetworkReadData * networkData = nullptr;
    chip::Callback::Callback<chip::OnDeviceConnected> * onConnectedCallback        = nullptr;
    chip::Callback::Callback<chip::OnDeviceConnectionFailure> * onFailureCallback = nullptr;

    // Leaves the read data alone: whoever ends the read frees it.
    ~NetworkContext()
    {
        if (onConnectedCallback != nullptr)
        {
            onConnectedCallback->Cancel();
            delete onConnectedCallback;
        }
        if (onFailureCallback != nullptr)
        {
            onFailureCallback->Cancel();
            delete onFailureCallback;
        }
    }
};

struct NetworkInterfacesCallbacks
{
    static void Work(NetworkReadData * readData);
    static void OnDeviceConnected(void * context, chip::Messaging::ExchangeManager & exchangeMgr,
                                  const chip::SessionHandle & sessionHandle);
    static void OnDeviceConnectionFailure(void * context, const chip::ScopedNodeId & peerId, CHIP_ERROR error);
};

void NetworkInterfacesCallbacks::Work(NetworkReadData * readData)
{
    try
    {
        spdlog::info("MatterDeviceReader: Executing network interfaces read on Matter thread for node {}", readData->nodeId);
        chip::Controller::DeviceCommissioner * commissioner = readData->reader->GetCommissioner();
        if (commissioner == nullptr)
        {
            readData->promise->set_value(ErrorReply("Commissioner not available"));
            delete readData;
            return;
        }
        auto * context                = new NetworkContext;
        context->networkData          = readData;
        context->onConnectedCallback  = new chip::Callback::Callback<chip::OnDeviceConnected>(OnDeviceConnected, context);
        context->onFailureCallback    = new chip::Callback::Callback<chip::OnDeviceConnectionFailure>(OnDeviceConnectionFailure, context);
        spdlog::info("ReadNetworkInterfaces: Initiating connection to device {}", readData->nodeId);
        CHIP_ERROR err = commissioner->GetConnectedDevice(readData->nodeId, context->onConnectedCallback, context->onFailureCallback);
        if (err != CHIP_NO_ERROR)
        {
            spdlog::error("ReadNetworkInterfaces: GetConnectedDevice failed: {}", chip::ErrorStr(err));
            readData->promise->set_value(ErrorReply(std::string("GetConnectedDevice failed: ") + chip::ErrorStr(err)));
            delete readData;
            delete context;
        }
        // Otherwise the context belongs to the session callbacks.
    }
    catch (const std::exception & e)
    {
        spdlog::error("ReadNetworkInterfaces: Exception in scheduled work: {}", e.what());
        readData->promise->set_value(ErrorReply(std::string("Exception: ") + e.what()));
        delete readData;
    }
}

void NetworkInterfacesCallbacks::OnDeviceConnectionFailure(void * context, const chip::ScopedNodeId & peerId, CHIP_ERROR error)
{
    auto * networkContext = static_cast<NetworkContext *>(context);
    NetworkReadData * readData = networkContext->networkData;
    spdlog::error("ReadNetworkInterfaces: Connection failure callback, readData at {}", static_cast<void *>(readData));
    spdlog::error("Failed to connect to device {} for network interfaces read: {}", peerId.GetNodeId(), chip::ErrorStr(error));
    spdlog::info("ReadNetworkInterfaces: Setting promise value with connection error");
    readData->promise->set_value(ErrorReply(std::string("Failed to connect: ") + chip::ErrorStr(error)));
    spdlog::info("ReadNetworkInterfaces: Deleting readData at {} after connection failure", static_cast<void *>(readData));
    delete readData;
    delete networkContext;
    spdlog::info("ReadNetworkInterfaces: Connection failure callback completed");
}

void NetworkInterfacesCallbacks::OnDeviceConnected(void * context, chip::Messaging::ExchangeManager & exchangeMgr,
                                                   const chip::SessionHandle & sessionHandle)
{
    auto * networkContext      = static_cast<NetworkContext *>(context);
    NetworkReadData * readData = networkContext->networkData;
    try
    {
        spdlog::info("ReadNetworkInterfaces: Device connected, readData at {}", static_cast<void *>(readData));
        spdlog::info("ReadNetworkInterfaces: Starting ReadAttribute call");

        // Exactly one of the two functions runs for the read; it ends the read.
        auto onSuccess = [readData, networkContext](const chip::app::ConcreteDataAttributePath &,
                                                    const GeneralDiagnostics::Attributes::NetworkInterfaces::TypeInfo::DecodableType &
                                                        list) {
            spdlog::info("ReadNetworkInterfaces: Success callback invoked, readData at {}", static_cast<void *>(readData));
            try
            {
                json interfaces = json::array();
                auto it         = list.begin();
                bool rendered   = true;
                while (it.Next())
                {
                    auto object = matter::core::NetworkInterfaceToJson(it.GetValue());
                    if (!object)
                    {
                        rendered = false;
                        break;
                    }
                    interfaces.push_back(std::move(*object));
                }
                std::string reply;
                if (rendered && it.GetStatus() == CHIP_NO_ERROR)
                {
                    reply = json{ { "networkInterfaces", interfaces } }.dump();
                }
                else
                {
                    spdlog::error("ReadNetworkInterfaces: NetworkInterfaces list could not be decoded");
                    reply = ErrorReply("Failed to decode network interfaces");
                }
                spdlog::info("ReadNetworkInterfaces: Setting promise value with {} interfaces", interfaces.size());
                readData->promise->set_value(reply);
                spdlog::info("ReadNetworkInterfaces: Promise value set, deleting readData at {}", static_cast<void *>(readData));
                delete readData;
                delete networkContext;
                spdlog::info("ReadNetworkInterfaces: Success callback completed");
            }
            catch (const std::exception & e)
            {
                spdlog::error("ReadNetworkInterfaces: Exception parsing network interfaces: {}", e.what());
                spdlog::info("ReadNetworkInterfaces: Setting promise value with error");
                readData->promise->set_value(ErrorReply(std::string("Exception parsing network interfaces: ") + e.what()));
                spdlog::info("ReadNetworkInterfaces: Deleting readData at {} after exception", static_cast<void *>(readData));
                delete readData;
                delete networkContext;
                spdlog::info("ReadNetworkInterfaces: Exception callback completed");
            }
        };
        auto onError = [readData, networkContext](const chip::app::ConcreteDataAttributePath *, CHIP_ERROR error) {
            spdlog::warn("ReadNetworkInterfaces: Error callback invoked, readData at {}", static_cast<void *>(readData));
            spdlog::warn("Failed to read NetworkInterfaces: {}", chip::ErrorStr(error));
            spdlog::info("ReadNetworkInterfaces: Setting promise value with error");
            readData->promise->set_value(ErrorReply(std::string("Failed to read NetworkInterfaces: ") + chip::ErrorStr(error)));
            spdlog::info("ReadNetworkInterfaces: Deleting readData at {} after error", static_cast<void *>(readData));
            delete readData;
            delete networkContext;
            spdlog::info("ReadNetworkInterfaces: Error callback completed");
        };

        CHIP_ERROR err = chip::Controller::ReadAttribute<GeneralDiagnostics::Attributes::NetworkInterfaces::TypeInfo>(
            &exchangeMgr, sessionHandle, readData->endpointId, onSuccess, onError, true);
        if (err != CHIP_NO_ERROR)
        {
            spdlog::warn("ReadNetworkInterfaces: Failed to initiate NetworkInterfaces read: {}", chip::ErrorStr(err));
            readData->promise->set_value(ErrorReply(std::string("Failed to initiate NetworkInterfaces read: ") + chip::ErrorStr(err)));
            delete readData;
            delete networkContext;
        }
    }
    catch (const std::exception & e)
    {
        spdlog::error("ReadNetworkInterfaces: Exception in device connected callback: {}", e.what());
        readData->promise->set_value(ErrorReply(std::string("Exception in device connected callback: ") + e.what()));
        delete readData;
        delete networkContext;
    }
}

} // namespace

std::string MatterDeviceReader::ReadNetworkInterfaces(uint64_t nodeId, uint16_t endpointId)
{
    logger_->info("ReadNetworkInterfaces called for node {} endpoint {}", nodeId, endpointId);
    if (!initialized_)
    {
        logger_->error("ReadNetworkInterfaces: MatterDeviceReader not initialized");
        return ErrorReply("MatterDeviceReader not initialized");
    }
    if (commissioner_ == nullptr)
    {
        spdlog::error("ReadNetworkInterfaces: Commissioner not initialized");
        return ErrorReply("Commissioner not initialized");
    }

    spdlog::info("ReadNetworkInterfaces: Creating promise and data structures");
    auto promise         = std::make_shared<std::promise<std::string>>();
    auto future          = promise->get_future();
    auto * readData      = new NetworkReadData;
    readData->reader     = this;
    readData->nodeId     = nodeId;
    readData->endpointId = endpointId;
    readData->promise    = promise;

    CHIP_ERROR err = matter::core::PostToMatterThread([readData] { NetworkInterfacesCallbacks::Work(readData); });
    if (err != CHIP_NO_ERROR)
    {
        spdlog::error("ReadNetworkInterfaces: Failed to schedule network interfaces read: {}", chip::ErrorStr(err));
        promise->set_value(ErrorReply(std::string("Failed to schedule network interfaces read: ") + chip::ErrorStr(err)));
        delete readData;
    }

    spdlog::info("ReadNetworkInterfaces: Waiting for result with 30s timeout");
    if (future.wait_for(waits_.networkInterfaces) != std::future_status::ready)
    {
        spdlog::error("ReadNetworkInterfaces: Timeout reading network interfaces from device {}", nodeId);
        return ErrorReply("Timeout reading network interfaces");
    }
    spdlog::info("ReadNetworkInterfaces: Got result, callbacks handled by context destructor");
    spdlog::info("ReadNetworkInterfaces: Returning result");
    return future.get();
}
