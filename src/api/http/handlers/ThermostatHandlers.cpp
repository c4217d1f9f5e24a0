/*
 * Turns four thermostat POST requests into agent calls. Each handler first parses and checks the
 * body, with the parser writing the error reply on failure, then builds a data object from the
 * accepted values and passes it with a callable to executeCommand. The two occupied setpoint
 * routes share one parser and one write path and differ only in command name and agent method.
 */
#include "api/http/handlers/ThermostatHandlers.h"

#include "api/http/handlers/BodyFields.h"
#include "core/matter/MatterAgent.h"

namespace http = boost::beast::http;

namespace handlers {

namespace {

// Used when the request names no endpoint.
constexpr uint16_t kDefaultEndpoint = 1;
// The highest accepted mode, and so the upper limit of the range check.
constexpr int64_t kModeBoth         = 2;

} // namespace

ThermostatHandlers::ThermostatHandlers(MatterAgent & matterAgent, const nlohmann::json & config) : BaseHandler(matterAgent, config) {}

void ThermostatHandlers::RegisterRoutes(std::vector<Route> & routes)
{
    using Handler = void (ThermostatHandlers::*)(const HttpRequest &, HttpResponse &);
    // Gives every row the same verb, exact matching and the waiter pool, so a new command needs
    // only a path and a handler with this signature.
    auto add      = [&](const char * path, Handler handler) {
        // The stored callable outlives this function, so it copies the member pointer instead of
        // referring to the parameter. It also keeps this, so the object must live as long as the
        // routes are used.
        routes.push_back({ http::verb::post, path,
                           [this, handler](const HttpRequest & rq, HttpResponse & rs, const std::string &) { (this->*handler)(rq, rs); },
                           false, Wait::Device });
    };
    add("/api/v1/thermostat/setpoint-raise-lower", &ThermostatHandlers::handleSetpointRaiseLower);
    add("/api/v1/thermostat/set-system-mode", &ThermostatHandlers::handleSetSystemMode);
    add("/api/v1/thermostat/set-occupied-cooling-setpoint", &ThermostatHandlers::handleSetOccupiedCoolingSetpoint);
    add("/api/v1/thermostat/set-occupied-heating-setpoint", &ThermostatHandlers::handleSetOccupiedHeatingSetpoint);
}

// The out-values are meaningful only when this returns true, since a later check can fail after
// earlier fields were already filled.
bool ThermostatHandlers::parseSetpointRaiseLowerRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                                        uint16_t & endpointId, uint8_t & mode, int8_t & amount)
{
    nlohmann::json doc;
    if (!body::ParseWithFields(request, response, { "nodeId", "mode", "amount" },
                               "Missing required fields: nodeId, mode, and amount are required", doc))
        return false;
    // Set before the optional read, which replaces it only if the request supplies an endpoint.
    endpointId = kDefaultEndpoint;
    // The chain stops at the first failure, so a request gets one error reply. Here mode is only
    // checked to be a number; its value is read further down.
    if (!body::Read(doc, "nodeId", nodeId, response) || !body::RequireNumber(doc, "mode", response) ||
        !body::Read(doc, "amount", amount, response) || !body::ReadOptional(doc, "endpointId", endpointId, response))
        return false;
    // The range must be checked on the JSON value before narrowing: 256 converted straight to
    // uint8_t would turn into 0 and pass as Heat.
    if (!body::RequireWholeInRange(doc, "mode", 0, kModeBoth, "mode must be 0 (Heat), 1 (Cool), or 2 (Both)", response))
        return false;
    // Cannot lose anything now, as the value is between 0 and 2.
    mode = doc["mode"].get<uint8_t>();
    return true;
}

// Unlike the raise-lower parser, this one adds no check of its own on which mode values are
// meaningful.
bool ThermostatHandlers::parseSystemModeRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                                uint16_t & endpointId, uint8_t & systemMode)
{
    nlohmann::json doc;
    if (!body::ParseWithFields(request, response, { "nodeId", "systemMode" }, "Missing required fields: nodeId and systemMode are required",
                               doc))
        return false;
    endpointId = kDefaultEndpoint;
    return body::Read(doc, "nodeId", nodeId, response) && body::Read(doc, "systemMode", systemMode, response) &&
        body::ReadOptional(doc, "endpointId", endpointId, response);
}

// Serves both the cooling and the heating route. The setpoint is signed, so values below zero can
// be expressed, and it is not scaled here.
bool ThermostatHandlers::parseSetpointRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                              uint16_t & endpointId, int16_t & setpoint)
{
    nlohmann::json doc;
    if (!body::ParseWithFields(request, response, { "nodeId", "setpoint" }, "Missing required fields: nodeId and setpoint are required",
                               doc))
        return false;
    endpointId = kDefaultEndpoint;
    return body::Read(doc, "nodeId", nodeId, response) && body::Read(doc, "setpoint", setpoint, response) &&
        body::ReadOptional(doc, "endpointId", endpointId, response);
}

void ThermostatHandlers::handleSetpointRaiseLower(const HttpRequest & request, HttpResponse & response)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = 0;
    uint8_t mode        = 0;
    int8_t amount       = 0;
    if (!parseSetpointRaiseLowerRequest(request, response, nodeId, endpointId, mode, amount))
        return;
    // Built only after parsing succeeded, so it holds the accepted values, including the default
    // endpoint if none was sent. nlohmann::json stores the 8-bit values as numbers, not as
    // characters.
    nlohmann::json data = commandRequestData(nodeId, endpointId);
    data["mode"]        = mode;
    data["amount"]      = amount;
    executeCommand(
        "Thermostat setpoint-raise-lower",
        [this, nodeId, endpointId, mode, amount] { return matterAgent_.SendThermostatSetpointRaiseLower(nodeId, endpointId, mode, amount); },
        response, data);
}

void ThermostatHandlers::handleSetSystemMode(const HttpRequest & request, HttpResponse & response)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = 0;
    uint8_t systemMode  = 0;
    if (!parseSystemModeRequest(request, response, nodeId, endpointId, systemMode))
        return;
    nlohmann::json data = commandRequestData(nodeId, endpointId);
    data["systemMode"]  = systemMode;
    // The callable holds copies of the parsed values, and its result is left to executeCommand to
    // interpret.
    executeCommand(
        "Thermostat set-system-mode",
        [this, nodeId, endpointId, systemMode] { return matterAgent_.WriteThermostatSystemMode(nodeId, endpointId, systemMode); },
        response, data);
}

// The common part of both setpoint writes. The agent method comes in as a member pointer, so
// parsing and reporting cannot drift apart between cooling and heating.
void ThermostatHandlers::writeSetpoint(const HttpRequest & request, HttpResponse & response, const char * commandName,
                                       SetpointWrite method)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = 0;
    int16_t setpoint    = 0;
    if (!parseSetpointRequest(request, response, nodeId, endpointId, setpoint))
        return;
    nlohmann::json data = commandRequestData(nodeId, endpointId);
    data["setpoint"]    = setpoint;
    // The parentheses around matterAgent_.*method are required, because a call binds tighter than
    // the .* operator.
    executeCommand(
        commandName, [this, method, nodeId, endpointId, setpoint] { return (matterAgent_.*method)(nodeId, endpointId, setpoint); },
        response, data);
}

void ThermostatHandlers::handleSetOccupiedCoolingSetpoint(const HttpRequest & request, HttpResponse & response)
{
    // The name and the method must refer to the same setpoint; nothing checks that they agree.
    writeSetpoint(request, response, "Thermostat set-occupied-cooling-setpoint", &MatterAgent::WriteThermostatOccupiedCoolingSetpoint);
}

void ThermostatHandlers::handleSetOccupiedHeatingSetpoint(const HttpRequest & request, HttpResponse & response)
{
    writeSetpoint(request, response, "Thermostat set-occupied-heating-setpoint", &MatterAgent::WriteThermostatOccupiedHeatingSetpoint);
}

} // namespace handlers
