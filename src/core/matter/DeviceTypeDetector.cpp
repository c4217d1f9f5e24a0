/*
 * Learns a node's Thread routing role, or whether it is an intermittently connected device, by
 * reading one attribute while the caller blocks. Both questions share one template, and a small
 * struct of static members supplies the path to read, the mapping from report to result, the
 * fallback results and the log lines. The caller's thread posts the read and waits on a future;
 * the Matter thread connects, sends the request and handles the callbacks. The two sides share a
 * one-shot answer, so the first result offered decides and later ones are dropped. A wait that
 * runs out does not cancel the read, which goes on and frees itself when it ends.
 */
#include "core/matter/DeviceTypeDetector.h"

#include "core/matter/DeviceRead.h"

#include "utils/LoggerFactory.h"

#include <app/InteractionModelEngine.h>
#include <app/OperationalDeviceProxy.h>
#include <app/ReadClient.h>
#include <app/ReadPrepareParams.h>
#include <lib/support/CHIPMem.h>

#include <atomic>
#include <future>
#include <memory>

namespace matter {
namespace core {

namespace {

// Ten seconds for the read itself. The default DETECTION_WAIT of 30 s is longer because it also
// has to cover setting up the session.
constexpr auto kDetectionReadTimeout = chip::System::Clock::Milliseconds32(10000);
// ClusterRevision is a global attribute that Matter requires on every cluster, so a successful
// read of it proves that the cluster is there.
constexpr chip::AttributeId kClusterRevisionAttributeId = chip::app::Clusters::Globals::Attributes::ClusterRevision;

// The local static is created on first use, and C++ makes that initialization thread-safe. This
// matters because the caller's thread and the Matter thread both log through it.
std::shared_ptr<spdlog::logger> & DetectorLogger()
{
    static std::shared_ptr<spdlog::logger> logger = LoggerFactory::GetLogger("device-type-detector");
    return logger;
}

// Folds the raw enum into the classes that CalculateSubscriptionIntervals tells apart. A router
// (5) becomes Thread and gets a ceiling of 300 s; an unassigned node (1) is grouped with sleepy
// ones and gets 600 s. Values above 6 fall to default and count as WiFi, just like 0.
RoutingRole RoutingRoleFromRawValue(uint8_t raw)
{
    switch (raw)
    {
    case DeviceTypeDetector::ROUTING_ROLE_UNASSIGNED:
    case DeviceTypeDetector::ROUTING_ROLE_SLEEPY_END_DEVICE:
        return RoutingRole::SleepyEndDevice;
    case DeviceTypeDetector::ROUTING_ROLE_END_DEVICE:
    case DeviceTypeDetector::ROUTING_ROLE_REED:
    case DeviceTypeDetector::ROUTING_ROLE_ROUTER:
    case DeviceTypeDetector::ROUTING_ROLE_LEADER:
        return RoutingRole::Thread;
    case DeviceTypeDetector::ROUTING_ROLE_UNSPECIFIED:
    default:
        return RoutingRole::WiFi;
    }
}

// What tells one detection from the other: its read, how its answers map to a
// result, and its log lines.
struct RoutingRoleDetection
{
    using Result = RoutingRole;
    // The three fallbacks differ on purpose in effect: Unknown leads to the 600 s battery ceiling,
    // WiFi to 300 s. Unknown covers a detection that could not run or did not answer in time.
    static constexpr Result kFailed            = RoutingRole::Unknown;
    static constexpr Result kConnectionFailed  = RoutingRole::WiFi;
    // Offered when the read errors or finishes. It takes effect only if no report has set the
    // answer before, as with a node that has no Thread diagnostics to report.
    static constexpr Result kEndedWithoutValue = RoutingRole::WiFi;

    // The invalid endpoint id acts as a wildcard, so the cluster is found on whichever endpoint
    // serves it. A wildcard that matches nothing produces no report instead of an error status,
    // and the result is then kEndedWithoutValue.
    static chip::app::AttributePathParams Path()
    {
        return chip::app::AttributePathParams(chip::kInvalidEndpointId, DeviceTypeDetector::THREAD_NETWORK_DIAGNOSTICS_CLUSTER_ID,
                                              DeviceTypeDetector::ROUTING_ROLE_ATTRIBUTE_ID);
    }

    // A report that arrives but cannot be used gives Unknown, unlike a missing report, which gives
    // WiFi. Get also fails on a TLV null, so a null role ends as Unknown too.
    static Result FromReport(chip::TLV::TLVReader * data, const chip::app::StatusIB & status)
    {
        auto & logger = DetectorLogger();
        if (status.IsFailure() || data == nullptr)
        {
            logger->warn("Failed to read routing role attribute: {}", chip::ErrorStr(status.ToChipError()));
            return RoutingRole::Unknown;
        }
        uint8_t raw    = 0;
        CHIP_ERROR err = data->Get(raw);
        if (err != CHIP_NO_ERROR)
        {
            logger->warn("Failed to decode routing role: {}", chip::ErrorStr(err));
            return RoutingRole::Unknown;
        }
        logger->info("Read routing role value: {}", raw);
        return RoutingRoleFromRawValue(raw);
    }

    static void LogStart(uint64_t nodeId) { DetectorLogger()->info("DetectRoutingRole: Detecting routing role for node {}", nodeId); }
    static void LogScheduleFailed(CHIP_ERROR err)
    {
        DetectorLogger()->error("Failed to schedule routing role detection: {}", chip::ErrorStr(err));
    }
    static void LogTimeout(uint64_t nodeId) { DetectorLogger()->warn("DetectRoutingRole: Timeout waiting for node {}", nodeId); }
    static void LogResult(uint64_t nodeId, Result role)
    {
        DetectorLogger()->info("DetectRoutingRole: Node {} has routing role {}", nodeId, static_cast<int>(role));
    }
    static void LogConnectionFailed(CHIP_ERROR err)
    {
        DetectorLogger()->warn("Failed to connect to device for routing role detection: {}", chip::ErrorStr(err));
    }
    static void LogConnected() { DetectorLogger()->info("Device connected, reading routing role attribute"); }
    static void LogSendFailed(CHIP_ERROR err)
    {
        DetectorLogger()->error("Failed to send routing role read request: {}", chip::ErrorStr(err));
    }
    static void LogReadError(CHIP_ERROR err) { DetectorLogger()->warn("Routing role read error: {}", chip::ErrorStr(err)); }
    static void LogReadDone() { DetectorLogger()->debug("Routing role read completed"); }
};

struct IcdDetection
{
    using Result = bool;
    // All three fallbacks are false, so true can come only from a report with a success status.
    static constexpr Result kFailed            = false;
    static constexpr Result kConnectionFailed  = false;
    static constexpr Result kEndedWithoutValue = false;

    // The path names endpoint 0 instead of a wildcard, so a node without the cluster answers with
    // a failure status, which FromReport turns into false.
    static chip::app::AttributePathParams Path()
    {
        return chip::app::AttributePathParams(0, DeviceTypeDetector::ICD_MANAGEMENT_CLUSTER_ID, kClusterRevisionAttributeId);
    }

    // The cluster's presence is the answer; its revision is not looked at.
    static Result FromReport(chip::TLV::TLVReader *, const chip::app::StatusIB & status)
    {
        if (status.IsFailure())
            return false;
        DetectorLogger()->info("ICD Management cluster exists, device is an ICD");
        return true;
    }

    static void LogStart(uint64_t nodeId) { DetectorLogger()->info("DetectICD: Checking if node {} is an ICD", nodeId); }
    static void LogScheduleFailed(CHIP_ERROR err) { DetectorLogger()->error("Failed to schedule ICD detection: {}", chip::ErrorStr(err)); }
    static void LogTimeout(uint64_t nodeId) { DetectorLogger()->warn("DetectICD: Timeout waiting for node {}", nodeId); }
    static void LogResult(uint64_t nodeId, Result isIcd)
    {
        DetectorLogger()->info("DetectICD: Node {} is {} ICD", nodeId, isIcd ? "an" : "not an");
    }
    static void LogConnectionFailed(CHIP_ERROR err)
    {
        DetectorLogger()->debug("Failed to connect to device for ICD detection: {}", chip::ErrorStr(err));
    }
    static void LogConnected() { DetectorLogger()->info("Device connected, checking for ICD Management cluster"); }
    static void LogSendFailed(CHIP_ERROR err) { DetectorLogger()->debug("Failed to send ICD check request: {}", chip::ErrorStr(err)); }
    static void LogReadError(CHIP_ERROR err)
    {
        DetectorLogger()->debug("ICD check error (expected if not ICD): {}", chip::ErrorStr(err));
    }
    static void LogReadDone() { DetectorLogger()->debug("ICD check completed"); }
};

// Detection is a compile-time policy that is never instantiated: a new one must provide Result,
// the three fallback constants, Path, FromReport and the Log functions used below.
template <typename Detection>
class Detector
{
public:
    using Result = typename Detection::Result;
    using Answer = ReadAnswer<Result>;

    // The detection read on the Matter thread; answers once, frees itself
    // (and its read client) when the read ends.
    class Read : public DeviceRead, public chip::app::ReadClient::Callback
    {
    public:
        Read(chip::Controller::DeviceController * controller, uint64_t nodeId, std::shared_ptr<Answer> answer) :
            DeviceRead(controller, nodeId), answer_(std::move(answer))
        {}

        // Runs once per reported attribute. With the wildcard path several endpoints may report,
        // and the first report settles the answer.
        void OnAttributeData(const chip::app::ConcreteDataAttributePath &, chip::TLV::TLVReader * data,
                             const chip::app::StatusIB & status) override
        {
            answer_->Set(Detection::FromReport(data, status));
        }

        // Does not free anything: ReadClient follows OnError with OnDone, and the cleanup belongs
        // there. Freeing here would leave OnDone running on a deleted object.
        void OnError(CHIP_ERROR error) override
        {
            Detection::LogReadError(error);
            answer_->Set(Detection::kEndedWithoutValue);
        }

        // The last callback of a read that was sent. The Set here matters only if neither a report
        // nor an error came before it. The client goes first because it refers to this object as
        // its callback; Finish then deletes this, so no member may be touched after it.
        void OnDone(chip::app::ReadClient * client) override
        {
            Detection::LogReadDone();
            answer_->Set(Detection::kEndedWithoutValue);
            chip::Platform::Delete(client);
            Finish();
        }

    private:
        void LogConnected() const override { Detection::LogConnected(); }

        CHIP_ERROR StartRead(chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & sessionHandle) override
        {
            chip::OperationalDeviceProxy proxy(&exchangeMgr, sessionHandle);
            chip::app::ReadClient * client = chip::Platform::New<chip::app::ReadClient>(
                chip::app::InteractionModelEngine::GetInstance(), proxy.GetExchangeManager(), *this,
                chip::app::ReadClient::InteractionType::Read);
            if (client == nullptr)
            {
                DetectorLogger()->error("Failed to create ReadClient");
                return CHIP_ERROR_NO_MEMORY;
            }

            // The parameters only point at this local path. That is enough for a one-time read,
            // whose request is encoded before SendRequest returns.
            chip::app::AttributePathParams path = Detection::Path();
            chip::app::ReadPrepareParams params(sessionHandle);
            params.mpAttributePathParamsList    = &path;
            params.mAttributePathParamsListSize = 1;
            params.mTimeout                     = kDetectionReadTimeout;

            // A failed SendRequest brings no OnDone, so the client has to be deleted here. The
            // returned error makes the base class end the read through OnFailure(kStartFailed),
            // which supplies the answer.
            CHIP_ERROR err = client->SendRequest(params);
            if (err != CHIP_NO_ERROR)
            {
                Detection::LogSendFailed(err);
                chip::Platform::Delete(client);
            }
            // Sent: the client lives until OnDone, which may already have run.
            return err;
        }

        // A node that could not be reached gets its own result: for the routing role that is WiFi,
        // where the other failures give Unknown. kStartFailed is not logged here because StartRead
        // has already done so.
        void OnFailure(Failure step, CHIP_ERROR error) override
        {
            if (step == Failure::kConnectionFailed)
            {
                Detection::LogConnectionFailed(error);
                answer_->Set(Detection::kConnectionFailed);
                return;
            }
            if (step == Failure::kConnectRefused)
                DetectorLogger()->error("Failed to initiate device connection: {}", chip::ErrorStr(error));
            answer_->Set(Detection::kFailed);
        }

        // Shared with the waiting caller. After a time-out the caller drops its reference, and
        // this one keeps the answer alive for a late Set.
        std::shared_ptr<Answer> answer_;
    };

    // Blocks the calling thread for at most about `wait`. The posted read must be able to proceed
    // on the Matter thread meanwhile.
    static Result Run(chip::Controller::DeviceController * controller, uint64_t nodeId, std::chrono::milliseconds wait)
    {
        auto & logger = DetectorLogger();
        if (controller == nullptr)
        {
            logger->error("DeviceTypeDetector: Controller is null");
            return Detection::kFailed;
        }
        Detection::LogStart(nodeId);

        // The answer is created outside the read because the read may already be deleted by the
        // time the caller looks at the future.
        auto answer    = std::make_shared<Answer>();
        auto future    = answer->Future();
        CHIP_ERROR err = DeviceRead::Post(std::make_unique<Read>(controller, nodeId, answer));
        if (err != CHIP_NO_ERROR)
        {
            Detection::LogScheduleFailed(err);
            return Detection::kFailed;
        }

        // The read is left running, and its later answer goes to a future that nobody reads. For
        // the routing role a time-out therefore gives Unknown, even if the connection fails a
        // moment later and would have meant WiFi.
        if (future.wait_for(wait) != std::future_status::ready)
        {
            Detection::LogTimeout(nodeId);
            return Detection::kFailed;
        }
        Result result = future.get();
        Detection::LogResult(nodeId, result);
        return result;
    }
};

} // namespace

// For example, a node reporting 2 gives SleepyEndDevice, for which CalculateSubscriptionIntervals
// returns 1 to 600 s.
RoutingRole DeviceTypeDetector::DetectRoutingRole(chip::Controller::DeviceController * controller, uint64_t nodeId, uint8_t,
                                                  std::chrono::milliseconds wait)
{
    return Detector<RoutingRoleDetection>::Run(controller, nodeId, wait);
}

// A true result outweighs the routing role in CalculateSubscriptionIntervals: the bounds become 0
// to 3600 s whatever the role is. A false one leaves the choice to the role.
bool DeviceTypeDetector::DetectICD(chip::Controller::DeviceController * controller, uint64_t nodeId, uint8_t,
                                   std::chrono::milliseconds wait)
{
    return Detector<IcdDetection>::Run(controller, nodeId, wait);
}

} // namespace core
} // namespace matter
