/*
 * Serves the request that makes a device identify itself and the list of devices doing so now. A
 * command request is parsed and range-checked completely before executeCommand gets a callback
 * that sends it through matterAgent_. The list is read from matterAgent_ directly, and an
 * exception on that path becomes a 500 reply.
 */
#include "api/http/handlers/IdentifyHandlers.h"

#include "api/http/handlers/BodyFields.h"
#include "core/matter/MatterAgent.h"

namespace http = boost::beast::http;

namespace handlers {

namespace {

constexpr uint64_t kMaxUint16 = 65535;

// An integer JSON number (not a floating one) from lo to hi, judged as sent.
bool IsIntegerInRange(const nlohmann::json & value, int64_t lo, uint64_t hi)
{
    return value.is_number_integer() && body::IsWholeInRange(value, lo, hi);
}

void Refuse(HttpResponse & response, const char * error, const char * message)
{
    BaseHandler::setErrorResponse(response, http::status::bad_request, error, message);
}

} // namespace

IdentifyHandlers::IdentifyHandlers(MatterAgent & matterAgent, const nlohmann::json & config) : BaseHandler(matterAgent, config) {}

void IdentifyHandlers::RegisterRoutes(std::vector<Route> & routes)
{
    // The lambdas capture this, so the handler object must outlive the routes.
    routes.push_back({ http::verb::post, "/api/v1/identify/identify",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string &) { handleIdentifyIdentify(rq, rs); }, false,
                       Wait::Device });
    routes.push_back({ http::verb::get, "/api/v1/identify/active",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string &) { handleIdentifyActive(rq, rs); }, false });
}

bool IdentifyHandlers::parseIdentifyRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                            uint16_t & endpointId, uint16_t & identifyTime)
{
    nlohmann::json doc;
    try
    {
        doc = parseJsonBody(request.body());
    }
    catch (const nlohmann::json::exception & e)
    {
        // The temporary string lives until the end of this statement, so the pointer from c_str()
        // is valid throughout the call.
        Refuse(response, "Invalid JSON", (std::string("Failed to parse JSON body: ") + e.what()).c_str());
        return false;
    }
    // This has to come before the lookups: doc is not const, so operator[] would insert a null for
    // a missing name.
    if (!body::HasAll(doc, { "nodeId", "endpointId", "identifyTime" }))
    {
        Refuse(response, "Missing required fields", "Request must contain nodeId, endpointId, and identifyTime");
        return false;
    }
    const nlohmann::json & node = doc["nodeId"];
    // The unsigned form is read as uint64_t because a large id would turn negative as int64_t:
    // 18446744073709551615 would read as -1 and be refused. Zero, negative and floating numbers
    // such as 5.0 fail.
    const bool positive         = node.is_number_unsigned() ? node.get<uint64_t>() > 0 : node.is_number_integer() && node.get<int64_t>() > 0;
    if (!positive)
    {
        Refuse(response, "Invalid nodeId", "nodeId must be a positive integer");
        return false;
    }
    if (!IsIntegerInRange(doc["endpointId"], 0, kMaxUint16))
    {
        Refuse(response, "Invalid endpointId", "endpointId must be an integer between 0 and 65535");
        return false;
    }
    // Zero is accepted; in Matter it ends an identification that is under way.
    if (!IsIntegerInRange(doc["identifyTime"], 0, kMaxUint16))
    {
        Refuse(response, "Invalid identifyTime", "identifyTime must be an integer between 0 and 65535 seconds");
        return false;
    }
    // The out-values are written only after every check has passed. The ranges are tested before
    // narrowing, since 65536 would become 0 as a uint16_t.
    nodeId       = node.get<uint64_t>();
    endpointId   = doc["endpointId"].get<uint16_t>();
    identifyTime = doc["identifyTime"].get<uint16_t>();
    return true;
}

void IdentifyHandlers::handleIdentifyIdentify(const HttpRequest & request, HttpResponse & response)
{
    uint64_t nodeId       = 0;
    uint16_t endpointId   = 0;
    uint16_t identifyTime = 0;
    if (!parseIdentifyRequest(request, response, nodeId, endpointId, identifyTime))
        return;
    nlohmann::json data  = commandRequestData(nodeId, endpointId);
    data["identifyTime"] = identifyTime;
    // The callback copies the three values, so it does not refer to this function's locals, but it
    // does need the handler itself to be alive.
    executeCommand(
        "Identify identify",
        [this, nodeId, endpointId, identifyTime] { return matterAgent_.SendIdentifyIdentify(nodeId, endpointId, identifyTime); },
        response, data);
}

void IdentifyHandlers::handleIdentifyActive(const HttpRequest &, HttpResponse & response)
{
    try
    {
        // Starting from an array makes the reply [] rather than null when no device is
        // identifying. The response is filled only once the list is complete.
        nlohmann::json nodes = nlohmann::json::array();
        for (const auto & active : matterAgent_.GetActiveIdentifies())
            nodes.push_back({ { "nodeId", active.nodeId }, { "remainingSeconds", active.remainingSeconds } });
        setSuccessResponse(response, { { "nodes", nodes } });
    }
    catch (const std::exception & e)
    {
        setErrorResponse(response, http::status::internal_server_error, "Identify list failed", e.what());
    }
}

} // namespace handlers
