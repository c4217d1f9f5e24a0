/*
 * Builds the route table that connects each device path to the member function answering it. Two
 * local helpers turn a path and a member pointer into a route: reads become GET routes whose
 * handler gets the target, commands become POST routes whose handler works from the body. The
 * stored callbacks call back into this object, so it must outlive the table.
 */
#include "api/http/handlers/DeviceHandlers.h"

namespace http = boost::beast::http;

namespace handlers {

DeviceHandlers::DeviceHandlers(MatterAgent & matterAgent, const nlohmann::json & config) : BaseHandler(matterAgent, config) {}

void DeviceHandlers::RegisterRoutes(std::vector<Route> & routes)
{
    using Read    = void (DeviceHandlers::*)(const HttpRequest &, HttpResponse &, const std::string &);
    using Command = void (DeviceHandlers::*)(const HttpRequest &, HttpResponse &);
    // Wait::Device is the default since a read normally goes out to a device; a route answered
    // without one has to pass Wait::None itself.
    auto read = [&](const char * path, Read handler, bool isPrefix, Wait wait = Wait::Device) {
        // The stored lambda copies this and the member pointer. It must not refer to the locals of
        // RegisterRoutes, which are gone by the time a request arrives.
        routes.push_back({ http::verb::get, path,
                           [this, handler](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { (this->*handler)(rq, rs, t); },
                           isPrefix, wait });
    };
    auto command = [&](const char * path, Command handler) {
        routes.push_back({ http::verb::post, path,
                           [this, handler](const HttpRequest & rq, HttpResponse & rs, const std::string &) { (this->*handler)(rq, rs); },
                           false, Wait::Device });
    };

    // These reads match by prefix and receive the target, from which they take nodeId and, where
    // it applies, endpointId.
    read("/api/v1/basic-info", &DeviceHandlers::handleBasicInfo, true);
    read("/api/v1/network-interfaces", &DeviceHandlers::handleNetworkInterfaces, true);
    read("/api/v1/up-time", &DeviceHandlers::handleUpTime, true);
    read("/api/v1/device-type", &DeviceHandlers::handleDeviceType, true);
    read("/api/v1/device-status", &DeviceHandlers::handleDeviceStatus, true);
    read("/api/v1/matter-info", &DeviceHandlers::handleMatterInfo, true);
    read("/api/v1/thread-topology", &DeviceHandlers::handleThreadTopology, true);
    read("/api/v1/levelcontrol/current-level", &DeviceHandlers::handleCurrentLevel, true);
    // These two answer from the agent's registry alone.
    read("/api/v1/device-list", &DeviceHandlers::handleDeviceList, false, Wait::None);
    read("/api/v1/bootstrap", &DeviceHandlers::handleBootstrap, false, Wait::None);
    read("/api/v1/doorlock/state", &DeviceHandlers::handleDoorLockState, true);

    command("/api/v1/onoff/toggle", &DeviceHandlers::handleOnOffToggle);
    command("/api/v1/onoff/on", &DeviceHandlers::handleOnOffOn);
    command("/api/v1/onoff/off", &DeviceHandlers::handleOnOffOff);
    command("/api/v1/levelcontrol/move-to-level", &DeviceHandlers::handleLevelControlMoveToLevel);
    // The path of the route above is a prefix of this one; exact matching keeps the two commands
    // apart whatever their order.
    command("/api/v1/levelcontrol/move-to-level-with-on-off", &DeviceHandlers::handleLevelControlMoveToLevelWithOnOff);
    command("/api/v1/colorcontrol/move-to-color-temperature", &DeviceHandlers::handleColorControlMoveToColorTemperature);
    command("/api/v1/colorcontrol/move-to-hue-and-saturation", &DeviceHandlers::handleColorControlMoveToHueAndSaturation);
    command("/api/v1/doorlock/lock", &DeviceHandlers::handleDoorLockLockDoor);
    command("/api/v1/doorlock/unlock", &DeviceHandlers::handleDoorLockUnlockDoor);
}

} // namespace handlers
