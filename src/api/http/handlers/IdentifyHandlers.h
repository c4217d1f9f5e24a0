// POST /api/v1/identify/identify sends the Identify command to one endpoint
// (reported through executeCommand); GET /api/v1/identify/active lists the
// devices identifying now with their remaining seconds.
#pragma once

#include "api/http/handlers/BaseHandler.h"

#include <cstdint>

namespace handlers {

class IdentifyHandlers : public BaseHandler
{
public:
    IdentifyHandlers(MatterAgent & matterAgent, const nlohmann::json & config);

    void RegisterRoutes(std::vector<Route> & routes) override;

    void handleIdentifyIdentify(const HttpRequest & request, HttpResponse & response);
    void handleIdentifyActive(const HttpRequest & request, HttpResponse & response);

    // True with the out-values filled, or false after a 400 reply.
    static bool parseIdentifyRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId, uint16_t & endpointId,
                                     uint16_t & identifyTime);
};

} // namespace handlers
