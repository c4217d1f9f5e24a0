/*
 * Maps seven POST routes onto Window Covering commands of the MatterAgent. The open, close and
 * stop handlers go through sendMotion, which needs only a node and an endpoint; the four go-to
 * handlers go through sendPosition, which also takes a parser and the JSON key of the position.
 * Both parse first and return if the parser has already replied, then wrap the agent call in a
 * lambda for executeCommand together with the request data. Raw values and percentages differ in
 * parsing: only percentages are held to a stated range.
 */
#include "api/http/handlers/WindowCoveringHandlers.h"

#include "api/http/handlers/BodyFields.h"
#include "core/matter/MatterAgent.h"

namespace http = boost::beast::http;

namespace handlers {

namespace {

// Endpoint of a go-to request that names none; the motion commands get theirs from
// body::ReadNodeAndEndpoint instead.
constexpr uint16_t kDefaultEndpoint = 1;
// Positions are in hundredths of a percent, so 2550 means 25.50% and 10000 means 100.00%.
constexpr int64_t kFullPercent100ths = 10000;

// nodeId, then field, then endpointId; a field with a stated range is only
// type-checked here and judged by the caller on the value as sent.
bool ParseNodeAndField(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId, uint16_t & endpointId,
                       const char * field, bool rangedField, uint16_t * value, const char * missingMessage, nlohmann::json & doc)
{
    if (!body::ParseWithFields(request, response, { "nodeId", field }, missingMessage, doc))
        return false;
    if (!body::Read(doc, "nodeId", nodeId, response))
        return false;
    // With rangedField true, *value is left untouched and the caller must fetch the number from
    // doc itself. Otherwise body::Read stores it directly.
    if (rangedField ? !body::RequireNumber(doc, field, response) : !body::Read(doc, field, *value, response))
        return false;
    // Assigned before the optional read, so that a body without endpointId ends up with endpoint
    // 1.
    endpointId = kDefaultEndpoint;
    return body::ReadOptional(doc, "endpointId", endpointId, response);
}

// Works in three steps: type check, range check on the JSON value, then conversion to uint16_t.
// The value out-parameter is written only in the last step, so it keeps the caller's content on
// failure, while nodeId and endpointId may already be set.
bool ParsePercentage(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId, uint16_t & endpointId, uint16_t & value,
                     const char * field, const char * missingMessage, const char * rangeMessage)
{
    nlohmann::json doc;
    if (!ParseNodeAndField(request, response, nodeId, endpointId, field, true, &value, missingMessage, doc))
        return false;
    // Has to run before the conversion below. 70000 narrowed to 16 bits would become 4464, which
    // lies inside 0 to 10000 and would move the covering to 44.64% instead of being refused.
    if (!body::RequireWholeInRange(doc, field, 0, kFullPercent100ths, rangeMessage, response))
        return false;
    // Cannot lose digits, as the range check has limited the number to 10000.
    value = doc[field].get<uint16_t>();
    return true;
}

} // namespace

WindowCoveringHandlers::WindowCoveringHandlers(MatterAgent & matterAgent, const nlohmann::json & config) :
    BaseHandler(matterAgent, config)
{}

// The stored lambdas keep a plain this pointer, so this object has to outlive the routes.
void WindowCoveringHandlers::RegisterRoutes(std::vector<Route> & routes)
{
    using Handler = void (WindowCoveringHandlers::*)(const HttpRequest &, HttpResponse &);
    // Adapts a two-parameter member function to the three-parameter route callback by dropping the
    // string. The handler pointer is captured by value because the parameter is gone once add
    // returns. A further command needs just one more add line with a handler of the same form.
    auto add      = [&](const char * path, Handler handler) {
        routes.push_back({ http::verb::post, path,
                           [this, handler](const HttpRequest & rq, HttpResponse & rs, const std::string &) { (this->*handler)(rq, rs); },
                           false, Wait::Device });
    };
    add("/api/v1/windowcovering/up-or-open", &WindowCoveringHandlers::handleUpOrOpen);
    add("/api/v1/windowcovering/down-or-close", &WindowCoveringHandlers::handleDownOrClose);
    add("/api/v1/windowcovering/stop-motion", &WindowCoveringHandlers::handleStopMotion);
    add("/api/v1/windowcovering/go-to-lift-value", &WindowCoveringHandlers::handleGoToLiftValue);
    add("/api/v1/windowcovering/go-to-lift-percentage", &WindowCoveringHandlers::handleGoToLiftPercentage);
    add("/api/v1/windowcovering/go-to-tilt-value", &WindowCoveringHandlers::handleGoToTiltValue);
    add("/api/v1/windowcovering/go-to-tilt-percentage", &WindowCoveringHandlers::handleGoToTiltPercentage);
}

// Used by the three commands that carry no position, so nodeId is the one field named as required.
bool WindowCoveringHandlers::parseCommandRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                                 uint16_t & endpointId)
{
    return body::ReadNodeAndEndpoint(request, response, "Missing required field: nodeId", nodeId, endpointId);
}

// Passes rangedField as false: the lift value is read straight into the uint16_t, without the 0 to
// 10000 limit that applies to the percentage form.
bool WindowCoveringHandlers::parseGoToLiftValueRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                                       uint16_t & endpointId, uint16_t & value)
{
    nlohmann::json doc;
    return ParseNodeAndField(request, response, nodeId, endpointId, "liftValue", false, &value,
                             "Missing required fields: nodeId and liftValue are required", doc);
}

// Reads liftPercent100ths as a whole number of hundredths; 5000 asks for 50.00%, while 10001 gets
// the range message.
bool WindowCoveringHandlers::parseGoToLiftPercentageRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                                            uint16_t & endpointId, uint16_t & value)
{
    return ParsePercentage(request, response, nodeId, endpointId, value, "liftPercent100ths",
                           "Missing required fields: nodeId and liftPercent100ths are required",
                           "liftPercent100ths must be between 0 and 10000 (0.00% to 100.00%)");
}

// Same path as the lift value, with tiltValue as the key and likewise no percentage limit.
bool WindowCoveringHandlers::parseGoToTiltValueRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                                       uint16_t & endpointId, uint16_t & value)
{
    nlohmann::json doc;
    return ParseNodeAndField(request, response, nodeId, endpointId, "tiltValue", false, &value,
                             "Missing required fields: nodeId and tiltValue are required", doc);
}

// Same three steps as the lift percentage, applied to tiltPercent100ths.
bool WindowCoveringHandlers::parseGoToTiltPercentageRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                                            uint16_t & endpointId, uint16_t & value)
{
    return ParsePercentage(request, response, nodeId, endpointId, value, "tiltPercent100ths",
                           "Missing required fields: nodeId and tiltPercent100ths are required",
                           "tiltPercent100ths must be between 0 and 10000 (0.00% to 100.00%)");
}

// Shared body of the handlers without a position. The member pointer selects the agent call, and
// commandName is the label given to executeCommand.
void WindowCoveringHandlers::sendMotion(const HttpRequest & request, HttpResponse & response, const char * commandName,
                                        MotionCommand method)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = 0;
    if (!parseCommandRequest(request, response, nodeId, endpointId))
        return;
    // Ids and method are captured by value, so the lambda does not refer to this function's
    // locals; it does still need this object.
    executeCommand(
        commandName, [this, method, nodeId, endpointId] { return (matterAgent_.*method)(nodeId, endpointId); }, response,
        commandRequestData(nodeId, endpointId));
}

// The field argument has to be the key that the parser reads, as nothing here compares the two. A
// mismatch would report the position under a name the client did not send.
void WindowCoveringHandlers::sendPosition(const HttpRequest & request, HttpResponse & response, const char * commandName,
                                          PositionParser parser, const char * field, PositionCommand method)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = 0;
    uint16_t value      = 0;
    if (!parser(request, response, nodeId, endpointId, value))
        return;
    nlohmann::json data = commandRequestData(nodeId, endpointId);
    // Adds the parsed position to the reported request data, for example "liftPercent100ths": 2500
    // beside the node and endpoint.
    data[field]         = value;
    executeCommand(
        commandName, [this, method, nodeId, endpointId, value] { return (matterAgent_.*method)(nodeId, endpointId, value); }, response,
        data);
}

void WindowCoveringHandlers::handleUpOrOpen(const HttpRequest & request, HttpResponse & response)
{
    sendMotion(request, response, "WindowCovering up-or-open", &MatterAgent::SendWindowCoveringUpOrOpen);
}

void WindowCoveringHandlers::handleDownOrClose(const HttpRequest & request, HttpResponse & response)
{
    sendMotion(request, response, "WindowCovering down-or-close", &MatterAgent::SendWindowCoveringDownOrClose);
}

void WindowCoveringHandlers::handleStopMotion(const HttpRequest & request, HttpResponse & response)
{
    sendMotion(request, response, "WindowCovering stop-motion", &MatterAgent::SendWindowCoveringStopMotion);
}

// The parser and the key "liftValue" belong together; change one and the other has to follow.
void WindowCoveringHandlers::handleGoToLiftValue(const HttpRequest & request, HttpResponse & response)
{
    sendPosition(request, response, "WindowCovering go-to-lift-value", &parseGoToLiftValueRequest, "liftValue",
                 &MatterAgent::SendWindowCoveringGoToLiftValue);
}

// Pairs the range-checked parser with the percentage command, so the agent gets 0 to 10000 and not
// a raw lift value.
void WindowCoveringHandlers::handleGoToLiftPercentage(const HttpRequest & request, HttpResponse & response)
{
    sendPosition(request, response, "WindowCovering go-to-lift-percentage", &parseGoToLiftPercentageRequest, "liftPercent100ths",
                 &MatterAgent::SendWindowCoveringGoToLiftPercentage);
}

void WindowCoveringHandlers::handleGoToTiltValue(const HttpRequest & request, HttpResponse & response)
{
    sendPosition(request, response, "WindowCovering go-to-tilt-value", &parseGoToTiltValueRequest, "tiltValue",
                 &MatterAgent::SendWindowCoveringGoToTiltValue);
}

void WindowCoveringHandlers::handleGoToTiltPercentage(const HttpRequest & request, HttpResponse & response)
{
    sendPosition(request, response, "WindowCovering go-to-tilt-percentage", &parseGoToTiltPercentageRequest, "tiltPercent100ths",
                 &MatterAgent::SendWindowCoveringGoToTiltPercentage);
}

} // namespace handlers
