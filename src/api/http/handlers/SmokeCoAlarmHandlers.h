// POST /api/v1/smokecoalarm/self-test-request: the Smoke CO Alarm
// SelfTestRequest command for one endpoint of one device, reported through
// executeCommand.
#pragma once

#include "api/http/handlers/BaseHandler.h"

#include <cstdint>

namespace handlers {

class SmokeCoAlarmHandlers : public BaseHandler
{
public:
    SmokeCoAlarmHandlers(MatterAgent & matterAgent, const nlohmann::json & config);

    void RegisterRoutes(std::vector<Route> & routes) override;

    void handleSelfTestRequest(const HttpRequest & request, HttpResponse & response);

    // True with the out-values filled, or false after a 400 reply.
    static bool parseCommandRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId, uint16_t & endpointId);
};

} // namespace handlers
