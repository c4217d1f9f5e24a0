// GET and POST "/api/config": the live configuration document, shown (with
// secrets masked) or with whole top-level members replaced in memory; and the
// controller's commissioning information, certificates and a node-operational-
// certificate information record with a fresh nonce.
#pragma once

#include "api/http/handlers/BaseHandler.h"

namespace handlers {

class ConfigHandlers : public BaseHandler
{
public:
    ConfigHandlers(MatterAgent & matterAgent, nlohmann::json & config);

    void RegisterRoutes(std::vector<Route> & routes) override;

    void handleGetConfig(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleUpdateConfig(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleGetNocInfo(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleGetCommissionInfo(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleGetControllerCertificates(const HttpRequest & request, HttpResponse & response, const std::string & target);

    // 32 bytes from the system's secure random source as 64 lower-case hex
    // digits; throws std::system_error when the source fails.
    static std::string generateCSRNonce();

    // A copy of the document with the value of every secret setting replaced by kMaskedValue.
    static nlohmann::json MaskSecrets(const nlohmann::json & document);
    static constexpr const char * kMaskedValue = "********";

    // Replaces the document's top-level members by the body's items: an object's
    // members by key, an array's items under "0", "1", ..., a scalar under "";
    // null changes nothing. A null document becomes an object first.
    static void ReplaceTopLevelMembers(nlohmann::json & document, const nlohmann::json & body);

private:
    nlohmann::json & document_; // the same document as config_, for updates
};

} // namespace handlers
