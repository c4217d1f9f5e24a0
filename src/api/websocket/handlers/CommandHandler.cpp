/*
 * Turns on/off and level requests into agent calls and reports the outcome. handleMessage picks a
 * thin wrapper by name, and the wrappers meet in two shared methods, handleOnOff and
 * handleMoveToLevel. Both read and bound the parameters of data[0] before they touch the agent, so
 * a malformed request sends nothing and gets invalid_format. Once a command has been sent, the
 * reply is a success envelope whose "success" field carries the agent's answer.
 */
#include "api/websocket/handlers/CommandHandler.h"

#include "core/matter/MatterAgent.h"

#include <limits>

namespace websocket_handlers {

namespace {

// Highest level accepted. 255 would still fit the uint8_t passed to the agent but is refused, so
// the type's own maximum cannot replace this bound.
constexpr uint64_t kMaxLevel = 254;

} // namespace

// Exact, case-sensitive match. A name listed here without a branch in handleMessage would be
// answered with unknown_message.
bool CommandHandler::canHandle(const std::string & type, const std::string & name) const
{
    return type == "command" &&
        (name == "onoff-toggle" || name == "onoff-on" || name == "onoff-off" || name == "levelcontrol-move-to-level" ||
         name == "levelcontrol-move-to-level-with-on-off");
}

nlohmann::json CommandHandler::handleMessage(const std::shared_ptr<WebSocketSession> &, const std::string & type,
                                             const std::string & name, const nlohmann::json & data)
{
    logInfo("Processing message - type: " + type + ", name: " + name);
    if (name == "onoff-toggle")
        return handleOnOffToggle(data);
    if (name == "onoff-on")
        return handleOnOffOn(data);
    if (name == "onoff-off")
        return handleOnOffOff(data);
    if (name == "levelcontrol-move-to-level")
        return handleLevelControlMoveToLevel(data);
    if (name == "levelcontrol-move-to-level-with-on-off")
        return handleLevelControlMoveToLevelWithOnOff(data);
    return createErrorResponse("unknown_message", nlohmann::json::array({ "Unknown message name: " + name }));
}

nlohmann::json CommandHandler::handleOnOffToggle(const nlohmann::json & data)
{
    return handleOnOff(data, OnOff::Toggle);
}

nlohmann::json CommandHandler::handleOnOffOn(const nlohmann::json & data)
{
    return handleOnOff(data, OnOff::On);
}

nlohmann::json CommandHandler::handleOnOffOff(const nlohmann::json & data)
{
    return handleOnOff(data, OnOff::Off);
}

nlohmann::json CommandHandler::handleLevelControlMoveToLevel(const nlohmann::json & data)
{
    return handleMoveToLevel(data, false);
}

nlohmann::json CommandHandler::handleLevelControlMoveToLevelWithOnOff(const nlohmann::json & data)
{
    return handleMoveToLevel(data, true);
}

// Shared body of the three on/off requests. The command picks both the agent call and the texts,
// so the reply name matches the request: OnOff::Toggle gives the word "toggle" and the name
// "onoff-toggle".
nlohmann::json CommandHandler::handleOnOff(const nlohmann::json & data, OnOff command)
{
    const char * word = command == OnOff::Toggle ? "toggle" : command == OnOff::On ? "on" : "off";
    const std::string name = std::string("onoff-") + word;
    logInfo("Processing " + name + " command");
    uint64_t nodeId     = 0;
    uint16_t endpointId = 0;
    if (!extractNodeAndEndpoint(data, nodeId, endpointId))
        return createErrorResponse("invalid_format", nlohmann::json::array({ "Invalid nodeId or endpointId format" }));

    // Stays false if no case matches, so a value added to OnOff without a case here would be
    // reported as a failed command.
    bool success = false;
    switch (command)
    {
    case OnOff::Toggle:
        success = matterAgent_.SendOnOffToggle(nodeId, endpointId);
        break;
    case OnOff::On:
        success = matterAgent_.SendOnOffOn(nodeId, endpointId);
        break;
    case OnOff::Off:
        success = matterAgent_.SendOnOffOff(nodeId, endpointId);
        break;
    }
    nlohmann::json result = { { "nodeId", nodeId }, { "endpointId", endpointId }, { "command", word }, { "success", success } };
    // "error" is present only on failure; the envelope stays a "response" either way, so clients
    // have to look at "success".
    if (!success)
        result["error"] = "Command failed";
    return createSuccessResponse(name, nlohmann::json::array({ std::move(result) }));
}

// Shared body of both level requests; withOnOff selects the agent call and the suffix. With true,
// the command field is "move-to-level-with-on-off" and the reply name
// "levelcontrol-move-to-level-with-on-off".
nlohmann::json CommandHandler::handleMoveToLevel(const nlohmann::json & data, bool withOnOff)
{
    const std::string command = withOnOff ? "move-to-level-with-on-off" : "move-to-level";
    const std::string name    = "levelcontrol-" + command;
    logInfo("Processing " + name + " command");
    uint64_t nodeId         = 0;
    uint16_t endpointId     = 0;
    uint8_t level           = 0;
    uint16_t transitionTime = 0;
    if (!extractLevelControlParams(data, nodeId, endpointId, level, transitionTime))
        return createErrorResponse("invalid_format", nlohmann::json::array({ "Invalid parameters for level control" }));

    const bool success = withOnOff ? matterAgent_.SendLevelControlMoveToLevelWithOnOff(nodeId, endpointId, level, transitionTime, 0, 0)
                                   : matterAgent_.SendLevelControlMoveToLevel(nodeId, endpointId, level, transitionTime, 0, 0);
    // Echoes the values after parsing, so a level sent as the string "128" comes back as the
    // number 128, and an omitted transitionTime as 0.
    nlohmann::json result = { { "nodeId", nodeId },       { "endpointId", endpointId },         { "command", command },
                              { "level", level },         { "transitionTime", transitionTime }, { "success", success } };
    if (!success)
        result["error"] = "Command failed";
    return createSuccessResponse(name, nlohmann::json::array({ std::move(result) }));
}

// On failure nodeId may already be overwritten while endpointId is not, so callers must drop both
// outputs when this returns false.
bool CommandHandler::extractNodeAndEndpoint(const nlohmann::json & data, uint64_t & nodeId, uint16_t & endpointId) const
{
    const nlohmann::json * object = firstObject(data);
    if (object == nullptr || !readNodeId(*object, nodeId))
        return false;
    // Read into 64 bits first, so that the bound is checked before the cast: 65536 is refused
    // here, whereas a direct cast to uint16_t would turn it into endpoint 0.
    uint64_t endpoint = 0;
    if (!readParameter(*object, "endpointId", "endpointId", std::numeric_limits<uint16_t>::max(), true, endpoint))
        return false;
    endpointId = static_cast<uint16_t>(endpoint);
    return true;
}

bool CommandHandler::extractLevelControlParams(const nlohmann::json & data, uint64_t & nodeId, uint16_t & endpointId, uint8_t & level,
                                               uint16_t & transitionTime) const
{
    if (!extractNodeAndEndpoint(data, nodeId, endpointId))
        return false;
    // Indexing is allowed because extractNodeAndEndpoint succeeded, which means firstObject found
    // a non-empty array with an object in front.
    const nlohmann::json & object = data[0];
    uint64_t requestedLevel = 0;
    if (!readParameter(object, "level", "Level", kMaxLevel, true, requestedLevel))
        return false;
    // The parameter is optional and readParameter leaves its output alone when the key is missing,
    // so this initial 0 is the default. A key that is present but invalid still fails the request.
    uint64_t transition = 0;
    if (!readParameter(object, "transitionTime", "transitionTime", std::numeric_limits<uint16_t>::max(), false, transition))
        return false;
    // Both casts keep the value because the bounds were checked above; without them a level of 300
    // would become 44. The two outputs are set only once both reads have passed.
    level          = static_cast<uint8_t>(requestedLevel);
    transitionTime = static_cast<uint16_t>(transition);
    return true;
}

} // namespace websocket_handlers
