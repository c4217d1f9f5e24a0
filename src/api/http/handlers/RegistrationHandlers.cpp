/*
 * Serves the two routes by which an application registers or withdraws nodes. Both handlers take
 * the same path: ServeJsonRequest supplies the body, validateRegistrationRequest checks it and
 * fills the application name and node ids, and the agent does the work. The text the agent returns
 * becomes the response body unchanged.
 */
#include "api/http/handlers/RegistrationHandlers.h"

#include "api/http/handlers/JsonNumbers.h"
#include "api/http/handlers/JsonRequest.h"
#include "core/matter/MatterAgent.h"

namespace http = boost::beast::http;

namespace handlers {

RegistrationHandlers::RegistrationHandlers(MatterAgent & matterAgent, const nlohmann::json & config) : BaseHandler(matterAgent, config) {}

void RegistrationHandlers::RegisterRoutes(std::vector<Route> & routes)
{
    // The last value marks a prefix route, so a path such as "/api/v1/register-devices/x" matches
    // as well. Wait keeps its default None, which means the handler runs on the I/O thread.
    routes.push_back({ http::verb::put, "/api/v1/register-devices",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleRegisterDevices(rq, rs, t); },
                       true });
    routes.push_back({ http::verb::post, "/api/v1/unregister-devices",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleUnregisterDevices(rq, rs, t); },
                       true });
}

// Stops at the first problem and writes one error. An empty name and an empty id list both pass.
bool RegistrationHandlers::validateRegistrationRequest(const nlohmann::json & body, std::string & app, std::vector<uint64_t> & nodeIds,
                                                       HttpResponse & response)
{
    if (!body.is_object() || !body.contains("app") || !body["app"].is_string())
    {
        setErrorResponse(response, http::status::bad_request, "Invalid request", "Missing 'app' field or not a string");
        return false;
    }
    if (!body.contains("nodeIds") || !body["nodeIds"].is_array())
    {
        setErrorResponse(response, http::status::bad_request, "Invalid request", "Missing 'nodeIds' field or not an array");
        return false;
    }
    // Ids are gathered in a local list so that the caller's values change only after the whole
    // body has passed: [1, "2"] is refused without handing out the 1.
    std::vector<uint64_t> read;
    for (const auto & element : body["nodeIds"])
    {
        // A non-number also yields nullopt, so its type must be tested before nodeId to give the
        // right one of the two messages.
        const auto nodeId = element.is_number() ? JsonNumberToUnsigned(element) : std::nullopt;
        if (!element.is_number())
        {
            setErrorResponse(response, http::status::bad_request, "Invalid request", "All nodeIds must be numbers");
            return false;
        }
        if (!nodeId)
        {
            setErrorResponse(response, http::status::bad_request, "Invalid parameter", "A node id is out of range");
            return false;
        }
        // Order and duplicates are kept as sent.
        read.push_back(*nodeId);
    }
    app     = body["app"].get<std::string>();
    nodeIds = std::move(read);
    return true;
}

void RegistrationHandlers::handleRegisterDevices(const HttpRequest & request, HttpResponse & response, const std::string &)
{
    ServeJsonRequest(request, response, "Registration failed", [&](const nlohmann::json & body) {
        std::string app;
        std::vector<uint64_t> nodeIds;
        if (!validateRegistrationRequest(body, app, nodeIds, response))
            return;
        // The status is 200 whatever the agent's text reports.
        response.result(http::status::ok);
        response.body() = matterAgent_.RegisterDevices(app, nodeIds);
    });
}

void RegistrationHandlers::handleUnregisterDevices(const HttpRequest & request, HttpResponse & response, const std::string &)
{
    ServeJsonRequest(request, response, "Unregistration failed", [&](const nlohmann::json & body) {
        std::string app;
        std::vector<uint64_t> nodeIds;
        if (!validateRegistrationRequest(body, app, nodeIds, response))
            return;
        response.result(http::status::ok);
        response.body() = matterAgent_.UnregisterDevices(app, nodeIds);
    });
}

} // namespace handlers
