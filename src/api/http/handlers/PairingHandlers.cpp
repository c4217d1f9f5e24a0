/*
 * Serves the POST routes for pairing, unpairing, commissioning windows and manual codes. Each
 * handler shown here hands a lambda to ServeJsonRequest, which parses the body, runs the lambda on
 * the same thread and turns escaping exceptions into replies. The lambda checks the fields, calls
 * the Matter agent and writes the result. A helper that returns false or no value has already
 * written the error reply, so its caller returns at once. Node ids for pairing come from the
 * request or from the configuration; the other routes need one in the body.
 */
#include "api/http/handlers/PairingHandlers.h"

#include "api/http/handlers/JsonNumbers.h"
#include "api/http/handlers/JsonRequest.h"
#include "api/http/handlers/ManualCodeRequest.h"
#include "config/ConfigManager.h"
#include "core/matter/MatterAgent.h"
#include "core/matter/PairingOutcome.h"

#include <setup_payload/SetupPayload.h>
#include <spdlog/spdlog.h>

#include <limits>
#include <thread>

namespace http = boost::beast::http;
using nlohmann::json;

namespace handlers {

namespace {

constexpr const char * kInvalidRequest   = "Invalid request";
constexpr const char * kNodeIdNotNumber  = "Missing 'nodeId' field or not a number";
// Used when the configuration holds no matter.sdkPairing.nodeIdStart, or holds null there.
constexpr uint64_t kDefaultPairingNodeId = 1;

// Returns void so that the request lambdas, which return nothing, can write "return
// BadRequest(...)" to reply and stop in one statement.
void BadRequest(HttpResponse & response, const std::string & message)
{
    BaseHandler::setErrorResponse(response, http::status::bad_request, kInvalidRequest, message);
}

// The presence test comes before the lookup because operator[] on a const json must not be given a
// missing key.
bool HasNumber(const json & body, const char * name)
{
    return body.is_object() && body.contains(name) && body[name].is_number();
}

// Checks "app" as the pairing routes state it; false after a 400 reply.
bool CheckPairingApp(const json & body, HttpResponse & response)
{
    if (!body.contains("app") || !body["app"].is_string())
    {
        BadRequest(response, "'app' field is required and must be a string");
        return false;
    }
    // get_ref looks at the stored string without copying it; it would throw for another type,
    // which the check above rules out.
    if (body["app"].get_ref<const std::string &>().empty())
    {
        BadRequest(response, "'app' field cannot be empty");
        return false;
    }
    return true;
}

// Node id for the routes that act on an existing node. It is converted but not tested for being
// assignable, as pairingNodeId does: a fraction is cut, and a negative integer becomes its two's
// complement.
std::optional<uint64_t> NodeIdOf(const json & body, HttpResponse & response)
{
    if (!HasNumber(body, "nodeId"))
    {
        BadRequest(response, kNodeIdNotNumber);
        return std::nullopt;
    }
    const auto nodeId = JsonNumberToUnsigned(body["nodeId"]);
    if (!nodeId)
        BaseHandler::setErrorResponse(response, http::status::bad_request, "Invalid parameter", "'nodeId' is out of range");
    return nodeId;
}

// Leaves out the parts that are empty, so a client sees just the keys that carry something.
json HintJson(const matter::core::UnreachableHint & hint)
{
    json discovery = json::object();
    if (!hint.targetAddress.empty())
        discovery["targetAddress"] = hint.targetAddress;
    if (!hint.discoveredOnInterface.empty())
        discovery["discoveredOnInterface"] = hint.discoveredOnInterface;
    if (!hint.responderAddresses.empty())
        discovery["responderAddresses"] = hint.responderAddresses;
    return discovery;
}

} // namespace

PairingHandlers::PairingHandlers(MatterAgent & matterAgent, const nlohmann::json & config) : BaseHandler(matterAgent, config) {}

void PairingHandlers::RegisterRoutes(std::vector<Route> & routes)
{
    using Method = void (PairingHandlers::*)(const HttpRequest &, HttpResponse &, const std::string &);
    const auto add = [this, &routes](const char * path, Method method, bool isPrefix, Wait wait = Wait::Device) {
        // The stored lambda copies the method pointer and captures this, not the routes reference,
        // so it stays valid after this function returns but needs the handler object to outlive
        // the route table.
        routes.push_back({ http::verb::post, path,
                           [this, method](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { (this->*method)(rq, rs, t); },
                           isPrefix, wait });
    };
    // The two pairing routes are registered as prefixes; the others are not.
    add("/api/v1/pairing/code", &PairingHandlers::handlePairingCode, true);
    add("/api/v1/pairing/onnetwork", &PairingHandlers::handlePairingOnNetwork, true);
    add("/api/v1/pairing/provision", &PairingHandlers::handleProvision, false);
    add("/api/v1/pairing/unpair", &PairingHandlers::handleUnpair, false);
    add("/api/v1/pairing/open-commissioning-window", &PairingHandlers::handleOpenCommissioningWindow, false);
    // Computed by the commissioner alone, no device involved.
    add("/api/v1/payload/generate-manualcode", &PairingHandlers::handleGenerateManualCode, false, Wait::None);
    add("/api/v1/administratorcommissioning/revoke-commissioning", &PairingHandlers::handleRevokeCommissioning, false);
}

// For example " 123-45" gives 123, while "-5", "abc" and an empty string give none, since the
// first character after the white space must be a digit.
std::optional<uint64_t> PairingHandlers::ParseDecimalPrefix(const std::string & text)
{
    std::size_t i = 0;
    // isspace is undefined for negative values other than EOF, hence the cast to unsigned char.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == text.size() || text[i] < '0' || text[i] > '9')
        return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tests value * 10 + digit against the limit without computing it, since the product
        // itself could wrap. At 1844674407370955161 a next digit of 5 gives exactly the 64-bit
        // maximum and passes; a 6 lowers the bound to 1844674407370955160 and yields none.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Blocks the calling thread for the whole pause.
void PairingHandlers::sleepFor(std::chrono::milliseconds pause) const
{
    std::this_thread::sleep_for(pause);
}

// Hands back JSON, not an integer, so that the caller's range check sees the value before any
// conversion. The body must already be known to be an object.
json PairingHandlers::requestedNodeId(const json & body, bool & isDefault) const
{
    isDefault = !body.contains("nodeId");
    if (!isDefault)
        return body["nodeId"];
    // Copied out under the lock: POST /api/config may replace "matter" meanwhile.
    const json configured = ConfigManager::readDocument(config_, [](const json & document) -> json {
        if (!document.is_object())
            return nullptr;
        const auto matter = document.find("matter");
        if (matter == document.end() || !matter->is_object())
            return nullptr;
        const auto sdkPairing = matter->find("sdkPairing");
        if (sdkPairing == matter->end() || !sdkPairing->is_object())
            return nullptr;
        const auto start = sdkPairing->find("nodeIdStart");
        return start == sdkPairing->end() ? json(nullptr) : *start;
    });
    if (configured.is_null())
        return kDefaultPairingNodeId;
    // A nodeIdStart such as "5" in quotes is not converted. The type error it raises here reaches
    // ServeJsonRequest, which answers 400 "Invalid JSON" although the mistake lies in the
    // configuration.
    if (!configured.is_number())
        (void) configured.get<uint64_t>(); // throws the reader's type error
    return configured;
}

// The checks run from cheap to costly: type of "nodeId", then "app", then the id's range, and the
// agent's registry last. The order also fixes which error a request with several mistakes
// receives.
bool PairingHandlers::pairingNodeId(const json & body, uint64_t & nodeId, HttpResponse & response) const
{
    if (body.contains("nodeId") && !body["nodeId"].is_number())
    {
        BadRequest(response, "'nodeId' field must be a number");
        return false;
    }
    if (!CheckPairingApp(body, response))
        return false;
    bool isDefault     = false;
    const json request = requestedNodeId(body, isDefault);
    // Has to run on the JSON value: converted first, -1 would become 18446744073709551615 and its
    // sign would be lost. Passing it also means that the conversion below yields a value to
    // dereference.
    if (!IsAssignableNodeId(request))
    {
        setErrorResponse(response, http::status::bad_request, "Invalid parameter",
                         std::string(isDefault ? "The default pairing node id (matter.sdkPairing.nodeIdStart)" : "'nodeId'") +
                             " must be an operational node id from 1 to 0xFFFFFFEFFFFFFFFF, other than the controller's own " +
                             "112233");
        return false;
    }
    nodeId = *JsonNumberToUnsigned(request);
    // The default is the same id every time: a second pairing would reuse the id of a paired device.
    if (isDefault && matterAgent_.IsNodeRegistered(nodeId))
    {
        setErrorResponse(response, http::status::conflict, "NODE_ID_IN_USE",
                         "The default pairing node id " + std::to_string(nodeId) +
                             " is already registered; send an explicit 'nodeId' for this device");
        return false;
    }
    return true;
}

// Parsing serves only to choose the status; the agent's text goes out unchanged. A top-level
// "error" key gives 500 whatever its value, and text that is not JSON is replaced by a fixed
// error.
void PairingHandlers::passAgentReply(const std::string & reply, HttpResponse & response)
{
    json parsed;
    try
    {
        parsed = json::parse(reply);
    }
    catch (const json::parse_error &)
    {
        setErrorResponse(response, http::status::internal_server_error, "Internal error", "Invalid response from Matter agent");
        return;
    }
    response.result(parsed.is_object() && parsed.contains("error") ? http::status::internal_server_error : http::status::ok);
    response.body() = reply;
}

// Pairs by setup payload. All request checks finish before PairDevice is called, so a refused
// request does not reach the agent.
void PairingHandlers::handlePairingCode(const HttpRequest & request, HttpResponse & response, const std::string &)
{
    ServeJsonRequest(request, response, "Pairing code execution failed", [&](const json & body) {
        if (!body.is_object() || !body.contains("payload") || !body["payload"].is_string())
            return BadRequest(response, "Missing 'payload' field or not a string");
        uint64_t nodeId = 0;
        if (!pairingNodeId(body, nodeId, response))
            return;

        const matter::core::PairingOutcome outcome = matterAgent_.PairDevice(nodeId, body["payload"].get<std::string>());
        if (outcome.success)
        {
            // Holds the reply back, 2000 ms by default, so the client hears of success only after
            // the pause.
            sleepFor(timings_.pairingSettle);
            spdlog::info("SDK pairing complete for node {}", nodeId);
            json reply{ { "message", "SDK pairing complete" } };
            if (!outcome.hint.Empty())
                reply["discovery"] = HintJson(outcome.hint);
            setSuccessResponse(response, reply);
            return;
        }
        // Kept apart from the other failures because the client can simply retry: Retry-After asks
        // it to wait one second. Other failures get a 500 with a body built from the outcome.
        if (outcome.code == matter::core::PairingFailureCode::CommissioningInProgress)
        {
            setErrorResponse(response, http::status::bad_request, "COMMISSIONING_IN_PROGRESS",
                             "Another commissioning is already in progress");
            response.set(http::field::retry_after, "1");
            return;
        }
        response.result(http::status::internal_server_error);
        response.body() = dumpCompact(matter::core::CommissioningFailureBody(outcome));
    });
}

// Pairs on the network by PIN, taken as a number or as a string. The PIN is judged before the node
// id, so a request with both wrong is told about the PIN.
void PairingHandlers::handlePairingOnNetwork(const HttpRequest & request, HttpResponse & response, const std::string &)
{
    ServeJsonRequest(request, response, "OnNetwork pairing execution failed", [&](const json & body) {
        if (!body.is_object() || !body.contains("payload"))
            return BadRequest(response, "Missing 'payload' field");
        const json & payload = body["payload"];
        std::optional<uint64_t> pin;
        // The string form follows ParseDecimalPrefix, so "20202021abc" is read as 20202021. In the
        // number form -1 turns into the 64-bit maximum, which the 32-bit limit below refuses.
        if (payload.is_string())
            pin = ParseDecimalPrefix(payload.get<std::string>());
        else if (payload.is_number())
            pin = JsonNumberToUnsigned(payload);
        else
            return BadRequest(response, "'payload' must be a setup PIN code number or numeric string");
        if (!pin)
            return BadRequest(response, "'payload' must be a valid setup PIN code number");
        // Checked whole: narrowing first would turn 4315169317 into 20202021.
        if (*pin > std::numeric_limits<uint32_t>::max() || !chip::PayloadContents::IsValidSetupPIN(static_cast<uint32_t>(*pin)))
            return setErrorResponse(response, http::status::bad_request, "Invalid parameter",
                                    "'payload' is not a valid setup PIN code (1 to 99999998, not a trivial sequence)");
        uint64_t nodeId = 0;
        if (!pairingNodeId(body, nodeId, response))
            return;

        // Failure here comes as plain text, sent under "message" with a 500; a commissioning
        // already in progress gets no reply of its own as it does in handlePairingCode.
        const auto [ok, error] = matterAgent_.PairDeviceOnNetworkWithError(nodeId, static_cast<uint32_t>(*pin));
        if (!ok)
        {
            response.result(http::status::internal_server_error);
            response.body() = dumpCompact(json{ { "message", error } });
            return;
        }
        sleepFor(timings_.pairingSettle);
        spdlog::info("SDK pairing complete for node {}", nodeId);
        setSuccessResponse(response, json{ { "message", "SDK pairing complete" } });
    });
}

void PairingHandlers::handleUnpair(const HttpRequest & request, HttpResponse & response, const std::string &)
{
    ServeJsonRequest(request, response, "Unpair execution failed", [&](const json & body) {
        const auto nodeId = NodeIdOf(body, response);
        if (!nodeId)
            return;
        const bool ok = matterAgent_.UnpairDevice(*nodeId);
        // A failed unpairing is reported in "status" and "message" of an ordinary reply, not as an
        // HTTP error, unlike a failed revoke.
        setSuccessResponse(response, json{ { "status", ok ? "ok" : "error" },
                                           { "nodeId", *nodeId },
                                           { "message", ok ? "Device unpaired successfully" : "Failed to unpair device" } });
    });
}

void PairingHandlers::handleOpenCommissioningWindow(const HttpRequest & request, HttpResponse & response, const std::string &)
{
    ServeJsonRequest(request, response, "Open commissioning window execution failed", [&](const json & body) {
        const auto nodeId = NodeIdOf(body, response);
        if (!nodeId)
            return;
        if (!HasNumber(body, "timeout"))
            return BadRequest(response, "Missing 'timeout' field or not a number");
        // Fractions count here, so 0.5 and 43200.5 are refused and 59.9 passes, to be cut to 59.
        // The upper limit is below 65535, which is why the narrowing to uint16_t loses nothing.
        if (!JsonNumberWithin(body["timeout"], 1, kMaxWindowTimeoutSeconds))
            return BadRequest(response, "Timeout must be between 1 and 43200 seconds (12 hours)");
        const auto timeout = static_cast<uint16_t>(*JsonNumberToUnsigned(body["timeout"]));
        passAgentReply(matterAgent_.OpenCommissioningWindow(*nodeId, timeout), response);
    });
}

// Fields that were not given reach the agent as their markers, 255 or 65535, so it has to be able
// to tell these from real values.
void PairingHandlers::handleGenerateManualCode(const HttpRequest & request, HttpResponse & response, const std::string &)
{
    ServeJsonRequest(request, response, "Generate manual code execution failed", [&](const json & body) {
        ManualCodeRequest fields;
        if (!ParseManualCodeRequest(body, fields, response))
            return;
        passAgentReply(matterAgent_.GenerateManualCode(fields.existingPayload, fields.discriminator, fields.setupPinCode, fields.version,
                                                       fields.vendorId, fields.productId, fields.commissioningMode,
                                                       fields.forceShortCode, fields.allowInvalidPayload),
                       response);
    });
}

void PairingHandlers::handleRevokeCommissioning(const HttpRequest & request, HttpResponse & response, const std::string &)
{
    ServeJsonRequest(request, response, "Revoke commissioning execution failed", [&](const json & body) {
        const auto nodeId = NodeIdOf(body, response);
        if (!nodeId)
            return;
        // The agent reports only true or false, so the 500 carries a fixed text with no cause.
        if (!matterAgent_.SendAdministratorCommissioningRevokeCommissioning(*nodeId))
        {
            setErrorResponse(response, http::status::internal_server_error, "Command execution failed", "Failed to revoke commissioning");
            return;
        }
        setSuccessResponse(response,
                           json{ { "status", "ok" }, { "nodeId", *nodeId }, { "message", "Commissioning revoked successfully" } });
    });
}

} // namespace handlers
