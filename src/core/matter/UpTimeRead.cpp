// MatterDeviceReader::ReadUpTime: the General Diagnostics UpTime of one
// endpoint, seconds since the node's last reboot.
#include "core/matter/MatterDeviceReader.h"
#include "core/matter/ErrorReply.h"
#include "core/matter/DeviceRead.h"

#include <app-common/zap-generated/clusters/GeneralDiagnostics.h>
#include <app/InteractionModelEngine.h>
#include <app/ReadClient.h>
#include <app/ReadPrepareParams.h>

#include <future>

using nlohmann::json;

namespace {

using matter::core::ErrorReply;

constexpr chip::ClusterId kGeneralDiagnosticsCluster = chip::app::Clusters::GeneralDiagnostics::Id;
constexpr chip::AttributeId kUpTimeAttribute          = chip::app::Clusters::GeneralDiagnostics::Attributes::UpTime::Id;
// Upper bound on the waits in ReadUpTime; the total time is this count times waits_.upTimePoll, so
// a step of 100 ms gives 10 seconds.
constexpr int kUpTimePolls                            = 100;

// The UpTime read on the Matter thread; answers once, deletes itself at the end.
class UpTimeRead : public matter::core::DeviceRead, public chip::app::ReadClient::Callback
{
public:
    UpTimeRead(chip::Controller::DeviceController * controller, uint64_t nodeId, uint16_t endpointId,
               std::shared_ptr<matter::core::ReadAnswer<std::string>> answer) :
        DeviceRead(controller, nodeId),
        endpointId_(endpointId), answer_(std::move(answer))
    {}

    // Runs before OnDone and just records the value; the reply is sent from there. Each early
    // return leaves upTimeResult_ as it was, so a failed status, missing data or a wrong type is
    // logged here and not put into the reply.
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

    // ReadClient still calls OnDone after an error, so the client is not deleted here. The error
    // text reaches the caller because this Set comes before the one in OnDone.
    void OnError(CHIP_ERROR error) override { answer_->Set(ErrorReply(chip::ErrorStr(error))); }

    // Last callback of the read. The client refers to this object as its callback, so it is
    // deleted first; Finish ends this object's life, so no member may be used after it.
    void OnDone(chip::app::ReadClient * client) override
    {
        answer_->Set(upTimeResult_.dump());
        delete client;
        Finish();
    }

private:
    CHIP_ERROR StartRead(chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & sessionHandle) override
    {
        // params holds the address of this local, so both must live until SendRequest has
        // returned.
        chip::app::AttributePathParams path(endpointId_, kGeneralDiagnosticsCluster, kUpTimeAttribute);
        chip::app::ReadPrepareParams params(sessionHandle);
        params.mpAttributePathParamsList    = &path;
        params.mAttributePathParamsListSize = 1;
        auto * client  = new chip::app::ReadClient(chip::app::InteractionModelEngine::GetInstance(), &exchangeMgr, *this,
                                                  chip::app::ReadClient::InteractionType::Read);
        // Ownership splits on the result: after an error no OnDone follows and the client is
        // deleted here, while after success OnDone deletes it. Touching the client after a
        // successful send could therefore use freed memory.
        CHIP_ERROR err = client->SendRequest(params);
        if (err != CHIP_NO_ERROR)
            delete client;
        // Sent: the client lives until OnDone, which may already have run.
        return err;
    }

    // The steps differ just in their log line; the caller gets the error's text in each case.
    void OnFailure(Failure step, CHIP_ERROR error) override
    {
        switch (step)
        {
        case Failure::kNoController:
            spdlog::error("Commissioner is null");
            break;
        case Failure::kConnectRefused:
            spdlog::error("Failed to initiate connection for uptime read: {}", chip::ErrorStr(error));
            break;
        case Failure::kConnectionFailed:
            spdlog::error("Failed to connect to device for uptime: {}", chip::ErrorStr(error));
            break;
        case Failure::kStartFailed:
            spdlog::error("Failed to send uptime read request: {}", chip::ErrorStr(error));
            break;
        }
        answer_->Set(ErrorReply(chip::ErrorStr(error)));
    }

    const uint16_t endpointId_;
    // Shared with the waiting ReadUpTime, which may time out and return while the read is still
    // running; a late Set then still has a valid object to write to.
    std::shared_ptr<matter::core::ReadAnswer<std::string>> answer_;
    // Starts as JSON null, so a read that ends without a value and without an error answers
    // "null"; an uptime of one hour answers {"upTime":3600}.
    json upTimeResult_;
};

} // namespace

// Blocks the calling thread while the read runs on the Matter thread, so it must not be called
// from that thread: the read could not proceed until the wait had timed out.
std::string MatterDeviceReader::ReadUpTime(uint64_t nodeId, uint16_t endpointId)
{
    if (!initialized_)
        return ErrorReply("MatterDeviceReader not initialized");
    if (commissioner_ == nullptr)
        return ErrorReply("Commissioner not initialized");

    // The future is taken before the read is posted, because the answer may arrive on the other
    // thread at once.
    auto answer                     = std::make_shared<matter::core::ReadAnswer<std::string>>();
    std::future<std::string> future = answer->Future();
    CHIP_ERROR err = matter::core::DeviceRead::Post(std::make_unique<UpTimeRead>(commissioner_, nodeId, endpointId, answer));
    if (err != CHIP_NO_ERROR)
    {
        spdlog::error("Failed to schedule uptime read: {}", chip::ErrorStr(err));
        // Answering here lets the loop below return the error on its first poll instead of running
        // into the timeout.
        answer->Set(ErrorReply(chip::ErrorStr(err)));
    }

    for (int poll = 0; poll < kUpTimePolls; ++poll)
    {
        // wait_for returns as soon as the answer is set, so the step length does not delay a
        // reply.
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
