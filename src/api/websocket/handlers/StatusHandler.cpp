/*
 * Answers three queries by reading from the agent and wrapping the result in a reply.
 * device-status and device-info take a node id from data[0], while registered-devices ignores the
 * data and uses the session's x-source. Agent text is parsed before it is embedded, so clients
 * receive nested JSON and not a quoted string. In device-info the basic information is required
 * and the network information optional, which decides whether a failure ends the request or just
 * leaves a field out.
 */
#include "api/websocket/handlers/StatusHandler.h"
#include "utils/LogExcerpt.h"

#include "api/websocket/WebSocketSession.h"
#include "core/matter/MatterAgent.h"
#include "utils/BoundedJson.h"

namespace websocket_handlers {

namespace {

// Endpoint 0 is the root node endpoint in Matter, which describes the node as a whole; both
// device-info reads go there.
constexpr uint16_t kRootEndpoint = 0;

} // namespace

bool StatusHandler::canHandle(const std::string & type, const std::string & name) const
{
    return type == "query" && (name == "device-status" || name == "registered-devices" || name == "device-info");
}

nlohmann::json StatusHandler::handleMessage(const std::shared_ptr<WebSocketSession> & session, const std::string & type,
                                            const std::string & name, const nlohmann::json & data)
{
    logInfo("Processing message - type: " + type + ", name: " + name);
    if (name == "device-status")
        return handleDeviceStatus(session, data);
    if (name == "registered-devices")
        return handleRegisteredDevices(session);
    if (name == "device-info")
        return handleDeviceInfo(session, data);
    return createErrorResponse("unknown_message", nlohmann::json::array({ "Unknown message name: " + name }));
}

// The null test must come first, since readNodeId takes a reference to the object.
bool StatusHandler::extractNodeId(const nlohmann::json & data, uint64_t & nodeId) const
{
    const nlohmann::json * object = firstObject(data);
    return object != nullptr && readNodeId(*object, nodeId);
}

nlohmann::json StatusHandler::handleDeviceStatus(const std::shared_ptr<WebSocketSession> &, const nlohmann::json & data)
{
    logInfo("Processing device-status query");
    uint64_t nodeId = 0;
    if (!extractNodeId(data, nodeId))
        return createErrorResponse("invalid_format", nlohmann::json::array({ "Invalid nodeId format in data" }));
    nlohmann::json status;
    try
    {
        // Only text that fails to parse becomes an error reply. Whatever JSON the agent returns is
        // passed on under "status" without a look at its content, unlike in handleDeviceInfo.
        status = utils::ParseJson(matterAgent_.ReadDeviceStatus(nodeId, true));
    }
    catch (const nlohmann::json::parse_error & e)
    {
        logError(std::string("Failed to parse device status: ") + e.what());
        return createErrorResponse("processing_error", nlohmann::json::array({ "Failed to read device status" }));
    }
    return createSuccessResponse("device-status", nlohmann::json::array({ { { "nodeId", nodeId }, { "status", std::move(status) } } }));
}

// Builds one entry for each registered node from the agent's typed records, so no JSON is parsed
// here. A node without endpoints is still listed, with an empty array.
nlohmann::json StatusHandler::handleRegisteredDevices(const std::shared_ptr<WebSocketSession> & session)
{
    const std::string & app = session->getXSource();
    if (app.empty())
    {
        logError("No x-source header found in session");
        return createErrorResponse("missing_header", nlohmann::json::array({ "Missing x-source header" }));
    }
    logInfo("Processing registered-devices query for app: " + utils::LogExcerpt(app));

    const std::vector<uint64_t> nodeIds = matterAgent_.GetRegisteredNodeIds(app);
    // Started as an array so that an application with no devices gets [] and a count of 0; a
    // default json value would be written as null.
    nlohmann::json devices = nlohmann::json::array();
    for (uint64_t nodeId : nodeIds)
    {
        nlohmann::json endpoints = nlohmann::json::array();
        for (const auto & endpoint : matterAgent_.GetRegisteredDeviceEndpointClusters(app, nodeId))
        {
            endpoints.push_back({ { "endpointId", endpoint.endpointId },
                                  { "clusters", endpoint.clusterNames },
                                  { "deviceType", endpoint.deviceType },
                                  { "deviceTypeName", endpoint.deviceTypeName },
                                  { "status", endpoint.attributes } });
        }
        // "state" says whether the endpoints are known, not whether the node is reachable.
        const char * state = endpoints.empty() ? "offline" : "online";
        // state had to be chosen before this move, which takes the contents out of endpoints. One
        // push per id keeps "count" equal to the length of "devices".
        devices.push_back({ { "nodeId", nodeId }, { "endpoints", std::move(endpoints) }, { "state", state } });
    }
    return createSuccessResponse("registered-devices",
                                 nlohmann::json::array({ { { "app", app }, { "devices", std::move(devices) }, { "count", nodeIds.size() } } }));
}

// Makes two agent reads in turn. A failed basic read returns before the network read is tried.
nlohmann::json StatusHandler::handleDeviceInfo(const std::shared_ptr<WebSocketSession> &, const nlohmann::json & data)
{
    logInfo("Processing device-info query");
    uint64_t nodeId = 0;
    if (!extractNodeId(data, nodeId))
        return createErrorResponse("invalid_format", nlohmann::json::array({ "Invalid nodeId format in data" }));

    nlohmann::json basicInfo;
    try
    {
        basicInfo = utils::ParseJson(matterAgent_.ReadBasicInformationBatch(nodeId, kRootEndpoint));
    }
    catch (const nlohmann::json::parse_error & e)
    {
        logError(std::string("Failed to parse basic info: ") + e.what());
        return createErrorResponse("processing_error", nlohmann::json::array({ "Failed to read device information" }));
    }
    // The agent can report a failure as valid JSON with an "error" key, which parsing does not
    // catch. Its value is forwarded as the only element of device_error; is_object guards the
    // string index that follows.
    if (basicInfo.is_object() && basicInfo.contains("error"))
        return createErrorResponse("device_error", nlohmann::json::array({ basicInfo["error"] }));

    // basicInfo is moved from here on, so the error test above has to stay before this line.
    nlohmann::json reply = { { "nodeId", nodeId }, { "basicInfo", std::move(basicInfo) } };
    try
    {
        const nlohmann::json network = utils::ParseJson(matterAgent_.ReadNetworkInterfaces(nodeId, kRootEndpoint));
        // network is const, and indexing a const json with a missing key is undefined, so contains
        // must come first. An "error" or a missing list simply leaves "networkInfo" out of the
        // reply.
        if (network.is_object() && !network.contains("error") && network.contains("networkInterfaces"))
            reply["networkInfo"] = network["networkInterfaces"];
    }
    catch (const nlohmann::json::parse_error & e)
    {
        // Just a warning, because the basic information already in reply is still worth sending.
        logWarning(std::string("Failed to parse network info: ") + e.what());
    }
    return createSuccessResponse("device-info", nlohmann::json::array({ std::move(reply) }));
}

} // namespace websocket_handlers
