// POST /api/v1/pairing/provision: registers a freshly paired node for an
// application, reads its basic information and network interfaces once (one
// retry each), records its addresses and answers with what is known of it.
#include "api/http/handlers/PairingHandlers.h"

#include "api/http/handlers/JsonNumbers.h"
#include "api/http/handlers/JsonRequest.h"
#include "api/http/handlers/ProvisionResponse.h"
#include "core/matter/MatterAgent.h"

#include <spdlog/spdlog.h>

#include <functional>
#include <thread>

namespace http = boost::beast::http;
using nlohmann::json;

namespace handlers {

namespace {

using Clock = std::chrono::steady_clock;

// The monotonic clock keeps a change of the system time out of the figures. The cast drops
// fractions, so 1.9 ms is reported as 1.
long long MillisSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

} // namespace

// Runs in a fixed order: validate, register, read twice, store addresses, wait for Online, build
// the reply. After validation, only a failed registration is answered with an error here; a read
// that gives null still leads to a success reply carrying null for that part. The calling thread
// is held through reads, retry delays and the online wait.
void PairingHandlers::handleProvision(const HttpRequest & request, HttpResponse & response, const std::string &)
{
    ServeJsonRequest(request, response, "Device provisioning failed", [&](const json & body) {
        // The order of the tests matters: operator[] on a const json must not be used with a
        // missing key, so contains() has to come first. A node id sent as a string, such as "5",
        // is refused here.
        if (!body.is_object() || !body.contains("nodeId") || !body["nodeId"].is_number())
            return setErrorResponse(response, http::status::bad_request, "Invalid request", "Missing 'nodeId' field or not a number");
        if (!body.contains("app") || !body["app"].is_string())
            return setErrorResponse(response, http::status::bad_request, "Invalid request", "Missing 'app' field or not a string");
        const std::string app = body["app"].get<std::string>();
        if (app.empty())
            return setErrorResponse(response, http::status::bad_request, "Invalid request", "'app' field cannot be empty");
        const auto maybeNodeId = JsonNumberToUnsigned(body["nodeId"]);
        if (!maybeNodeId)
            return setErrorResponse(response, http::status::bad_request, "Invalid parameter", "'nodeId' is out of range");
        const uint64_t nodeId = *maybeNodeId;

        const auto total      = Clock::now();
        // Nothing is read from the node until this succeeds, so a failure returns before any retry
        // delay is spent. The timer for the whole request also serves as the start of this step.
        const bool registered = matterAgent_.RegisterSingleNodeForPairing(app, nodeId, false);
        const long long registerMs = MillisSince(total);
        spdlog::info("[PROVISION-BENCH] node={} RegisterSingleNodeForPairing: {}ms (success={})", nodeId, registerMs, registered);
        if (!registered)
        {
            spdlog::error("Device {} registration failed for app {}", nodeId, app);
            return setErrorResponse(response, http::status::internal_server_error, "Device registration failed",
                                    "Failed to record device registration");
        }
        spdlog::info("Device {} registered successfully for app {}", nodeId, app);

        // Up to kProvisionReadAttempts reads; accept(parsed) picks the result or null.
        const auto readWithRetry = [&](const char * label, const std::function<std::string()> & read,
                                       const std::function<json(const json &)> & accept) -> json {
            // The delay falls between attempts and not after the last one: two attempts mean one
            // delay at most.
            for (int attempt = 1; attempt <= kProvisionReadAttempts; ++attempt)
            {
                json parsed;
                try
                {
                    // Only a parse error is handled here, and it ends the reading at once with
                    // null, whatever attempts remain. Another exception thrown by read() leaves
                    // this lambda and the rest of the handler is skipped.
                    parsed = json::parse(read());
                }
                catch (const json::parse_error & e)
                {
                    spdlog::warn("Failed to parse {} for node {}: {}", label, nodeId, e.what());
                    return nullptr;
                }
                // Null is the one signal for "try again", so accept must map every unusable reply
                // to null. A reply that is itself JSON null therefore counts as a failed read too.
                json result = accept(parsed);
                if (!result.is_null())
                    return result;
                if (attempt < kProvisionReadAttempts)
                {
                    spdlog::warn("{} read failed for node {}, retrying in {}s...", label, nodeId,
                                 std::chrono::duration_cast<std::chrono::seconds>(timings_.provisionReadRetryDelay).count());
                    sleepFor(timings_.provisionReadRetryDelay);
                }
                else
                    spdlog::warn("{} read failed for node {} after all attempts", label, nodeId);
            }
            return nullptr;
        };
        const auto hasError = [](const json & value) { return value.is_object() && value.contains("error"); };

        const auto basicStart = Clock::now();
        // Any parsed reply without an "error" key is taken as it is, with no check of its fields.
        // For example {"error": "x"} becomes null and is retried, while {} is accepted.
        const json basicInfo  = readWithRetry(
            "BasicInfo", [&] { return matterAgent_.ReadBasicInformationBatch(nodeId, 0); },
            [&](const json & parsed) { return hasError(parsed) ? json(nullptr) : parsed; });
        const long long basicMs = MillisSince(basicStart);
        spdlog::info("[PROVISION-BENCH] node={} ReadBasicInformationBatch: {}ms (success={})", nodeId, basicMs, !basicInfo.is_null());

        const auto networkStart       = Clock::now();
        // Keeps the inner array rather than the whole reply. An empty array is not null, so it
        // counts as a successful read and is not retried.
        const json networkInterfaces = readWithRetry(
            "NetworkInfo", [&] { return matterAgent_.ReadNetworkInterfaces(nodeId, 0); },
            [&](const json & parsed) {
                if (hasError(parsed) || !parsed.is_object() || !parsed.contains("networkInterfaces") ||
                    !parsed["networkInterfaces"].is_array())
                    return json(nullptr);
                return parsed["networkInterfaces"];
            });
        const long long networkMs = MillisSince(networkStart);
        spdlog::info("[PROVISION-BENCH] node={} ReadNetworkInterfaces: {}ms (success={})", nodeId, networkMs,
                     !networkInterfaces.is_null());

        // Null interfaces give two empty strings here, and both agent updates still run with those
        // values.
        const auto [ipv4, ipv6] = PrimaryAddresses(networkInterfaces);
        matterAgent_.UpdateDeviceIPs(nodeId, ipv4, ipv6);
        matterAgent_.UpdateNetworkInterfaces(nodeId, networkInterfaces, false);

        // "online" promises that a command sent now is accepted: the device
        // answered, and the agent must also treat it as Online (its
        // subscription may still be on the way).
        bool agentOnline = matterAgent_.IsDeviceOnline(nodeId);
        // Without basic information the state is "settingUp" whatever the agent says, so waiting
        // could not change the reply and is skipped.
        if (!basicInfo.is_null() && !agentOnline)
        {
            // Polls every 20 ms until the agent agrees or the time is up. The deadline is tested
            // before each sleep, so the wait can overrun it by one sleep and one check; a zero
            // wait skips the loop.
            const auto deadline = Clock::now() + timings_.provisionOnlineWait;
            while (!agentOnline && Clock::now() < deadline)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                agentOnline = matterAgent_.IsDeviceOnline(nodeId);
            }
            if (!agentOnline)
                spdlog::warn("Device {} answered but is not Online for the agent yet - reporting settingUp", nodeId);
        }

        const auto endpointsStart = Clock::now();
        const json endpoints      = EndpointsJson(matterAgent_.GetRegisteredDeviceEndpointClusters(app, nodeId));
        const long long endpointsMs = MillisSince(endpointsStart);
        spdlog::info("[PROVISION-BENCH] node={} GetEndpointClusters: {}ms", nodeId, endpointsMs);

        const json reply = BuildProvisionResponse(nodeId, basicInfo, networkInterfaces, endpoints, agentOnline);
        // This unchecked access relies on BuildProvisionResponse setting "isBridge" to a boolean
        // in every reply.
        if (reply["isBridge"].get<bool>())
            spdlog::info("Device {} is a bridge (has Aggregator endpoint)", nodeId);
        // The total also covers the online wait, which has no figure of its own, so the four steps
        // can add up to less. The two read figures include their retry delays.
        spdlog::info("[PROVISION-BENCH] node={} TOTAL: {}ms | register={}ms basicInfo={}ms network={}ms endpoints={}ms", nodeId,
                     MillisSince(total), registerMs, basicMs, networkMs, endpointsMs);
        spdlog::info("Device {} info retrieved with {} endpoints for app {}", nodeId, endpoints.size(), app);
        setSuccessResponse(response, reply);
    });
}

} // namespace handlers
