// command/register-devices and command/unregister-devices: the connection's
// application adds or removes nodes through the agent.
#pragma once

#include "api/websocket/handlers/BaseMessageHandler.h"

#include <vector>

namespace websocket_handlers {

class RegistrationHandler : public BaseMessageHandler
{
public:
    using BaseMessageHandler::BaseMessageHandler;

    bool canHandle(const std::string & type, const std::string & name) const override;
    nlohmann::json handleMessage(const std::shared_ptr<WebSocketSession> & session, const std::string & type, const std::string & name,
                                 const nlohmann::json & data) override;
    std::string getHandlerName() const override { return "RegistrationHandler"; }

private:
    nlohmann::json handleRegisterDevices(const std::shared_ptr<WebSocketSession> & session, const nlohmann::json & data);
    nlohmann::json handleUnregisterDevices(const std::shared_ptr<WebSocketSession> & session, const nlohmann::json & data);
    // The two requests differ only in the agent call and the texts.
    nlohmann::json handleRegistration(const std::shared_ptr<WebSocketSession> & session, const nlohmann::json & data, bool registering);
    // "nodeIds" of data[0], in order and with any repeats.
    bool extractNodeIds(const nlohmann::json & data, std::vector<uint64_t> & nodeIds) const;
};

} // namespace websocket_handlers
