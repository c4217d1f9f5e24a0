// POST /api/v1/thermostat/...: the SetpointRaiseLower command and the writes
// of SystemMode and the occupied setpoints, for one endpoint of one device,
// each reported through executeCommand like a command.
#pragma once

#include "api/http/handlers/BaseHandler.h"

#include <cstdint>

namespace handlers {

class ThermostatHandlers : public BaseHandler
{
public:
    ThermostatHandlers(MatterAgent & matterAgent, const nlohmann::json & config);

    void RegisterRoutes(std::vector<Route> & routes) override;

    void handleSetpointRaiseLower(const HttpRequest & request, HttpResponse & response);
    void handleSetSystemMode(const HttpRequest & request, HttpResponse & response);
    void handleSetOccupiedCoolingSetpoint(const HttpRequest & request, HttpResponse & response);
    void handleSetOccupiedHeatingSetpoint(const HttpRequest & request, HttpResponse & response);

    // Body parsers: true with the out-values filled, or false after a 400 reply.
    static bool parseSetpointRaiseLowerRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                               uint16_t & endpointId, uint8_t & mode, int8_t & amount);
    static bool parseSystemModeRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId, uint16_t & endpointId,
                                       uint8_t & systemMode);
    static bool parseSetpointRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId, uint16_t & endpointId,
                                     int16_t & setpoint);

private:
    using SetpointWrite = bool (MatterAgent::*)(uint64_t, uint16_t, int16_t);
    void writeSetpoint(const HttpRequest & request, HttpResponse & response, const char * commandName, SetpointWrite method);
};

} // namespace handlers
