// The command routes of DeviceHandlers: on/off, level, colour and door lock.
#include "api/http/handlers/BodyFields.h"
#include "api/http/handlers/DeviceHandlers.h"

#include "core/matter/MatterAgent.h"

#include <spdlog/spdlog.h>

namespace http = boost::beast::http;

namespace handlers {

namespace {

// Used by the level commands when the body has no endpointId; both colour parsers require the
// field instead.
constexpr uint16_t kDefaultEndpoint = 1;

// The timing and option fields every level and colour command echoes back.
void AddTransition(nlohmann::json & data, uint16_t transitionTime, uint8_t optionsMask, uint8_t optionsOverride)
{
    data["transitionTime"]  = transitionTime;
    data["optionsMask"]     = optionsMask;
    data["optionsOverride"] = optionsOverride;
}

} // namespace

// Shared by the on/off and door-lock commands. On false the error reply is already written, so
// callers return without touching the response.
bool DeviceHandlers::parseCommandRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                         uint16_t & endpointId)
{
    return body::ReadNodeAndEndpoint(request, response, "Missing 'nodeId' in request body", nodeId, endpointId);
}

// Checks run from coarse to fine: presence of the fields, then their types, then the range of
// level. The out-values may be partly filled when a later check fails, so callers must not use
// them after false.
bool DeviceHandlers::parseLevelControlRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                              uint16_t & endpointId, uint8_t & level, uint16_t & transitionTime, uint8_t & optionsMask,
                                              uint8_t & optionsOverride)
{
    nlohmann::json doc;
    // Testing presence first gives one message for any missing field, before a type error on a
    // single field can be reported.
    if (!body::ParseWithFields(request, response, { "nodeId", "level", "transitionTime", "optionsMask", "optionsOverride" },
                               "Missing required fields in request body", doc))
        return false;
    // Set before ReadOptional runs, so a body without endpointId addresses endpoint 1.
    endpointId = kDefaultEndpoint;
    // The chain stops at the first failure, so the reply written by that check is not overwritten
    // by a later one. For level it asks just for a number here; the value is judged below.
    if (!body::Read(doc, "nodeId", nodeId, response) || !body::RequireNumber(doc, "level", response) ||
        !body::Read(doc, "transitionTime", transitionTime, response) || !body::Read(doc, "optionsMask", optionsMask, response) ||
        !body::Read(doc, "optionsOverride", optionsOverride, response) || !body::ReadOptional(doc, "endpointId", endpointId, response))
        return false;
    // The range must be checked on the JSON value, before the conversion: get<uint8_t> does not
    // check for overflow, so 300 would arrive as 44. The value 255 fits the type but is refused as
    // well.
    if (!body::RequireWholeInRange(doc, "level", 0, 254, "Level must be between 0 and 254", response))
        return false;
    level = doc["level"].get<uint8_t>();
    return true;
}

// Unlike the level parser, this one requires endpointId and lets the three timing and option
// fields default to 0.
bool DeviceHandlers::parseColorControlMoveToColorTemperatureRequest(const HttpRequest & request, HttpResponse & response,
                                                                    uint64_t & nodeId, uint16_t & endpointId,
                                                                    uint16_t & colorTemperatureMireds, uint16_t & transitionTime,
                                                                    uint8_t & optionsMask, uint8_t & optionsOverride)
{
    nlohmann::json doc;
    if (!body::ParseWithFields(request, response, { "nodeId", "endpointId", "colorTemperatureMireds" },
                               "Missing required fields: nodeId, endpointId, and colorTemperatureMireds are required", doc))
        return false;
    // The defaults are put in place before the optional reads, so an omitted field goes to the
    // device as 0 whatever the caller's variable held.
    transitionTime  = 0;
    optionsMask     = 0;
    optionsOverride = 0;
    if (!body::Read(doc, "nodeId", nodeId, response) || !body::Read(doc, "endpointId", endpointId, response) ||
        !body::Read(doc, "colorTemperatureMireds", colorTemperatureMireds, response) ||
        !body::ReadOptional(doc, "transitionTime", transitionTime, response) ||
        !body::ReadOptional(doc, "optionsMask", optionsMask, response) ||
        !body::ReadOptional(doc, "optionsOverride", optionsOverride, response))
        return false;
    // This comes last because the limits are looked up by the node and endpoint read above.
    return checkColorTemperatureLimits(nodeId, endpointId, colorTemperatureMireds, response);
}

// The check refuses a value just when it finds limits that exclude it. An unknown endpoint, absent
// limits or an unreadable status all let the command through, so a node whose limits are not
// cached can still be controlled.
bool DeviceHandlers::checkColorTemperatureLimits(uint64_t nodeId, uint16_t endpointId, uint16_t mireds, HttpResponse & response)
{
    try
    {
        // Passing false asks for the cached status, the same choice as "fresh=false" on the
        // device-status route, so checking a command does not cost a live read.
        const nlohmann::json status = nlohmann::json::parse(matterAgent_.ReadDeviceStatus(nodeId, false));
        if (!status.is_object() || status.contains("error") || !status.contains("endpoints"))
            return true;
        for (const auto & endpoint : status["endpoints"])
        {
            // The ids are compared as JSON values, so a number in the status matches endpointId,
            // while a string such as "1" does not and the entry is skipped.
            if (!endpoint.is_object() || !endpoint.contains("endpointId") || endpoint["endpointId"] != endpointId)
                continue;
            const auto it = endpoint.find("status");
            // The endpoint was found but has no status object, so there is nothing to compare with
            // and the search ends here.
            if (it == endpoint.end() || !it->is_object())
                return true;
            // The cache keeps the limits in the colour group under their
            // storage keys; a status given by attribute name is read as well.
            const nlohmann::json * holder = &*it;
            const char * minKey           = "ColorTempPhysicalMinMireds";
            const char * maxKey           = "ColorTempPhysicalMaxMireds";
            // Both limits must be present in the same form. One alone does not count, and the
            // lookup moves on to the colour group with the other pair of keys.
            if (!(holder->contains(minKey) && holder->contains(maxKey)))
            {
                const auto group = it->find("colorcontrol");
                if (group == it->end() || !group->is_object())
                    return true;
                holder = &*group;
                minKey = "color-temp-physical-min-mireds";
                maxKey = "color-temp-physical-max-mireds";
                if (!(holder->contains(minKey) && holder->contains(maxKey)))
                    return true;
            }
            // A limit that is not a number makes get throw; the handler below logs it and the
            // command is accepted.
            const uint16_t minimum = holder->at(minKey).get<uint16_t>();
            const uint16_t maximum = holder->at(maxKey).get<uint16_t>();
            // Both ends are inclusive: with limits 153 and 500, the values 153 and 500 pass, while
            // 152 and 501 are answered with 400.
            if (mireds < minimum || mireds > maximum)
            {
                body::ReplyInvalidParameter(response,
                                            "Color temperature must be between " + std::to_string(minimum) + " and " +
                                                std::to_string(maximum) + " mireds");
                return false;
            }
            return true;
        }
    }
    catch (const std::exception & e)
    {
        // Covers a failing status read, text that is not JSON and limits of the wrong type. None
        // of them is the client's mistake, so the request is not refused for it.
        spdlog::warn("Failed to validate color temperature limits: {}", e.what());
    }
    // Reached after an exception, and also when no entry matches the endpoint.
    return true;
}

// Hue and saturation follow the same path as level: number first, then range, then conversion. A
// reply of false leaves the 400 in the response.
bool DeviceHandlers::parseColorControlMoveToHueAndSaturationRequest(const HttpRequest & request, HttpResponse & response,
                                                                    uint64_t & nodeId, uint16_t & endpointId, uint8_t & hue,
                                                                    uint8_t & saturation, uint16_t & transitionTime,
                                                                    uint8_t & optionsMask, uint8_t & optionsOverride)
{
    nlohmann::json doc;
    if (!body::ParseWithFields(request, response, { "nodeId", "endpointId", "hue", "saturation" },
                               "Missing required fields: nodeId, endpointId, hue, and saturation are required", doc))
        return false;
    if (!body::Read(doc, "nodeId", nodeId, response) || !body::Read(doc, "endpointId", endpointId, response) ||
        !body::RequireNumber(doc, "hue", response) || !body::RequireNumber(doc, "saturation", response))
        return false;
    // Both values are checked before either is narrowed to 8 bits; 256 would otherwise turn into 0
    // and select another colour without an error.
    if (!body::RequireWholeInRange(doc, "hue", 0, 254, "Hue must be between 0 and 254", response) ||
        !body::RequireWholeInRange(doc, "saturation", 0, 254, "Saturation must be between 0 and 254", response))
        return false;
    hue             = doc["hue"].get<uint8_t>();
    saturation      = doc["saturation"].get<uint8_t>();
    // The required values are settled; the optional ones start at 0 and keep it when the body
    // leaves them out.
    transitionTime  = 0;
    optionsMask     = 0;
    optionsOverride = 0;
    return body::ReadOptional(doc, "transitionTime", transitionTime, response) &&
        body::ReadOptional(doc, "optionsMask", optionsMask, response) && body::ReadOptional(doc, "optionsOverride", optionsOverride, response);
}

// One body for the three on/off commands, which differ in the agent method, given as a member
// pointer, and in the name used for reporting.
void DeviceHandlers::sendOnOff(const HttpRequest & request, HttpResponse & response, const char * commandName, NodeEndpointCommand method)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = 0;
    if (!parseCommandRequest(request, response, nodeId, endpointId))
        return;
    // The agent call is wrapped in a lambda, so executeCommand decides when it runs and turns its
    // bool into the reply. The request data passed along holds the two ids.
    executeCommand(
        commandName, [this, method, nodeId, endpointId] { return (matterAgent_.*method)(nodeId, endpointId); }, response,
        commandRequestData(nodeId, endpointId));
}

void DeviceHandlers::handleOnOffToggle(const HttpRequest & request, HttpResponse & response)
{
    sendOnOff(request, response, "Toggle", &MatterAgent::SendOnOffToggle);
}

void DeviceHandlers::handleOnOffOn(const HttpRequest & request, HttpResponse & response)
{
    sendOnOff(request, response, "On", &MatterAgent::SendOnOffOn);
}

void DeviceHandlers::handleOnOffOff(const HttpRequest & request, HttpResponse & response)
{
    sendOnOff(request, response, "Off", &MatterAgent::SendOnOffOff);
}

// Both level commands share this path: parse, build the data to echo, then hand the agent call to
// executeCommand. A body that fails to parse ends here, before the agent is involved.
void DeviceHandlers::sendLevel(const HttpRequest & request, HttpResponse & response, const char * commandName, LevelCommand method)
{
    uint64_t nodeId         = 0;
    uint16_t endpointId     = 0;
    uint8_t level           = 0;
    uint16_t transitionTime = 0;
    uint8_t optionsMask     = 0;
    uint8_t optionsOverride = 0;
    if (!parseLevelControlRequest(request, response, nodeId, endpointId, level, transitionTime, optionsMask, optionsOverride))
        return;
    // The data is built from the parsed values, so the echo shows what is sent, with an omitted
    // endpointId filled in as 1.
    nlohmann::json data     = commandRequestData(nodeId, endpointId);
    data["level"]           = level;
    AddTransition(data, transitionTime, optionsMask, optionsOverride);
    // The lambda copies the parsed values and the member pointer, and captures this for access to
    // the agent.
    executeCommand(
        commandName,
        [=, this] { return (matterAgent_.*method)(nodeId, endpointId, level, transitionTime, optionsMask, optionsOverride); },
        response, data);
}

void DeviceHandlers::handleLevelControlMoveToLevel(const HttpRequest & request, HttpResponse & response)
{
    sendLevel(request, response, "LevelControl move-to-level", &MatterAgent::SendLevelControlMoveToLevel);
}

void DeviceHandlers::handleLevelControlMoveToLevelWithOnOff(const HttpRequest & request, HttpResponse & response)
{
    // Takes the same body and limits as the plain move-to-level command; the agent method and the
    // reported name are what differ.
    sendLevel(request, response, "LevelControl move-to-level-with-on-off", &MatterAgent::SendLevelControlMoveToLevelWithOnOff);
}

void DeviceHandlers::handleColorControlMoveToColorTemperature(const HttpRequest & request, HttpResponse & response)
{
    uint64_t nodeId         = 0;
    uint16_t endpointId     = 0;
    uint16_t mireds         = 0;
    uint16_t transitionTime = 0;
    uint8_t optionsMask     = 0;
    uint8_t optionsOverride = 0;
    // Besides the fields, the parser has compared the temperature with the cached limits, so a
    // value known to be out of range does not get as far as the agent.
    if (!parseColorControlMoveToColorTemperatureRequest(request, response, nodeId, endpointId, mireds, transitionTime, optionsMask,
                                                        optionsOverride))
        return;
    nlohmann::json data            = commandRequestData(nodeId, endpointId);
    // Uses the request's own field name, so a client finds its value under the key it sent.
    data["colorTemperatureMireds"] = mireds;
    AddTransition(data, transitionTime, optionsMask, optionsOverride);
    executeCommand(
        "ColorControl move-to-color-temperature",
        [=, this] {
            return matterAgent_.SendColorControlMoveToColorTemperature(nodeId, endpointId, mireds, transitionTime, optionsMask,
                                                                       optionsOverride);
        },
        response, data);
}

void DeviceHandlers::handleColorControlMoveToHueAndSaturation(const HttpRequest & request, HttpResponse & response)
{
    uint64_t nodeId         = 0;
    uint16_t endpointId     = 0;
    uint8_t hue             = 0;
    uint8_t saturation      = 0;
    uint16_t transitionTime = 0;
    uint8_t optionsMask     = 0;
    uint8_t optionsOverride = 0;
    // After this call hue and saturation are both within 0 to 254, and no further check is made
    // before they are sent.
    if (!parseColorControlMoveToHueAndSaturationRequest(request, response, nodeId, endpointId, hue, saturation, transitionTime,
                                                        optionsMask, optionsOverride))
        return;
    nlohmann::json data     = commandRequestData(nodeId, endpointId);
    data["hue"]             = hue;
    data["saturation"]      = saturation;
    // Fields the client omitted are echoed as the 0 that is sent for them.
    AddTransition(data, transitionTime, optionsMask, optionsOverride);
    executeCommand(
        "ColorControl move-to-hue-and-saturation",
        [=, this] {
            return matterAgent_.SendColorControlMoveToHueAndSaturation(nodeId, endpointId, hue, saturation, transitionTime, optionsMask,
                                                                       optionsOverride);
        },
        response, data);
}

// Lock and unlock share this path. The body is read twice: first for the ids, where an error is
// answered with 400, then for the optional PIN, where an error is ignored.
void DeviceHandlers::sendDoorLock(const HttpRequest & request, HttpResponse & response, const char * commandName, DoorLockCommand method)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = 0;
    if (!parseCommandRequest(request, response, nodeId, endpointId))
        return;
    // The PIN stays out of the request data, so no reply and no log line carries it.
    std::string pinCode;
    try
    {
        const nlohmann::json doc = parseJsonBody(request.body());
        const auto it            = doc.find("pinCode");
        // A pinCode that is missing or not a JSON string, such as 1234 without quotes, leaves the
        // PIN empty, and the command is still sent.
        if (it != doc.end() && it->is_string())
            pinCode = it->get<std::string>();
    }
    catch (const std::exception &)
    {
        // The PIN is optional, so a failure while reading it does not stop the command; clearing
        // makes sure no partial value is passed on.
        pinCode.clear();
    }
    executeCommand(
        commandName, [this, method, nodeId, endpointId, &pinCode] { return (matterAgent_.*method)(nodeId, endpointId, pinCode); },
        response, commandRequestData(nodeId, endpointId));
}

void DeviceHandlers::handleDoorLockLockDoor(const HttpRequest & request, HttpResponse & response)
{
    sendDoorLock(request, response, "DoorLock lock-door", &MatterAgent::SendDoorLockLockDoor);
}

void DeviceHandlers::handleDoorLockUnlockDoor(const HttpRequest & request, HttpResponse & response)
{
    sendDoorLock(request, response, "DoorLock unlock-door", &MatterAgent::SendDoorLockUnlockDoor);
}

} // namespace handlers
