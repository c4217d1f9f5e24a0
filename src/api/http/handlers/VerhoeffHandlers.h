// POST /api/v1/verhoeff/generate and /verify: the Verhoeff check digit that
// Matter manual pairing codes end with, computed or checked for a digit string.
#pragma once

#include "api/http/handlers/BaseHandler.h"

namespace handlers {

class VerhoeffHandlers : public BaseHandler
{
public:
    VerhoeffHandlers(MatterAgent & matterAgent, const nlohmann::json & config);

    void RegisterRoutes(std::vector<Route> & routes) override;

    void handleGenerate(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleVerify(const HttpRequest & request, HttpResponse & response, const std::string & target);

private:
    // Parses the body and checks "number"; false after a 400 reply was written.
    static bool readNumber(const HttpRequest & request, HttpResponse & response, std::string & number);
};

} // namespace handlers
