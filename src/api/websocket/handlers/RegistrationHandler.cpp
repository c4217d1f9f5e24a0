/*
 * Adds or removes nodes for the application named by the session's x-source. Both requests run
 * through handleRegistration, which checks the application first, then the node list, and only
 * then calls the agent. The agent's JSON text is parsed and returned under "result" beside the
 * application's id. A request refused by one of these checks never reaches the agent.
 */
#include "api/websocket/handlers/RegistrationHandler.h"
#include "utils/LogExcerpt.h"

#include "api/websocket/WebSocketSession.h"
#include "core/matter/MatterAgent.h"
#include "utils/BoundedJson.h"

#include <limits>

namespace websocket_handlers {

bool RegistrationHandler::canHandle(const std::string & type, const std::string & name) const
{
    return type == "command" && (name == "register-devices" || name == "unregister-devices");
}

// Unlike the canHandle test, the type is not looked at again; it only goes to the log.
nlohmann::json RegistrationHandler::handleMessage(const std::shared_ptr<WebSocketSession> & session, const std::string & type,
                                                  const std::string & name, const nlohmann::json & data)
{
    logInfo("Processing message - type: " + type + ", name: " + name);
    if (name == "register-devices")
        return handleRegisterDevices(session, data);
    if (name == "unregister-devices")
        return handleUnregisterDevices(session, data);
    return createErrorResponse("unknown_message", nlohmann::json::array({ "Unknown message name: " + name }));
}

nlohmann::json RegistrationHandler::handleRegisterDevices(const std::shared_ptr<WebSocketSession> & session, const nlohmann::json & data)
{
    return handleRegistration(session, data, true);
}

nlohmann::json RegistrationHandler::handleUnregisterDevices(const std::shared_ptr<WebSocketSession> & session,
                                                            const nlohmann::json & data)
{
    return handleRegistration(session, data, false);
}

nlohmann::json RegistrationHandler::handleRegistration(const std::shared_ptr<WebSocketSession> & session, const nlohmann::json & data,
                                                       bool registering)
{
    // The application comes from the session, not from the request data, so a client cannot name
    // another one in its message. Without it the agent would have no owner for the nodes.
    const std::string & app = session->getXSource();
    if (app.empty())
    {
        logError("No x-source header found in session");
        return createErrorResponse("missing_header", nlohmann::json::array({ "Missing x-source header" }));
    }
    const std::string name = registering ? "register-devices" : "unregister-devices";
    logInfo("Processing " + name + " command for app: " + utils::LogExcerpt(app));

    std::vector<uint64_t> nodeIds;
    if (!extractNodeIds(data, nodeIds))
        return createErrorResponse("invalid_format", nlohmann::json::array({ "Invalid nodeIds format in data" }));
    // An empty "nodeIds" array passes extractNodeIds, which checks only the form, so it is refused
    // here with its own text.
    if (nodeIds.empty())
        return createErrorResponse("invalid_format", nlohmann::json::array({ "No nodeIds provided" }));

    // The agent has already acted when its text is parsed, so the processing_error below means
    // that the result was unreadable, not that nothing was changed.
    const std::string text = registering ? matterAgent_.RegisterDevices(app, nodeIds) : matterAgent_.UnregisterDevices(app, nodeIds);
    const std::string what = registering ? "registration" : "unregistration";
    nlohmann::json result;
    try
    {
        result = utils::ParseJson(text);
    }
    catch (const nlohmann::json::parse_error & e)
    {
        logError("Failed to parse " + what + " result: " + e.what());
        return createErrorResponse("processing_error", nlohmann::json::array({ "Failed to parse " + what + " result" }));
    }
    logInfo(std::string(registering ? "Register" : "Unregister") + " devices completed for app: " + utils::LogExcerpt(app));
    // The inner braces hold key and value pairs and become one object; array() makes it the single
    // element of data.
    return createSuccessResponse(name, nlohmann::json::array({ { { "app", app }, { "result", std::move(result) } } }));
}

// All or nothing: one bad element refuses the whole list. Numbers and numeric strings may be
// mixed, so [5, "7", 5] gives 5, 7, 5, while [5, "x"] returns false.
bool RegistrationHandler::extractNodeIds(const nlohmann::json & data, std::vector<uint64_t> & nodeIds) const
{
    const nlohmann::json * object = firstObject(data);
    if (object == nullptr)
        return false;
    // find on the object gives end() for a missing key, which must be tested before the iterator
    // is used.
    const auto list = object->find("nodeIds");
    if (list == object->end() || !list->is_array())
    {
        logError("Missing or invalid nodeIds field");
        return false;
    }
    // Collected in a local list and moved out at the end, so nodeIds is untouched when an element
    // fails.
    std::vector<uint64_t> ids;
    ids.reserve(list->size());
    for (const nlohmann::json & element : *list)
    {
        uint64_t id = 0;
        switch (readNumber(element, std::numeric_limits<uint64_t>::max(), id))
        {
        // The bound is the largest 64-bit value, so OutOfRange cannot arise from a larger number;
        // it is listed to keep the switch complete.
        case NumberRead::Ok:
        case NumberRead::OutOfRange:
            break;
        case NumberRead::WrongType:
            logError("Invalid nodeId type");
            return false;
        case NumberRead::NotANumber:
            // get<std::string>() throws on other JSON types; it fits here because NotANumber is
            // reported for strings, other types being WrongType.
            logError("Failed to parse nodeId string: " + utils::LogExcerpt(element.get<std::string>()));
            return false;
        }
        ids.push_back(id);
    }
    nodeIds = std::move(ids);
    return true;
}

} // namespace websocket_handlers
