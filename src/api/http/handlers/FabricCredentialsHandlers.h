// GET and PUT "/api/v1/fabric/credentials" and POST "/api/v1/fabric/initialize":
// export of the controller's fabric as an envelope, import of one, and the
// removal of the stored fabric; an accepted import or initialisation ends the
// daemon 500 ms after the reply so that it restarts on the new storage.
#pragma once

#include "api/http/handlers/BaseHandler.h"

namespace handlers {

class FabricCredentialsHandlers : public BaseHandler
{
public:
    static constexpr const char * kCredentialsPath = "/api/v1/fabric/credentials";
    static constexpr const char * kInitializePath  = "/api/v1/fabric/initialize";

    FabricCredentialsHandlers(MatterAgent & matterAgent, const nlohmann::json & config);

    void RegisterRoutes(std::vector<Route> & routes) override;

    void handleExport(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleImport(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleInitialize(const HttpRequest & request, HttpResponse & response, const std::string & target);
};

} // namespace handlers
