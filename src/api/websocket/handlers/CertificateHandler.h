// event/controller-certificates: the controller's certificate chain as the
// agent gives it, tagged with the asking application's id.
#pragma once

#include "api/websocket/handlers/BaseMessageHandler.h"

namespace websocket_handlers {

class CertificateHandler : public BaseMessageHandler
{
public:
    using BaseMessageHandler::BaseMessageHandler;

    bool canHandle(const std::string & type, const std::string & name) const override;
    nlohmann::json handleMessage(const std::shared_ptr<WebSocketSession> & session, const std::string & type, const std::string & name,
                                 const nlohmann::json & data) override;
    std::string getHandlerName() const override { return "CertificateHandler"; }

private:
    nlohmann::json handleControllerCertificates(const std::shared_ptr<WebSocketSession> & session, const nlohmann::json & data);
};

} // namespace websocket_handlers
