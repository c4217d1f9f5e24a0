/*
 * Answers the read-only status requests from the configuration, a start time fixed at construction
 * and the agent's fabric status. All routes match exactly and keep the default of running on the
 * I/O thread, so the handlers should stay free of waiting.
 */
#include "api/http/handlers/StatusHandlers.h"

#include "api/http/handlers/FabricEnvelope.h"
#include "config/ConfigManager.h"
#include "core/matter/MatterAgent.h"

namespace http = boost::beast::http;

namespace handlers {

// Up-time counts from the construction of this object, not from the start of the process.
StatusHandlers::StatusHandlers(MatterAgent & matterAgent, const nlohmann::json & config) :
    BaseHandler(matterAgent, config), startTime_(std::chrono::steady_clock::now())
{}

void StatusHandlers::RegisterRoutes(std::vector<Route> & routes)
{
    // One handler object is copied into both the "/" and "/api" rows, which therefore give the
    // same reply.
    const RouteHandler apiInfo = [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleApiInfo(rq, rs, t); };
    routes.push_back({ http::verb::get, "/", apiInfo, false });
    routes.push_back({ http::verb::get, "/api", apiInfo, false });
    routes.push_back({ http::verb::get, "/api/status",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleStatus(rq, rs, t); }, false });
    routes.push_back({ http::verb::get, "/api/v1/fabric/status",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleFabricStatus(rq, rs, t); },
                       false });
}

void StatusHandlers::handleApiInfo(const HttpRequest &, HttpResponse & response, const std::string &)
{
    nlohmann::json reply;
    reply["status"]  = "ok";
    reply["message"] = "Matter HTTP API";
    reply["version"] = ConfigManager::versionOf(config_);
    setSuccessResponse(response, reply);
}

void StatusHandlers::handleStatus(const HttpRequest &, HttpResponse & response, const std::string &)
{
    nlohmann::json reply;
    reply["status"]  = "running";
    reply["version"] = ConfigManager::versionOf(config_);
    reply["uptime"]  = getUptime();
    setSuccessResponse(response, reply);
}

void StatusHandlers::handleFabricStatus(const HttpRequest &, HttpResponse & response, const std::string &)
{
    setSuccessResponse(response, fabric::FabricStatusToJson(matterAgent_.GetFabricStatus()));
}

std::string StatusHandlers::getUptime() const
{
    // The steady clock keeps the up-time from jumping when the system time is set.
    return FormatUptime(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - startTime_));
}

// Shows the two largest units and drops the rest: 7325 seconds are 2 hours with 125 left over,
// which gives "2 hours, 2 minutes" without the last 5 seconds. The limits belong to the larger
// unit, so 59 is "59 seconds" and 60 is "1 minutes, 0 seconds".
std::string StatusHandlers::FormatUptime(std::chrono::seconds elapsed)
{
    // A negative duration is shown as "0 seconds".
    const long long s = elapsed.count() < 0 ? 0 : elapsed.count();
    if (s < 60)
        return std::to_string(s) + " seconds";
    if (s < 3600)
        return std::to_string(s / 60) + " minutes, " + std::to_string(s % 60) + " seconds";
    if (s < 86400)
        return std::to_string(s / 3600) + " hours, " + std::to_string((s % 3600) / 60) + " minutes";
    return std::to_string(s / 86400) + " days, " + std::to_string((s % 86400) / 3600) + " hours";
}

} // namespace handlers
