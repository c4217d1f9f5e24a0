// PUT "/api/v1/register-devices" and POST "/api/v1/unregister-devices": an
// application names the nodes it wants the daemon to look after, or withdraws them.
#pragma once

#include "api/http/handlers/BaseHandler.h"

namespace handlers {

class RegistrationHandlers : public BaseHandler
{
public:
    RegistrationHandlers(MatterAgent & matterAgent, const nlohmann::json & config);

    void RegisterRoutes(std::vector<Route> & routes) override;

    void handleRegisterDevices(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleUnregisterDevices(const HttpRequest & request, HttpResponse & response, const std::string & target);

    // {"app": string, "nodeIds": [numbers]}; false after a 400 reply was written.
    static bool validateRegistrationRequest(const nlohmann::json & body, std::string & app, std::vector<uint64_t> & nodeIds,
                                            HttpResponse & response);
};

} // namespace handlers
