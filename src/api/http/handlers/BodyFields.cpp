#include "api/http/handlers/BodyFields.h"

#include "api/http/handlers/BaseHandler.h"
#include "api/http/handlers/JsonNumbers.h"

namespace http = boost::beast::http;

namespace handlers {
namespace body {

bool Parse(const HttpRequest & request, HttpResponse & response, nlohmann::json & out)
{
    try
    {
        out = BaseHandler::parseJsonBody(request.body());
        return true;
    }
    catch (const nlohmann::json::exception & e)
    {
        BaseHandler::setErrorResponse(response, http::status::bad_request, "JSON parse error", e.what());
        return false;
    }
}

bool HasAll(const nlohmann::json & body, std::initializer_list<const char *> names)
{
    if (!body.is_object())
        return false;
    for (const char * name : names)
        if (!body.contains(name))
            return false;
    return true;
}

bool IsWholeInRange(const nlohmann::json & number, int64_t lo, uint64_t hi)
{
    return JsonNumberWithin(number, lo, hi, Fraction::Refused);
}

std::string NotANumberText(const nlohmann::json & value)
{
    return std::string("[json.exception.type_error.302] type must be number, but is ") + value.type_name();
}

void ReplyNotANumber(HttpResponse & response, const nlohmann::json & value)
{
    BaseHandler::setErrorResponse(response, http::status::bad_request, "JSON parse error", NotANumberText(value));
}

void ReplyInvalidRequest(HttpResponse & response, const std::string & message)
{
    BaseHandler::setErrorResponse(response, http::status::bad_request, "Invalid request", message);
}

void ReplyInvalidParameter(HttpResponse & response, const std::string & message)
{
    BaseHandler::setErrorResponse(response, http::status::bad_request, "Invalid parameter", message);
}

bool RequireNumber(const nlohmann::json & body, const char * name, HttpResponse & response)
{
    const nlohmann::json & value = body.at(name);
    if (value.is_number())
        return true;
    ReplyNotANumber(response, value);
    return false;
}

} // namespace body
} // namespace handlers
