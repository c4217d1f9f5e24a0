/*
 * Parses request bodies and checks their fields for the routes, writing a 400 reply at the first
 * thing that does not fit. Parse feeds ParseWithFields, which feeds ReadNodeAndEndpoint, while
 * ParseWithNodeId is a path of its own with other error texts. After one of these returns false
 * the response is complete and the caller should only return; HasAll and IsWholeInRange merely
 * answer and write nothing.
 */
#include "api/http/handlers/BodyFields.h"

#include "api/http/handlers/BaseHandler.h"
#include "api/http/handlers/JsonNumbers.h"

namespace http = boost::beast::http;

namespace handlers {
namespace body {

namespace {

constexpr uint16_t kDefaultEndpoint = 1;

} // namespace

bool Parse(const HttpRequest & request, HttpResponse & response, nlohmann::json & out)
{
    try
    {
        out = BaseHandler::parseJsonBody(request.body());
        return true;
    }
    catch (const nlohmann::json::exception & e)
    {
        // Catches the library's base exception, a wider net than the parse_error that
        // ParseWithNodeId handles.
        BaseHandler::setErrorResponse(response, http::status::bad_request, "JSON parse error", e.what());
        return false;
    }
}

bool HasAll(const nlohmann::json & body, std::initializer_list<const char *> names)
{
    // contains() is false on a non-object anyway, so this decides the case of an empty name list,
    // which an array body would otherwise pass.
    if (!body.is_object())
        return false;
    for (const char * name : names)
        if (!body.contains(name))
            return false;
    return true;
}

bool ParseWithFields(const HttpRequest & request, HttpResponse & response, std::initializer_list<const char *> names,
                     const std::string & missingMessage, nlohmann::json & out)
{
    if (!Parse(request, response, out))
        return false;
    if (!HasAll(out, names))
    {
        ReplyInvalidRequest(response, missingMessage);
        return false;
    }
    return true;
}

bool ReadNodeAndEndpoint(const HttpRequest & request, HttpResponse & response, const std::string & missingMessage, uint64_t & nodeId,
                         uint16_t & endpointId)
{
    nlohmann::json doc;
    if (!ParseWithFields(request, response, { "nodeId" }, missingMessage, doc))
        return false;
    // Read uses at(), which throws on an absent name; ParseWithFields has made sure that the field
    // is there.
    if (!Read(doc, "nodeId", nodeId, response))
        return false;
    // Set first because ReadOptional leaves it alone when the field is absent. A field present as
    // null is not absent and gets the not-a-number reply.
    endpointId = kDefaultEndpoint;
    return ReadOptional(doc, "endpointId", endpointId, response);
}

bool ParseWithNodeId(const HttpRequest & request, HttpResponse & response, nlohmann::json & out, uint64_t & nodeId)
{
    try
    {
        out = BaseHandler::parseJsonBody(request.body());
    }
    catch (const nlohmann::json::parse_error & e)
    {
        BaseHandler::setErrorResponse(response, http::status::bad_request, "Invalid JSON", e.what());
        return false;
    }
    // The order matters: operator[] throws on an array or a string, and would insert a null into
    // an object without the name.
    if (!out.is_object() || !out.contains("nodeId") || !out["nodeId"].is_number())
    {
        ReplyInvalidRequest(response, "Missing 'nodeId' field or not a number");
        return false;
    }
    // Accepts 5.0 as 5, but refuses -1 and 1.5.
    if (!ToField(out["nodeId"], nodeId))
    {
        ReplyInvalidParameter(response, RangeText<uint64_t>("nodeId"));
        return false;
    }
    return true;
}

// The lower bound is signed and the upper one unsigned, so one pair can span from the int64_t
// minimum to the uint64_t maximum.
bool IsWholeInRange(const nlohmann::json & number, int64_t lo, uint64_t hi)
{
    return JsonNumberWithin(number, lo, hi, Fraction::Refused);
}

std::string NotANumberText(const nlohmann::json & value)
{
    // Matches the library's own wording, so a type checked by hand reads like one the library
    // refused; a string value ends in "but is string".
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

// The field must be present, since at() throws otherwise. RequireNumber goes first where a wrong
// type should get its own reply.
bool RequireWholeInRange(const nlohmann::json & body, const char * name, int64_t lo, uint64_t hi, const std::string & message,
                         HttpResponse & response)
{
    if (IsWholeInRange(body.at(name), lo, hi))
        return true;
    ReplyInvalidParameter(response, message);
    return false;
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
