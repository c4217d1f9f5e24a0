// The read routes of DeviceHandlers: no online check, the agent's text is the reply.
#include "api/http/handlers/DeviceHandlers.h"

#include "core/matter/MatterAgent.h"

#include <functional>

namespace http = boost::beast::http;

namespace handlers {

namespace {

// The endpoint assumed when the query names none. Node-wide data such as basic information,
// network interfaces and up time is on Matter's root endpoint 0; device type, level and lock state
// default to endpoint 1.
constexpr uint16_t kRootEndpoint  = 0;
constexpr uint16_t kFirstEndpoint = 1;

// The agent's reply as JSON, or a discarded value when it is not JSON.
nlohmann::json ParseQuietly(const std::string & text)
{
    // The last argument turns parse exceptions off. A discarded value is not an object, so callers
    // can test is_object without a separate check for failure.
    return nlohmann::json::parse(text, nullptr, false);
}

// Runs read and answers its text; an exception becomes 500 with the route's error text.
void AnswerRead(HttpResponse & response, const char * failureText, const std::function<void()> & read)
{
    try
    {
        // The callbacks call the agent before they write the response, so an exception from the
        // agent finds no half-written reply.
        read();
    }
    catch (const std::exception & e)
    {
        BaseHandler::setErrorResponse(response, http::status::internal_server_error, failureText, e.what());
    }
    catch (...)
    {
        // Catches what does not derive from std::exception, so such a failure also ends in a 500
        // and does not leave the handler.
        BaseHandler::setErrorResponse(response, http::status::internal_server_error, failureText, "unknown exception");
    }
}

} // namespace

bool DeviceHandlers::readNodeAndEndpoint(const std::string & target, HttpResponse & response, uint64_t & nodeId, bool hasEndpoint,
                                         uint16_t & endpointId)
{
    const QueryParams params = parseQueryString(target);
    // The final true marks nodeId as required; for endpointId below it is false.
    if (!parseNumericParam(params, "nodeId", nodeId, response, true))
        return false;
    // The caller presets endpointId with its default: for "?nodeId=5" a preset of 1 stays 1.
    // Without hasEndpoint the parameter is not looked at, even if the query holds one.
    return !hasEndpoint || parseNumericParam(params, "endpointId", endpointId, response, false);
}

// The text is not parsed or reformatted, so it must already be JSON to agree with the content
// type.
void DeviceHandlers::setTextResponse(HttpResponse & response, http::status status, const std::string & text)
{
    response.result(status);
    response.set(http::field::content_type, "application/json");
    response.body() = text;
}

void DeviceHandlers::handleBasicInfo(const HttpRequest &, HttpResponse & response, const std::string & target)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = kRootEndpoint;
    if (!readNodeAndEndpoint(target, response, nodeId, true, endpointId))
        return;
    // Capturing by reference works because AnswerRead runs the callback before it returns, while
    // nodeId and endpointId still exist.
    AnswerRead(response, "Basic info read failed",
               [&] { setTextResponse(response, http::status::ok, matterAgent_.ReadBasicInformationBatch(nodeId, endpointId)); });
}

void DeviceHandlers::handleNetworkInterfaces(const HttpRequest &, HttpResponse & response, const std::string & target)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = kRootEndpoint;
    if (!readNodeAndEndpoint(target, response, nodeId, true, endpointId))
        return;
    AnswerRead(response, "Network interfaces read failed", [&] {
        const std::string text = matterAgent_.ReadNetworkInterfaces(nodeId, endpointId);
        // Interfaces read from another endpoint are answered but do not replace the agent's copy
        // for the node.
        if (endpointId == kRootEndpoint)
        {
            // A live read refreshes the agent's copy, which may push the change.
            const nlohmann::json parsed = ParseQuietly(text);
            // Text that is not JSON, or has no such member, such as an error object, skips the
            // update and is still sent to the client.
            if (parsed.is_object() && parsed.contains("networkInterfaces"))
                matterAgent_.UpdateNetworkInterfaces(nodeId, parsed["networkInterfaces"], true);
        }
        // Written after the update, so an exception from UpdateNetworkInterfaces leads to a 500 in
        // place of this text.
        setTextResponse(response, http::status::ok, text);
    });
}

void DeviceHandlers::handleUpTime(const HttpRequest &, HttpResponse & response, const std::string & target)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = kRootEndpoint;
    if (!readNodeAndEndpoint(target, response, nodeId, true, endpointId))
        return;
    AnswerRead(response, "Up time read failed",
               [&] { setTextResponse(response, http::status::ok, matterAgent_.ReadUpTime(nodeId, endpointId)); });
}

void DeviceHandlers::handleDeviceType(const HttpRequest &, HttpResponse & response, const std::string & target)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = kFirstEndpoint;
    if (!readNodeAndEndpoint(target, response, nodeId, true, endpointId))
        return;
    AnswerRead(response, "Device type read failed",
               [&] { setTextResponse(response, http::status::ok, matterAgent_.ReadDeviceTypeList(nodeId, endpointId)); });
}

void DeviceHandlers::handleDeviceStatus(const HttpRequest &, HttpResponse & response, const std::string & target)
{
    uint64_t nodeId = 0;
    // Fills the reference parameter; with hasEndpoint false it is neither read nor written.
    uint16_t unused = 0;
    if (!readNodeAndEndpoint(target, response, nodeId, false, unused))
        return;
    const QueryParams params = parseQueryString(target);
    const auto fresh         = params.find("fresh");
    // A live read is the default, and just the exact text "false" selects the cached status:
    // "fresh=0" or "fresh=False" still reads from the device.
    const bool readLive      = fresh == params.end() || fresh->second != "false";
    AnswerRead(response, "Device status read failed",
               [&] { setTextResponse(response, http::status::ok, matterAgent_.ReadDeviceStatus(nodeId, readLive)); });
}

void DeviceHandlers::handleMatterInfo(const HttpRequest &, HttpResponse & response, const std::string & target)
{
    uint64_t nodeId = 0;
    uint16_t unused = 0;
    if (!readNodeAndEndpoint(target, response, nodeId, false, unused))
        return;
    AnswerRead(response, "Matter info read failed", [&] {
        const std::string text       = matterAgent_.ReadMatterInfo(nodeId);
        // This parse throws on text that is not JSON, so such a reply becomes a 500 through
        // AnswerRead, unlike the quiet parse used for network interfaces.
        const nlohmann::json parsed = nlohmann::json::parse(text);
        // An object with an "error" member is how a failed read shows in the agent's text. It is
        // answered as 504 with that text as the body, so the client still sees the reason.
        const bool failed           = parsed.is_object() && parsed.contains("error");
        setTextResponse(response, failed ? http::status::gateway_timeout : http::status::ok, text);
    });
}

void DeviceHandlers::handleThreadTopology(const HttpRequest &, HttpResponse & response, const std::string & target)
{
    uint64_t nodeId = 0;
    uint16_t unused = 0;
    if (!readNodeAndEndpoint(target, response, nodeId, false, unused))
        return;
    AnswerRead(response, "Thread topology read failed", [&] {
        const std::string text       = matterAgent_.ReadThreadTopology(nodeId);
        const nlohmann::json parsed = nlohmann::json::parse(text);
        // Same rule as for the Matter information: an "error" member gives 504, text that is not
        // JSON gives 500, and other text goes out with 200.
        const bool failed           = parsed.is_object() && parsed.contains("error");
        setTextResponse(response, failed ? http::status::gateway_timeout : http::status::ok, text);
    });
}

void DeviceHandlers::handleCurrentLevel(const HttpRequest &, HttpResponse & response, const std::string & target)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = kFirstEndpoint;
    if (!readNodeAndEndpoint(target, response, nodeId, true, endpointId))
        return;
    // The text is not inspected here, so the status is 200 whenever the agent returns without
    // throwing; the client has to look at the body.
    AnswerRead(response, "Current level read failed",
               [&] { setTextResponse(response, http::status::ok, matterAgent_.ReadCurrentLevel(nodeId, endpointId)); });
}

// The list concerns no single device, so the target is ignored and there is no parameter to
// refuse.
void DeviceHandlers::handleDeviceList(const HttpRequest &, HttpResponse & response, const std::string &)
{
    AnswerRead(response, "Device list retrieval failed",
               [&] { setTextResponse(response, http::status::ok, matterAgent_.GetDeviceList()); });
}

void DeviceHandlers::handleBootstrap(const HttpRequest &, HttpResponse & response, const std::string &)
{
    setSuccessResponse(response, { { "message", "Bootstrap command accepted" } });
}

void DeviceHandlers::handleDoorLockState(const HttpRequest &, HttpResponse & response, const std::string & target)
{
    uint64_t nodeId     = 0;
    uint16_t endpointId = kFirstEndpoint;
    if (!readNodeAndEndpoint(target, response, nodeId, true, endpointId))
        return;
    // Answers like the level read: 200 with the agent's text, or 500 when the agent throws.
    AnswerRead(response, "DoorLock state read failed",
               [&] { setTextResponse(response, http::status::ok, matterAgent_.ReadDoorLockState(nodeId, endpointId)); });
}

} // namespace handlers
