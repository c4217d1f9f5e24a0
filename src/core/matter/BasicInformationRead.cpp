// MatterDeviceReader::ReadBasicInformationBatch: eleven Basic Information
// attributes in one read, every member present in a successful reply.
#include "core/matter/MatterDeviceReader.h"
#include "core/matter/ErrorReply.h"
#include "core/matter/DeviceRead.h"

#include "utils/LoggerFactory.h"

#include <app-common/zap-generated/clusters/BasicInformation.h>
#include <app/InteractionModelEngine.h>
#include <app/ReadClient.h>
#include <app/ReadPrepareParams.h>
#include <lib/support/CHIPMem.h>

#include <future>

using nlohmann::json;

namespace {

// The one cluster this read asks for; every requested path combines it with the caller's endpoint
// and an attribute id from the table below.
constexpr chip::ClusterId kBasicInformationCluster = chip::app::Clusters::BasicInformation::Id;
namespace BasicAttributes                         = chip::app::Clusters::BasicInformation::Attributes;

// Selects how Decode reads an element. VendorId and Unsigned16 are decoded alike, as a uint16_t.
enum class BasicValue
{
    Text,
    VendorId,
    Unsigned16,
    Unsigned32,
};

// One row drives every step for its attribute: the default in the reply, the requested path and
// the decoding of the report. `member` is the JSON key of the reply, while `name` appears only in
// the log.
struct BasicAttribute
{
    chip::AttributeId id;
    const char * member;
    const char * name;
    BasicValue kind;
};

// In read order.
constexpr BasicAttribute kBasicAttributes[] = {
    { BasicAttributes::VendorName::Id, "vendorName", "VendorName", BasicValue::Text },
    { BasicAttributes::VendorID::Id, "vendorId", "VendorID", BasicValue::VendorId },
    { BasicAttributes::ProductName::Id, "productName", "ProductName", BasicValue::Text },
    { BasicAttributes::ProductID::Id, "productId", "ProductID", BasicValue::Unsigned16 },
    { BasicAttributes::SerialNumber::Id, "serialNumber", "SerialNumber", BasicValue::Text },
    { BasicAttributes::SoftwareVersion::Id, "softwareVersion", "SoftwareVersion", BasicValue::Unsigned32 },
    { BasicAttributes::SoftwareVersionString::Id, "softwareVersionString", "SoftwareVersionString", BasicValue::Text },
    { BasicAttributes::HardwareVersion::Id, "hardwareVersion", "HardwareVersion", BasicValue::Unsigned16 },
    { BasicAttributes::HardwareVersionString::Id, "hardwareVersionString", "HardwareVersionString", BasicValue::Text },
    { BasicAttributes::NodeLabel::Id, "nodeLabel", "NodeLabel", BasicValue::Text },
    { BasicAttributes::UniqueID::Id, "uniqueId", "UniqueID", BasicValue::Text },
};

// Fills in every member before the read starts, so an attribute that the device refuses, leaves
// out or sends in another type still appears in the reply, as "" or 0. A 0 in the reply can
// therefore also mean that no value was read.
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
    // The code is padded to eight hex digits: an error integer of 0x32 gives "0x00000032".
    return matter::core::ErrorReply(chip::ErrorStr(error),
                                    { { "errorCode", fmt::format("0x{:08X}", error.AsInteger()) }, { "errorType", "SDK_READ_ERROR" } });
}

using BasicAnswer = matter::core::ReadAnswer<std::string>;

// Answers a read that failed with `error`, once.
void AnswerError(BasicAnswer & answer, spdlog::logger & logger, CHIP_ERROR error)
{
    // Errors of the running read, failures before it and a failed Post all end here, so the caller
    // gets the same reply form for each of them.
    logger.error("BasicInfoBatchReadCallback: OnError: {} (0x{:08X})", chip::ErrorStr(error), error.AsInteger());
    answer.Set(ReadErrorReply(error));
}

// The batch read on the Matter thread; answers once, deletes itself at the end.
class BasicInfoBatchRead : public matter::core::DeviceRead, public chip::app::ReadClient::Callback
{
public:
    BasicInfoBatchRead(chip::Controller::DeviceController * controller, uint64_t nodeId, uint16_t endpointId,
                       std::shared_ptr<BasicAnswer> answer) :
        DeviceRead(controller, nodeId),
        endpointId_(endpointId), answer_(std::move(answer)), result_(DefaultReply()), logger_(LoggerFactory::GetLogger("matter"))
    {}

    // Each report replaces at most one default in result_, and nothing is answered here. One
    // failed attribute therefore does not fail the batch; the collected values go out in OnDone.
    void OnAttributeData(const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data,
                         const chip::app::StatusIB & status) override
    {
        logger_->info("BasicInfoBatchReadCallback: OnAttributeData for attribute 0x{:04X}, status: {}", path.mAttributeId,
                      status.IsSuccess() ? "SUCCESS" : "FAILED");
        // A success status without data is skipped as well, since Decode needs a reader to copy.
        if (status.IsFailure() || data == nullptr)
        {
            logger_->warn("Failed to read attribute 0x{:04X}: {}", path.mAttributeId, chip::ErrorStr(status.ToChipError()));
            return;
        }
        for (const BasicAttribute & attribute : kBasicAttributes)
        {
            // The id alone picks the row, which is enough because StartRead asks for a single
            // cluster on a single endpoint.
            if (attribute.id != path.mAttributeId)
                continue;
            json value;
            // The value goes into a local first, so an element that does not decode leaves the
            // member in result_ as it was.
            if (!Decode(attribute.kind, *data, value))
                return;
            result_[attribute.member] = value;
            // A string is logged as it is, because dump would put JSON quotes around it.
            logger_->info("Read {}: {}", attribute.name, value.is_string() ? value.get<std::string>() : value.dump());
            return;
        }
        logger_->debug("Unhandled attribute ID: 0x{:04X}", path.mAttributeId);
    }

    void OnError(CHIP_ERROR error) override { AnswerError(*answer_, *logger_, error); }

    void OnDone(chip::app::ReadClient * client) override
    {
        logger_->info("BasicInfoBatchReadCallback: OnDone - all attributes read");
        answer_->Set(result_.dump());
        // The client refers to this object as its callback, so it is deleted while the object
        // still exists. Finish comes last because it ends this read; no member may be used after
        // it.
        chip::Platform::Delete(client);
        Finish();
    }

private:
    void LogExecuting() const override { logger_->info("MatterDeviceReader: Executing batch read on Matter thread"); }
    void LogConnected() const override { logger_->info("MatterDeviceReader: Device connected for batch read"); }

    // Builds one path per table row and sends them as a single request. On success the client
    // lives on until OnDone deletes it; on failure nothing is left allocated and the error is
    // returned.
    CHIP_ERROR StartRead(chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & sessionHandle) override
    {
        // Sized from the table, so a new row is requested without a change here.
        chip::app::AttributePathParams paths[std::size(kBasicAttributes)];
        for (size_t i = 0; i < std::size(kBasicAttributes); ++i)
            paths[i] = chip::app::AttributePathParams(endpointId_, kBasicInformationCluster, kBasicAttributes[i].id);
        chip::app::ReadPrepareParams params(sessionHandle);
        params.mpAttributePathParamsList    = paths;
        params.mAttributePathParamsListSize = std::size(paths);
        params.mIsFabricFiltered            = false;

        auto * client = chip::Platform::New<chip::app::ReadClient>(chip::app::InteractionModelEngine::GetInstance(), &exchangeMgr,
                                                                   *this, chip::app::ReadClient::InteractionType::Read);
        if (client == nullptr)
        {
            logger_->error("Failed to create ReadClient");
            return CHIP_ERROR_NO_MEMORY;
        }
        // A copy of the shared pointer keeps the logger usable after SendRequest, when logger_ may
        // no longer exist.
        std::shared_ptr<spdlog::logger> logger = logger_;
        CHIP_ERROR err                         = client->SendRequest(params);
        if (err != CHIP_NO_ERROR)
        {
            logger->error("ReadClient SendRequest failed: {}", chip::ErrorStr(err));
            // A request that was not sent gets no OnDone, so the client has to be freed here.
            chip::Platform::Delete(client);
            return err;
        }
        // This read may already be gone: OnDone can run inside SendRequest.
        logger->info("Batch read request sent successfully");
        return CHIP_NO_ERROR;
    }

    // Logs the two connection failures with their own message; other steps get no extra line here.
    // Every step then goes through OnError, which fills the answer so that the waiting caller
    // wakes up.
    void OnFailure(Failure step, CHIP_ERROR error) override
    {
        if (step == Failure::kConnectRefused)
            logger_->error("GetConnectedDevice failed: {}", chip::ErrorStr(error));
        else if (step == Failure::kConnectionFailed)
            logger_->error("Failed to connect to device for batch read: {}", chip::ErrorStr(error));
        OnError(error);
    }

    // Reads one element as the type its row names. False means that the element has another type,
    // and `value` is then left untouched.
    static bool Decode(BasicValue kind, chip::TLV::TLVReader & data, json & value)
    {
        // Reading from a copy leaves the caller's reader where it was.
        chip::TLV::TLVReader reader(data);
        switch (kind)
        {
        case BasicValue::Text: {
            chip::CharSpan text;
            if (reader.Get(text) != CHIP_NO_ERROR)
                return false;
            // The span points into the received message, so the characters are copied before that
            // buffer goes away.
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

    const uint16_t endpointId_;
    // Shared with the waiting caller, because either side may finish first.
    std::shared_ptr<BasicAnswer> answer_;
    json result_;
    std::shared_ptr<spdlog::logger> logger_;
};

} // namespace

// Blocks the calling thread until the read on the Matter thread has answered or the wait runs out.
// It must not be called on the Matter thread, which would then wait for work that only it can do.
std::string MatterDeviceReader::ReadBasicInformationBatch(uint64_t nodeId, uint16_t endpointId)
{
    if (!initialized_)
        return NotInitializedReply();
    logger_->info("MatterDeviceReader: Reading basic information from device {} endpoint {} using batch read", nodeId, endpointId);

    // The read holds its own reference to the answer, so a reply that arrives after the timeout
    // still finds a live object.
    auto answer                     = std::make_shared<BasicAnswer>();
    std::future<std::string> future = answer->Future();
    CHIP_ERROR err = matter::core::DeviceRead::Post(std::make_unique<BasicInfoBatchRead>(commissioner_, nodeId, endpointId, answer));
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("Failed to schedule batch read: {}", chip::ErrorStr(err));
        // With no read scheduled, nothing else would fill the answer. Setting it here makes the
        // wait below return at once with the error reply.
        AnswerError(*answer, *logger_, err);
    }

    if (future.wait_for(waits_.basicInformation) != std::future_status::ready)
    {
        logger_->error("Timeout reading basic information batch");
        return R"({"error": "Timeout reading basic information"})";
    }
    // The future is ready at this point, so get does not block.
    return future.get();
}
