// The device routes: reads of one device's information and the device list
// (GET, node and endpoint from the query, the agent's text answered as it is),
// and the on/off, level, colour and door-lock commands (POST, JSON body,
// reported through executeCommand). A door-lock PIN goes to the device only.
#pragma once

#include "api/http/handlers/BaseHandler.h"

#include <cstdint>

namespace handlers {

class DeviceHandlers : public BaseHandler
{
public:
    DeviceHandlers(MatterAgent & matterAgent, const nlohmann::json & config);

    void RegisterRoutes(std::vector<Route> & routes) override;

    // Reads.
    void handleBasicInfo(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleNetworkInterfaces(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleUpTime(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleDeviceType(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleDeviceStatus(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleMatterInfo(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleThreadTopology(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleCurrentLevel(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleDeviceList(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleBootstrap(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleDoorLockState(const HttpRequest & request, HttpResponse & response, const std::string & target);

    // Commands.
    void handleOnOffToggle(const HttpRequest & request, HttpResponse & response);
    void handleOnOffOn(const HttpRequest & request, HttpResponse & response);
    void handleOnOffOff(const HttpRequest & request, HttpResponse & response);
    void handleLevelControlMoveToLevel(const HttpRequest & request, HttpResponse & response);
    void handleLevelControlMoveToLevelWithOnOff(const HttpRequest & request, HttpResponse & response);
    void handleColorControlMoveToColorTemperature(const HttpRequest & request, HttpResponse & response);
    void handleColorControlMoveToHueAndSaturation(const HttpRequest & request, HttpResponse & response);
    void handleDoorLockLockDoor(const HttpRequest & request, HttpResponse & response);
    void handleDoorLockUnlockDoor(const HttpRequest & request, HttpResponse & response);

    // Body parsers: true with the out-values filled, or false after a 400 reply.
    bool parseCommandRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId, uint16_t & endpointId);
    bool parseLevelControlRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId, uint16_t & endpointId,
                                  uint8_t & level, uint16_t & transitionTime, uint8_t & optionsMask, uint8_t & optionsOverride);
    // Also refuses a temperature outside the limits in the node's cached status.
    bool parseColorControlMoveToColorTemperatureRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                                        uint16_t & endpointId, uint16_t & colorTemperatureMireds,
                                                        uint16_t & transitionTime, uint8_t & optionsMask, uint8_t & optionsOverride);
    bool parseColorControlMoveToHueAndSaturationRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                                        uint16_t & endpointId, uint8_t & hue, uint8_t & saturation,
                                                        uint16_t & transitionTime, uint8_t & optionsMask, uint8_t & optionsOverride);

private:
    using NodeEndpointCommand = bool (MatterAgent::*)(uint64_t, uint16_t);
    using DoorLockCommand     = bool (MatterAgent::*)(uint64_t, uint16_t, const std::string &);
    using LevelCommand        = bool (MatterAgent::*)(uint64_t, uint16_t, uint8_t, uint16_t, uint8_t, uint8_t);

    void sendOnOff(const HttpRequest & request, HttpResponse & response, const char * commandName, NodeEndpointCommand method);
    void sendLevel(const HttpRequest & request, HttpResponse & response, const char * commandName, LevelCommand method);
    void sendDoorLock(const HttpRequest & request, HttpResponse & response, const char * commandName, DoorLockCommand method);

    // false after a 400 reply when the cached limits of that endpoint exclude the value.
    bool checkColorTemperatureLimits(uint64_t nodeId, uint16_t endpointId, uint16_t mireds, HttpResponse & response);

    // A read that names a device: nodeId required, endpointId with its default
    // when hasEndpoint; false after a 400 reply.
    static bool readNodeAndEndpoint(const std::string & target, HttpResponse & response, uint64_t & nodeId, bool hasEndpoint,
                                    uint16_t & endpointId);
    // 200 (or the given status) with the agent's text as the body.
    static void setTextResponse(HttpResponse & response, boost::beast::http::status status, const std::string & text);
};

} // namespace handlers
