// MatterDeviceReader::ReadInitialEndpointStatus: one read of an endpoint's
// status attributes into its attributes object.
#include "core/matter/EndpointStatusAttributes.h"
#include "core/matter/DeviceRead.h"
#include "core/matter/MatterDeviceReader.h"
#include "core/subscriptions/MatterSubscriptions.h"

#include <app-common/zap-generated/clusters/Identify.h>

#include <app/InteractionModelEngine.h>
#include <app/ReadClient.h>
#include <app/ReadPrepareParams.h>

#include <future>

using nlohmann::json;

namespace {

using StatusAnswer = matter::core::ReadAnswer<json>;

// One read on the Matter thread; answers once with what it stored (empty on a
// failure) and deletes itself when the read ends, also after the caller
// stopped waiting.
class InitialStatusRead : public matter::core::DeviceRead, public chip::app::ReadClient::Callback
{
public:
    // The answer is shared with the waiting caller, while the paths are moved in because StartRead
    // passes a pointer to them.
    InitialStatusRead(chip::Controller::DeviceController * controller, uint64_t nodeId,
                      std::vector<chip::app::AttributePathParams> attributePaths, std::shared_ptr<StatusAnswer> answer,
                      uint16_t endpointId) :
        DeviceRead(controller, nodeId),
        attributePaths_(std::move(attributePaths)), answer_(std::move(answer)), endpointId_(endpointId)
    {}

    void OnAttributeData(const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data,
                         const chip::app::StatusIB & status) override
    {
        // A failure for one attribute only leaves its member out; the reports for the others are
        // still stored.
        if (status.IsFailure() || data == nullptr || path.mEndpointId != endpointId_)
            return;
        // Decoding works on a copy, so the position of the client's own reader does not move.
        chip::TLV::TLVReader reader(*data);
        matter::core::StoreEndpointStatusValue(status_, endpointId_, path.mClusterId, path.mAttributeId, reader);
    }

    void OnError(CHIP_ERROR error) override
    {
        spdlog::warn("Initial status read error: {}", chip::ErrorStr(error));
        // Hands over whatever was stored before the error, which may be part of the attributes.
        // OnDone follows and calls Set again, so this depends on the answer accepting a second
        // call.
        answer_->Set(status_);
    }

    void OnDone(chip::app::ReadClient * client) override
    {
        answer_->Set(status_);
        // The client refers to this object as its callback, so it is deleted first. Finish comes
        // last because this object may be gone once it returns.
        delete client;
        Finish();
    }

private:
    CHIP_ERROR StartRead(chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & sessionHandle) override
    {
        chip::app::ReadPrepareParams params(sessionHandle);
        // Only a pointer and a count are passed, so the list must outlive the call; being a
        // member, it does.
        params.mpAttributePathParamsList    = attributePaths_.data();
        params.mAttributePathParamsListSize = attributePaths_.size();

        auto * client  = new chip::app::ReadClient(chip::app::InteractionModelEngine::GetInstance(), &exchangeMgr, *this,
                                                  chip::app::ReadClient::InteractionType::Read);
        // After a successful send no member may be touched here, since this object may already
        // have been deleted.
        CHIP_ERROR err = client->SendRequest(params);
        // OnDone is not called for a request that could not be sent, so the client is still owned
        // here.
        if (err != CHIP_NO_ERROR)
            delete client;
        // Sent: the client lives until OnDone, which may already have run.
        return err;
    }

    void OnFailure(Failure step, CHIP_ERROR error) override
    {
        switch (step)
        {
        case Failure::kNoController:
        case Failure::kConnectRefused:
            spdlog::error("Failed to get device connection for initial status read: {}", chip::ErrorStr(error));
            break;
        case Failure::kConnectionFailed:
            spdlog::error("Failed to connect for initial status read: {}", chip::ErrorStr(error));
            break;
        case Failure::kStartFailed:
            spdlog::error("Failed to send initial status read request: {}", chip::ErrorStr(error));
            break;
        }
        // No report has arrived at this point, so the answer is null. Without it the caller would
        // wait out its whole timeout.
        answer_->Set(status_);
    }

    std::vector<chip::app::AttributePathParams> attributePaths_;
    std::shared_ptr<StatusAnswer> answer_;
    uint16_t endpointId_;
    // Filled report by report on the Matter thread and read by the caller only through the answer.
    json status_;
};

} // namespace

// Posts the read to the Matter thread and blocks the calling thread until an answer or the
// timeout. It must not run on the Matter thread itself, which would then be waiting for callbacks
// that only it can deliver.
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

    auto answer              = std::make_shared<StatusAnswer>();
    // Taken before posting, because the read may answer as soon as it is posted.
    std::future<json> future = answer->Future();
    CHIP_ERROR err           = matter::core::DeviceRead::Post(
        std::make_unique<InitialStatusRead>(commissioner_, nodeId, std::move(paths), answer, endpointId));
    if (err != CHIP_NO_ERROR)
    {
        spdlog::error("Failed to schedule initial status read: {}", chip::ErrorStr(err));
        spdlog::warn("Initial status read error: {}", chip::ErrorStr(err));
        // Makes the future ready, so the wait below ends at once and the attributes become null.
        answer->Set(json());
    }

    // On a timeout clusterInfo.attributes keeps its former value. The read goes on, and its late
    // answer goes into the shared object that nobody waits for any more.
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

    // The lookup by name below throws on anything but an object, and the attributes are null when
    // nothing was stored.
    if (!identifyTimeObserver_ || !clusterInfo.attributes.is_object())
        return;
    namespace Identify                             = chip::app::Clusters::Identify;
    // The same config names the member that MakeRow stored the value under, so the two cannot
    // drift apart. The dereference relies on IDENTIFY_CONFIG listing IdentifyTime.
    static const AttributeConfig & identifyTimeRow = *MatterSubscriptions::FindAttributeConfig(
        MatterSubscriptions::IDENTIFY_CONFIG, Identify::Id, Identify::Attributes::IdentifyTime::Id);
    const std::string & key = identifyTimeRow.storageKey;
    // value returns a temporary, which the const reference keeps alive to the end of the function.
    // A missing group gives null and fails the is_object test.
    const json & identify   = clusterInfo.attributes.value(identifyTimeRow.GroupKey(), json());
    // contains has to come before the index, since a const JSON object must not be indexed with an
    // absent key.
    if (identify.is_object() && identify.contains(key) && identify[key].is_number_unsigned())
    {
        const auto identifyTime = identify[key].get<uint16_t>();
        // Zero means the node is not identifying, so the observer hears only of running periods.
        if (identifyTime > 0)
            identifyTimeObserver_(nodeId, identifyTime);
    }
}
