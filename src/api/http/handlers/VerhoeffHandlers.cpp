/*
 * Answers two POST routes that work out or check the Verhoeff digit of a digit string sent as
 * JSON. Both handlers pass the body through readNumber first and return at once when it reports
 * false, since the error reply is then already written. Otherwise they call utils::Verhoeff and
 * echo the number next to the outcome. No state is kept between requests, and neither handler uses
 * the agent given to the base class.
 */
#include "api/http/handlers/VerhoeffHandlers.h"

#include "utils/Verhoeff.h"

#include <spdlog/spdlog.h>

namespace http = boost::beast::http;

namespace handlers {

VerhoeffHandlers::VerhoeffHandlers(MatterAgent & matterAgent, const nlohmann::json & config) : BaseHandler(matterAgent, config) {}

void VerhoeffHandlers::RegisterRoutes(std::vector<Route> & routes)
{
    routes.push_back({ http::verb::post, "/api/v1/verhoeff/generate",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleGenerate(rq, rs, t); }, false });
    routes.push_back({ http::verb::post, "/api/v1/verhoeff/verify",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleVerify(rq, rs, t); }, false });
}

// Assigns number before the empty and digit checks, so after a false return it may hold rejected
// text and must not be used. Only JSON parse errors are caught here; other exceptions reach the
// caller's catch and become a 500.
bool VerhoeffHandlers::readNumber(const HttpRequest & request, HttpResponse & response, std::string & number)
{
    nlohmann::json body;
    try
    {
        body = parseJsonBody(request.body());
    }
    catch (const nlohmann::json::parse_error & e)
    {
        setErrorResponse(response, http::status::bad_request, "Invalid JSON", e.what());
        return false;
    }
    // The object test comes first because indexing an array or scalar with a string key throws.
    // The field must be a JSON string, so leading zeros and lengths beyond an integer type
    // survive: "0012" stays four digits.
    if (!body.is_object() || !body.contains("number") || !body["number"].is_string())
    {
        setErrorResponse(response, http::status::bad_request, "Invalid request", "Missing 'number' field or not a string");
        return false;
    }
    number = body["number"].get<std::string>();
    if (number.empty())
    {
        setErrorResponse(response, http::status::bad_request, "Invalid request", "'number' field cannot be empty");
        return false;
    }
    for (char c : number)
    {
        if (c < '0' || c > '9')
        {
            setErrorResponse(response, http::status::bad_request, "Invalid request", "'number' field must contain only digits (0-9)");
            return false;
        }
    }
    return true;
}

void VerhoeffHandlers::handleGenerate(const HttpRequest & request, HttpResponse & response, const std::string &)
{
    try
    {
        std::string number;
        if (!readNumber(request, response, number))
            return;
        const char check = utils::Verhoeff::Generate(number);
        nlohmann::json reply;
        reply["status"]     = "ok";
        reply["number"]     = number;
        // A bare char would be stored by nlohmann::json as its integer code, hence the
        // one-character string.
        reply["checkDigit"] = std::string(1, check);
        // For "236" the check digit is '3', so result is "2363", the form that the verify route
        // takes.
        reply["result"]     = number + check;
        spdlog::debug("Verhoeff generate: number='{}', checkDigit='{}', result='{}'", number, check, number + check);
        setSuccessResponse(response, reply);
    }
    catch (const std::exception & e)
    {
        setErrorResponse(response, http::status::internal_server_error, "Internal error", e.what());
    }
}

void VerhoeffHandlers::handleVerify(const HttpRequest & request, HttpResponse & response, const std::string &)
{
    try
    {
        std::string number;
        if (!readNumber(request, response, number))
            return;
        const bool valid = utils::Verhoeff::Verify(number);
        nlohmann::json reply;
        reply["status"] = "ok";
        // A wrong check digit is still a success reply, with valid set to false; error replies are
        // for malformed input or exceptions.
        reply["valid"]  = valid;
        reply["number"] = number;
        spdlog::debug("Verhoeff verify: number='{}', valid={}", number, valid);
        setSuccessResponse(response, reply);
    }
    catch (const std::exception & e)
    {
        setErrorResponse(response, http::status::internal_server_error, "Internal error", e.what());
    }
}

} // namespace handlers
