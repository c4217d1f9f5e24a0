/*
 * Answers the controller-certificates event: the agent's text is parsed to JSON, tagged with the
 * session's x-source when there is one, and wrapped as the single element of the reply's data
 * array. Text that does not parse gives a processing_error reply instead.
 */
#include "api/websocket/handlers/CertificateHandler.h"

#include "api/websocket/WebSocketSession.h"
#include "core/matter/MatterAgent.h"
#include "utils/BoundedJson.h"

namespace websocket_handlers {

bool CertificateHandler::canHandle(const std::string & type, const std::string & name) const
{
    return type == "event" && name == "controller-certificates";
}

// Dispatches on the name alone, as canHandle has checked the type; a new name has to be added in
// both places.
nlohmann::json CertificateHandler::handleMessage(const std::shared_ptr<WebSocketSession> & session, const std::string & type,
                                                 const std::string & name, const nlohmann::json & data)
{
    logInfo("Processing message - type: " + type + ", name: " + name);
    if (name == "controller-certificates")
        return handleControllerCertificates(session, data);
    return createErrorResponse("unknown_message", nlohmann::json::array({ "Unknown message name: " + name }));
}

nlohmann::json CertificateHandler::handleControllerCertificates(const std::shared_ptr<WebSocketSession> & session, const nlohmann::json &)
{
    logInfo("Processing controller-certificates event");
    nlohmann::json certificates;
    try
    {
        certificates = utils::ParseJson(matterAgent_.GetControllerCertificates());
    }
    catch (const nlohmann::json::parse_error & e)
    {
        logError(std::string("Failed to parse certificates JSON: ") + e.what());
        return createErrorResponse("processing_error", nlohmann::json::array({ "Failed to parse certificates data" }));
    }
    // An empty x-source adds no key. The string index needs an object (null turns into one); on an
    // array it throws type_error, which is left to the session.
    if (!session->getXSource().empty())
        certificates["x_source"] = session->getXSource();
    return createSuccessResponse("controller-certificates", nlohmann::json::array({ std::move(certificates) }));
}

} // namespace websocket_handlers
