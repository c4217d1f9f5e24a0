/*
 * Accepts the self-test command for a smoke and CO alarm over HTTP. The request body yields a node
 * and endpoint, which are bound into a call on the agent; executeCommand receives that call
 * together with the response and the data describing the request.
 */
#include "api/http/handlers/SmokeCoAlarmHandlers.h"

#include "api/http/handlers/BodyFields.h"
#include "core/matter/MatterAgent.h"

namespace http = boost::beast::http;

namespace handlers {

SmokeCoAlarmHandlers::SmokeCoAlarmHandlers(MatterAgent & matterAgent, const nlohmann::json & config) : BaseHandler(matterAgent, config)
{}

void SmokeCoAlarmHandlers::RegisterRoutes(std::vector<Route> & routes)
{
    // Matched exactly, not as a prefix, and run on the waiter pool because sending the command may
    // wait on the device.
    routes.push_back({ http::verb::post, "/api/v1/smokecoalarm/self-test-request",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string &) { handleSelfTestRequest(rq, rs); }, false,
                       Wait::Device });
}

bool SmokeCoAlarmHandlers::parseCommandRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                               uint16_t & endpointId)
{
    return body::ReadNodeAndEndpoint(request, response, "Missing required field: nodeId", nodeId, endpointId);
}

void SmokeCoAlarmHandlers::handleSelfTestRequest(const HttpRequest & request, HttpResponse & response)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = 0;
    if (!parseCommandRequest(request, response, nodeId, endpointId))
        return;
    // The ids are captured by value, so the callable does not depend on this method's local
    // variables.
    executeCommand(
        "SmokeCoAlarm self-test-request",
        [this, nodeId, endpointId] { return matterAgent_.SendSmokeCoAlarmSelfTestRequest(nodeId, endpointId); }, response,
        commandRequestData(nodeId, endpointId));
}

} // namespace handlers
