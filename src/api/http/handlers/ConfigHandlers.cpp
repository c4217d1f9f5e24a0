/*
 * Serves the live configuration document and the controller's own data over HTTP. Reads and
 * updates of the document both pass a callback to ConfigManager: the read makes a masked copy, the
 * update changes the shared object in place. The other handlers draw on the MatterAgent and pass
 * its text on, except the NOC record, which is assembled here around a new nonce. RegisterRoutes
 * binds each handler to its path, and the document is the state that requests share.
 */
#include "api/http/handlers/ConfigHandlers.h"

#include "config/ConfigManager.h"
#include "core/matter/MatterAgent.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace http = boost::beast::http;

namespace handlers {

// The base class takes the document for reading; document_ binds to the same object so that
// updates can change it. Both stand for the caller's object, which must outlive this handler.
ConfigHandlers::ConfigHandlers(MatterAgent & matterAgent, nlohmann::json & config) : BaseHandler(matterAgent, config), document_(config) {}

// The lambdas capture this, so the handler must live as long as the routes. The last flag is
// isPrefix: the two "/api/config" routes match exactly, the "/api/v1" routes by prefix.
void ConfigHandlers::RegisterRoutes(std::vector<Route> & routes)
{
    routes.push_back({ http::verb::get, "/api/config",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleGetConfig(rq, rs, t); }, false });
    routes.push_back({ http::verb::post, "/api/config",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleUpdateConfig(rq, rs, t); },
                       false });
    routes.push_back({ http::verb::get, "/api/v1/nocInfo",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleGetNocInfo(rq, rs, t); }, true });
    routes.push_back({ http::verb::get, "/api/v1/commission-info",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleGetCommissionInfo(rq, rs, t); },
                       true });
    routes.push_back({ http::verb::get, "/api/v1/controller-certificates",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) {
                           handleGetControllerCertificates(rq, rs, t);
                       },
                       true });
}

nlohmann::json ConfigHandlers::MaskSecrets(const nlohmann::json & document)
{
    // Masking works on a copy, so the live document keeps the real value.
    nlohmann::json copy = document;
    if (copy.is_object())
    {
        auto matter = copy.find("matter");
        // The key is looked up first because operator[] would insert it, and a setting that is
        // absent would then show up as masked.
        if (matter != copy.end() && matter->is_object() && matter->contains("defaultIpk"))
            (*matter)["defaultIpk"] = kMaskedValue;
    }
    return copy;
}

void ConfigHandlers::handleGetConfig(const HttpRequest &, HttpResponse & response, const std::string &)
{
    // Copy out under the lock, serialise after it.
    const nlohmann::json shown = ConfigManager::readDocument(config_, [](const nlohmann::json & document) { return MaskSecrets(document); });
    response.result(http::status::ok);
    // The replace handler turns invalid UTF-8 in a setting into U+FFFD; the default handler would
    // throw and the whole document could not be shown.
    response.body() = shown.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Replacement is not a deep merge: {"matter":{"a":1,"b":2}} updated with {"matter":{"a":3}} ends
// as {"matter":{"a":3}}, without b.
void ConfigHandlers::ReplaceTopLevelMembers(nlohmann::json & document, const nlohmann::json & body)
{
    // This test comes before the conversion below, so a null body leaves even a non-object
    // document as it was.
    if (body.is_null())
        return;
    // A document that is not an object (none loaded, or a file holding an
    // array or a scalar) carries no setting, so it becomes an empty object.
    if (!document.is_object())
        document = nlohmann::json::object();
    if (body.is_object())
    {
        for (const auto & [key, value] : body.items())
            document[key] = value;
    }
    else if (body.is_array())
    {
        for (std::size_t i = 0; i < body.size(); ++i)
            document[std::to_string(i)] = body[i];
    }
    else
    {
        document[""] = body;
    }
}

void ConfigHandlers::handleUpdateConfig(const HttpRequest & request, HttpResponse & response, const std::string &)
{
    nlohmann::json body;
    try
    {
        body = parseJsonBody(request.body());
    }
    catch (const nlohmann::json::parse_error & e)
    {
        setErrorResponse(response, http::status::bad_request, "Invalid JSON", e.what());
        return;
    }
    // The body has been parsed by now, so malformed JSON is answered with 400 before the document
    // is touched.
    ConfigManager::updateDocument(document_, [&body](nlohmann::json & document) { ReplaceTopLevelMembers(document, body); });
    response.result(http::status::ok);
    response.body() = R"({"status":"ok", "message":"Configuration updated"})";
}

std::string ConfigHandlers::generateCSRNonce()
{
    // A nonce must not be guessable: a generator seeded with 32 bits would give
    // at most 2^32 different ones.
    unsigned char bytes[32];
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked for. If the first call gives 20, the next one
    // asks for 12 at offset 20.
    while (filled < sizeof(bytes))
    {
        const ssize_t got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (got < 0)
        {
            // A signal interrupted the call before any byte was delivered; filled is unchanged, so
            // the same request is repeated.
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * sizeof(bytes));
    for (const unsigned char byte : bytes)
    {
        // The high half comes first, so 0xA7 becomes "a7" and 32 bytes give 64 digits. The bytes
        // are unsigned, which keeps the shifted value within 0 to 15.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

void ConfigHandlers::handleGetNocInfo(const HttpRequest &, HttpResponse & response, const std::string &)
{
    std::string nonce;
    try
    {
        // The nonce is made before the agent is asked for anything, so a failing random source
        // ends the request with a 500 and no partial record.
        nonce = generateCSRNonce();
    }
    catch (const std::exception & e)
    {
        setErrorResponse(response, http::status::internal_server_error, "Nonce generation failed", e.what());
        return;
    }
    nlohmann::json reply;
    reply["fabricID"]  = 1;
    reply["nodeID"]    = 2;
    reply["RCAC"]      = matterAgent_.GetCommissionerRootCertificate();
    reply["CSRNounce"] = nonce;
    setSuccessResponse(response, reply);
}

void ConfigHandlers::handleGetCommissionInfo(const HttpRequest &, HttpResponse & response, const std::string &)
{
    response.result(http::status::ok);
    response.body() = matterAgent_.GetCommissioningInfo();
}

void ConfigHandlers::handleGetControllerCertificates(const HttpRequest &, HttpResponse & response, const std::string &)
{
    response.result(http::status::ok);
    response.body() = matterAgent_.GetControllerCertificates();
}

} // namespace handlers
