// query/device-status, query/registered-devices and query/device-info: a
// node's fresh status, the application's registered devices with their
// cached endpoints, and a node's basic and network information.
#pragma once

#include "api/websocket/handlers/BaseMessageHandler.h"

namespace websocket_handlers {

class StatusHandler : public BaseMessageHandler
{
public:
    using BaseMessageHandler::BaseMessageHandler;

    bool canHandle(const std::string & type, const std::string & name) const override;
    nlohmann::json handleMessage(const std::shared_ptr<WebSocketSession> & session, const std::string & type, const std::string & name,
                                 const nlohmann::json & data) override;
    std::string getHandlerName() const override { return "StatusHandler"; }

private:
    nlohmann::json handleDeviceStatus(const std::shared_ptr<WebSocketSession> & session, const nlohmann::json & data);
    nlohmann::json handleRegisteredDevices(const std::shared_ptr<WebSocketSession> & session);
    nlohmann::json handleDeviceInfo(const std::shared_ptr<WebSocketSession> & session, const nlohmann::json & data);
    // "nodeId" of data[0].
    bool extractNodeId(const nlohmann::json & data, uint64_t & nodeId) const;
};

} // namespace websocket_handlers
