#include "api/http/handlers/BodyFields.h"

#include "api/http/handlers/BaseHandler.h"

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

bool IsWholeInRange(const nlohmann::json & number, int64_t lo, int64_t hi)
{
    if (number.is_number_unsigned())
    {
        const uint64_t u = number.get<uint64_t>();
        return hi >= 0 && u <= static_cast<uint64_t>(hi) && (lo <= 0 || u >= static_cast<uint64_t>(lo));
    }
    if (number.is_number_integer())
    {
        const int64_t s = number.get<int64_t>();
        return s >= lo && s <= hi;
    }
    if (number.is_number_float())
    {
        const double d = number.get<double>();
        return std::isfinite(d) && std::trunc(d) == d && d >= static_cast<double>(lo) && d <= static_cast<double>(hi);
    }
    return false;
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
