// The basic device commands over WebSocket: on/off (toggle, on, off) and
// level control (move to level, with or without on/off). A command the device
// refuses is a "response" with "success" false, not an error envelope.
#pragma once

#include "api/websocket/handlers/BaseMessageHandler.h"

namespace websocket_handlers {

class CommandHandler : public BaseMessageHandler
{
public:
    using BaseMessageHandler::BaseMessageHandler;

    bool canHandle(const std::string & type, const std::string & name) const override;
    nlohmann::json handleMessage(const std::shared_ptr<WebSocketSession> & session, const std::string & type, const std::string & name,
                                 const nlohmann::json & data) override;
    std::string getHandlerName() const override { return "CommandHandler"; }

private:
    nlohmann::json handleOnOffToggle(const nlohmann::json & data);
    nlohmann::json handleOnOffOn(const nlohmann::json & data);
    nlohmann::json handleOnOffOff(const nlohmann::json & data);
    nlohmann::json handleLevelControlMoveToLevel(const nlohmann::json & data);
    nlohmann::json handleLevelControlMoveToLevelWithOnOff(const nlohmann::json & data);

    enum class OnOff
    {
        Toggle,
        On,
        Off,
    };
    nlohmann::json handleOnOff(const nlohmann::json & data, OnOff command);
    nlohmann::json handleMoveToLevel(const nlohmann::json & data, bool withOnOff);

    // "nodeId" and the required "endpointId" (at most 65535) of data[0].
    bool extractNodeAndEndpoint(const nlohmann::json & data, uint64_t & nodeId, uint16_t & endpointId) const;
    // Also "level" (at most 254) and the optional "transitionTime" (0 when absent, at most 65535).
    bool extractLevelControlParams(const nlohmann::json & data, uint64_t & nodeId, uint16_t & endpointId, uint8_t & level,
                                   uint16_t & transitionTime) const;
};

} // namespace websocket_handlers
