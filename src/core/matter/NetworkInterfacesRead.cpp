// MatterDeviceReader::ReadNetworkInterfaces: the General Diagnostics
// NetworkInterfaces list of one endpoint, in the system's interface form.
#include "core/matter/MatterDeviceReader.h"
#include "core/matter/ErrorReply.h"
#include "core/matter/DeviceRead.h"
#include "core/matter/NetworkInterfacesJson.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <controller/ReadInteraction.h>

#include <future>

using nlohmann::json;
namespace GeneralDiagnostics = chip::app::Clusters::GeneralDiagnostics;

namespace {

using matter::core::ErrorReply;

using InterfacesAnswer = matter::core::ReadAnswer<std::string>;

// The NetworkInterfaces read on the Matter thread; answers once, deletes itself at the end.
class NetworkInterfacesRead : public matter::core::DeviceRead
{
public:
    NetworkInterfacesRead(chip::Controller::DeviceController * controller, uint64_t nodeId, uint16_t endpointId,
                          std::shared_ptr<InterfacesAnswer> answer) :
        DeviceRead(controller, nodeId),
        endpointId_(endpointId), answer_(std::move(answer))
    {}

private:
    void LogExecuting() const override
    {
        // Logged when the read starts running, which can be well after ReadNetworkInterfaces
        // posted it.
        spdlog::info("MatterDeviceReader: Executing network interfaces read on Matter thread for node {}", NodeId());
        spdlog::info("ReadNetworkInterfaces: Initiating connection to device {}", NodeId());
    }
    void LogConnected() const override { spdlog::info("ReadNetworkInterfaces: Device connected, starting ReadAttribute call"); }

    // Starts the attribute read and returns at once; the result comes later through one of the two
    // lambdas. Both capture this, so the object has to outlive the call.
    CHIP_ERROR StartRead(chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & sessionHandle) override
    {
        // Exactly one of the two functions runs for the read; it ends the read.
        auto onSuccess = [this](const chip::app::ConcreteDataAttributePath &,
                                const GeneralDiagnostics::Attributes::NetworkInterfaces::TypeInfo::DecodableType & list) {
            // The list is rendered before Finish because it is decoded from the report's bytes
            // while iterating. Finish stays last, as no member may be used once the object has
            // ended.
            answer_->Set(Render(list));
            Finish();
        };
        auto onError = [this](const chip::app::ConcreteDataAttributePath *, CHIP_ERROR error) {
            spdlog::warn("Failed to read NetworkInterfaces: {}", chip::ErrorStr(error));
            answer_->Set(ErrorReply(std::string("Failed to read NetworkInterfaces: ") + chip::ErrorStr(error)));
            Finish();
        };
        // The final argument asks for a fabric-filtered read.
        CHIP_ERROR err = chip::Controller::ReadAttribute<GeneralDiagnostics::Attributes::NetworkInterfaces::TypeInfo>(
            &exchangeMgr, sessionHandle, endpointId_, onSuccess, onError, true);
        // No answer is set here; the returned error leads to the kStartFailed reply in OnFailure.
        if (err != CHIP_NO_ERROR)
            spdlog::warn("ReadNetworkInterfaces: Failed to initiate NetworkInterfaces read: {}", chip::ErrorStr(err));
        return err;
    }

    // Each case has to set the answer, because the calling thread is blocked on it; a step without
    // a case would leave that thread waiting until its timeout.
    void OnFailure(Failure step, CHIP_ERROR error) override
    {
        switch (step)
        {
        case Failure::kNoController:
            answer_->Set(ErrorReply("Commissioner not available"));
            break;
        case Failure::kConnectRefused:
            spdlog::error("ReadNetworkInterfaces: GetConnectedDevice failed: {}", chip::ErrorStr(error));
            answer_->Set(ErrorReply(std::string("GetConnectedDevice failed: ") + chip::ErrorStr(error)));
            break;
        case Failure::kConnectionFailed:
            spdlog::error("Failed to connect to device {} for network interfaces read: {}", NodeId(), chip::ErrorStr(error));
            answer_->Set(ErrorReply(std::string("Failed to connect: ") + chip::ErrorStr(error)));
            break;
        // Not logged here, since StartRead has already logged the error.
        case Failure::kStartFailed:
            answer_->Set(ErrorReply(std::string("Failed to initiate NetworkInterfaces read: ") + chip::ErrorStr(error)));
            break;
        }
    }

    // Turns every outcome into reply text. Exceptions are caught here so that they neither pass
    // into the SDK's callback code nor keep onSuccess from setting the answer.
    static std::string Render(const GeneralDiagnostics::Attributes::NetworkInterfaces::TypeInfo::DecodableType & list)
    {
        try
        {
            json interfaces = json::array();
            auto it         = list.begin();
            // Needed beside the iterator's status: leaving the loop over an interface that failed
            // to render can leave that status at success.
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
            // All or nothing: if the third of four interfaces fails, the reply is an error and not
            // a list of two. An empty list is a success with an empty array.
            if (rendered && it.GetStatus() == CHIP_NO_ERROR)
            {
                spdlog::info("ReadNetworkInterfaces: read {} interfaces", interfaces.size());
                // The nested braces build an object with one member. dump() throws on invalid
                // UTF-8, for instance in an interface name, and the handler below turns that into
                // an error reply.
                return json{ { "networkInterfaces", interfaces } }.dump();
            }
            spdlog::error("ReadNetworkInterfaces: NetworkInterfaces list could not be decoded");
            return ErrorReply("Failed to decode network interfaces");
        }
        catch (const std::exception & e)
        {
            spdlog::error("ReadNetworkInterfaces: Exception parsing network interfaces: {}", e.what());
            return ErrorReply(std::string("Exception parsing network interfaces: ") + e.what());
        }
    }

    const uint16_t endpointId_;
    // Shared with the waiting caller, which may time out and return first; shared ownership keeps
    // a late Set from touching a destroyed object.
    std::shared_ptr<InterfacesAnswer> answer_;
};

} // namespace

// Posts the read to the Matter thread and blocks until it answers or the wait runs out. It must
// not be called on the Matter thread, which would then be blocked while the read needs it.
// Failures come back as an ErrorReply string in place of the list.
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

    auto answer                     = std::make_shared<InterfacesAnswer>();
    std::future<std::string> future = answer->Future();
    // Ownership of the read passes to Post, while this function keeps its own reference to the
    // answer.
    CHIP_ERROR err = matter::core::DeviceRead::Post(std::make_unique<NetworkInterfacesRead>(commissioner_, nodeId, endpointId, answer));
    if (err != CHIP_NO_ERROR)
    {
        spdlog::error("ReadNetworkInterfaces: Failed to schedule network interfaces read: {}", chip::ErrorStr(err));
        // A failed post is answered through the same object, so the wait below finds a result and
        // there is one way out for both cases.
        answer->Set(ErrorReply(std::string("Failed to schedule network interfaces read: ") + chip::ErrorStr(err)));
    }

    spdlog::info("ReadNetworkInterfaces: Waiting for result with 30s timeout");
    // Giving up does not cancel the read; it may still finish later, and its answer then goes
    // unread.
    if (future.wait_for(waits_.networkInterfaces) != std::future_status::ready)
    {
        spdlog::error("ReadNetworkInterfaces: Timeout reading network interfaces from device {}", nodeId);
        return ErrorReply("Timeout reading network interfaces");
    }
    return future.get();
}
