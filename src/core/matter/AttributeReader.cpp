/*
 * Bridges a blocking caller and the callback-driven SDK read. BatchReadAttributes creates a
 * promise and its future, moves the promise into a BatchReadCallback, posts that and waits on the
 * future for a limited time. The callback sends the request, gathers the reports into its own
 * result object and fulfils the promise from OnError or OnDone, whichever comes first. Since the
 * callback owns the promise, the paths and the result, it can carry on after the caller has
 * stopped waiting.
 */
#include "core/matter/AttributeReader.h"

#include "core/matter/AttributeValueJson.h"
#include "utils/LoggerFactory.h"

#include <app/InteractionModelEngine.h>
#include <app/ReadPrepareParams.h>

#include <chrono>
#include <stdexcept>

using nlohmann::json;

AttributeReader::AttributeReader(chip::Controller::DeviceCommissioner * commissioner) :
    commissioner_(commissioner), logger_(LoggerFactory::GetLogger("matter"))
{
    if (commissioner_ == nullptr)
        throw std::invalid_argument("Commissioner cannot be null");
}

json AttributeReader::BatchReadAttributes(uint64_t nodeId, const std::vector<chip::app::AttributePathParams> & attributePaths,
                                          uint32_t timeoutSeconds, bool fabricFiltered)
{
    if (attributePaths.empty())
    {
        logger_->warn("No attributes to read");
        return json::object();
    }

    logger_->info("Batch reading {} attributes from node {}", attributePaths.size(), nodeId);
    for (size_t i = 0; i < attributePaths.size(); ++i)
    {
        const auto & path = attributePaths[i];
        logger_->debug("  Path[{}]: Endpoint={}, Cluster=0x{:04X}, Attribute=0x{:04X}", i, path.mEndpointId, path.mClusterId,
                       path.mAttributeId);
    }

    std::promise<json> promise;
    std::future<json> future = promise.get_future();
    CHIP_ERROR err = matter::core::DeviceRead::Post(
        std::make_unique<BatchReadCallback>(commissioner_, nodeId, attributePaths, fabricFiltered, std::move(promise)));
    if (err != CHIP_NO_ERROR)
    {
        // The read never ran; it answers as a read that failed before storing anything.
        logger_->error("Failed to schedule batch read: {}", chip::ErrorStr(err));
        spdlog::error("Batch read error: {}", chip::ErrorStr(err));
        return json{ { "error", chip::ErrorStr(err) } };
    }

    // On a time-out only the future is dropped. The promise keeps the shared state alive, so a
    // later set_value on the Matter thread still has a valid target and its result is simply lost.
    // A time-out of 0 checks once without waiting.
    if (future.wait_for(std::chrono::seconds(timeoutSeconds)) != std::future_status::ready)
    {
        logger_->error("Timeout waiting for batch read");
        return json{ { "error", "Timeout" } };
    }

    try
    {
        json result = future.get();
        logger_->debug("Batch read result: {}", result.dump());
        return result;
    }
    catch (const std::future_error & e)
    {
        // A promise destroyed unfulfilled makes get() throw broken_promise, so a callback that was
        // deleted before answering ends here and not in an endless wait.
        logger_->error("Batch read finished without a result: {}", e.what());
        return json{ { "error", e.what() } };
    }
}

AttributeReader::BatchReadCallback::BatchReadCallback(chip::Controller::DeviceCommissioner * commissioner, uint64_t nodeId,
                                                      std::vector<chip::app::AttributePathParams> attributePaths,
                                                      bool fabricFiltered, std::promise<json> promise) :
    DeviceRead(commissioner, nodeId),
    attributePaths_(std::move(attributePaths)), fabricFiltered_(fabricFiltered), promise_(std::move(promise)), result_(json::object())
{}

AttributeReader::BatchReadCallback::~BatchReadCallback() = default;

// The steps differ only in their log text; all go on to OnError, so that the waiting caller is
// answered even though no read was sent.
void AttributeReader::BatchReadCallback::OnFailure(Failure step, CHIP_ERROR error)
{
    switch (step)
    {
    case Failure::kNoController:
    case Failure::kConnectRefused:
        spdlog::error("Failed to get device connection: {}", chip::ErrorStr(error));
        break;
    case Failure::kConnectionFailed:
        spdlog::error("Failed to connect for batch read: {}", chip::ErrorStr(error));
        break;
    case Failure::kStartFailed:
        spdlog::error("Failed to send batch read: {}", chip::ErrorStr(error));
        break;
    }
    OnError(error);
}

CHIP_ERROR AttributeReader::BatchReadCallback::StartRead(chip::Messaging::ExchangeManager & exchangeMgr,
                                                         const chip::SessionHandle & sessionHandle)
{
    chip::app::ReadPrepareParams params(sessionHandle);
    // The parameters only point at the path list. It is a member, not a local, so that it stays
    // valid as long as this object does.
    params.mpAttributePathParamsList    = attributePaths_.data();
    params.mAttributePathParamsListSize = attributePaths_.size();
    params.mIsFabricFiltered            = fabricFiltered_;

    auto * client = new chip::app::ReadClient(chip::app::InteractionModelEngine::GetInstance(), &exchangeMgr, *this,
                                              chip::app::ReadClient::InteractionType::Read);
    CHIP_ERROR err = client->SendRequest(params);
    // The only other delete is in OnDone, which serves requests that were sent; a refused one has
    // to be freed here.
    if (err != CHIP_NO_ERROR)
        delete client;
    // Sent: the client lives until OnDone, which may already have run.
    return err;
}

void AttributeReader::BatchReadCallback::OnAttributeData(const chip::app::ConcreteDataAttributePath & path,
                                                         chip::TLV::TLVReader * data, const chip::app::StatusIB & status)
{
    matter::core::StoreAttributeReport(result_, path, data, status);
}

// The error text goes in only while nothing is stored: a result such as {"1":{"6":{"OnOff":true}}}
// is handed over unchanged, and the failure then shows only in the log. The caller is released
// here already, without waiting for OnDone.
void AttributeReader::BatchReadCallback::OnError(CHIP_ERROR error)
{
    spdlog::error("Batch read error: {}", chip::ErrorStr(error));
    if (result_.is_object() && result_.empty())
        result_["error"] = chip::ErrorStr(error);
    SetPromiseIfNotSet();
}

// The order matters: the promise is answered while the members still exist, then the client is
// freed, and Finish comes last because this object may be gone after it.
void AttributeReader::BatchReadCallback::OnDone(chip::app::ReadClient * client)
{
    spdlog::debug("Batch read completed");
    SetPromiseIfNotSet();
    delete client;
    Finish();
}

// OnDone can follow OnError, and a second set_value would throw std::future_error. The exchange
// lets only the first call through. The promise gets a copy of the result, so later changes to
// result_ do not reach the caller.
void AttributeReader::BatchReadCallback::SetPromiseIfNotSet()
{
    bool expected = false;
    if (promiseSet_.compare_exchange_strong(expected, true))
        promise_.set_value(result_);
}
