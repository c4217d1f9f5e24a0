// GET "/", "/api" and "/api/status": liveness, version and up-time of the API;
// GET "/api/v1/fabric/status": whether the controller's fabric is up, and which it is.
#pragma once

#include "api/http/handlers/BaseHandler.h"

#include <chrono>

namespace handlers {

class StatusHandlers : public BaseHandler
{
public:
    StatusHandlers(MatterAgent & matterAgent, const nlohmann::json & config);

    void RegisterRoutes(std::vector<Route> & routes) override;

    void handleApiInfo(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleStatus(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleFabricStatus(const HttpRequest & request, HttpResponse & response, const std::string & target);

    // The whole seconds since construction as "59 seconds", "1 minutes, 1 seconds",
    // "1 hours, 1 minutes" or "1 days, 1 hours".
    std::string getUptime() const;
    static std::string FormatUptime(std::chrono::seconds elapsed);

private:
    const std::chrono::steady_clock::time_point startTime_;
};

} // namespace handlers
