// How the command routes read numbers from a JSON request body: a present field
// must be a JSON number, and a number that its field cannot hold exactly
// (negative for an unsigned field, too large, or with a fraction) is refused
// rather than narrowed, so that an out-of-range id never reaches another device
// or endpoint. Every reader returns false after writing its 400 reply.
#pragma once

#include "api/http/handlers/Route.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace handlers {
namespace body {

// The request body parsed strictly; false after a 400 "JSON parse error" reply
// carrying the parser's text.
bool Parse(const HttpRequest & request, HttpResponse & response, nlohmann::json & out);

// True when body is an object holding every name, whatever the values.
bool HasAll(const nlohmann::json & body, std::initializer_list<const char *> names);

// Parse, then HasAll; false after a 400 "Invalid request" with missingMessage.
bool ParseWithFields(const HttpRequest & request, HttpResponse & response, std::initializer_list<const char *> names,
                     const std::string & missingMessage, nlohmann::json & out);

// The body of a command that names only a node and, optionally, an endpoint
// (1 when absent); false after the 400 reply.
bool ReadNodeAndEndpoint(const HttpRequest & request, HttpResponse & response, const std::string & missingMessage, uint64_t & nodeId,
                         uint16_t & endpointId);

// The body of a route that answers a parse error with 400 "Invalid JSON" and
// needs a numeric "nodeId" a node id holds: false after the 400 reply. Other
// parser failures propagate to the route's own handling.
bool ParseWithNodeId(const HttpRequest & request, HttpResponse & response, nlohmann::json & out, uint64_t & nodeId);

// Whether a JSON number, as sent, is a whole number from lo to hi.
bool IsWholeInRange(const nlohmann::json & number, int64_t lo, uint64_t hi);

// The JSON library's own text for reading a value that is not a number as one.
std::string NotANumberText(const nlohmann::json & value);

// The value as T when it is a JSON number T holds exactly; false otherwise.
template <typename T>
bool ToField(const nlohmann::json & value, T & out)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    using Limits = std::numeric_limits<T>;
    if (value.is_number_unsigned())
    {
        const uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(Limits::max()))
            return false;
        out = static_cast<T>(u);
        return true;
    }
    if (value.is_number_integer())
    {
        const int64_t s = value.get<int64_t>();
        if (s < 0 && !Limits::is_signed)
            return false;
        if (Limits::is_signed && s < static_cast<int64_t>(Limits::min()))
            return false;
        if (s > 0 && static_cast<uint64_t>(s) > static_cast<uint64_t>(Limits::max()))
            return false;
        out = static_cast<T>(s);
        return true;
    }
    if (value.is_number_float())
    {
        const double d = value.get<double>();
        // [-2^digits, 2^digits) for signed, [0, 2^digits) for unsigned: exact in a double.
        const double upper = std::ldexp(1.0, Limits::digits);
        const double lower = Limits::is_signed ? -upper : 0.0;
        if (!std::isfinite(d) || std::trunc(d) != d || d < lower || d >= upper)
            return false;
        out = static_cast<T>(d);
        return true;
    }
    return false;
}

// "<name> must be an integer from <min> to <max>".
template <typename T>
std::string RangeText(const std::string & name)
{
    return name + " must be an integer from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
        std::to_string(std::numeric_limits<T>::max());
}

// 400 "JSON parse error" with the library's type text.
void ReplyNotANumber(HttpResponse & response, const nlohmann::json & value);
// 400 "Invalid request" (a missing field) with the message given.
void ReplyInvalidRequest(HttpResponse & response, const std::string & message);
// 400 "Invalid parameter" with the message given.
void ReplyInvalidParameter(HttpResponse & response, const std::string & message);

// A present field that is not a number gets ReplyNotANumber; one that T cannot
// hold gets "Invalid parameter" with RangeText.
template <typename T>
bool Read(const nlohmann::json & body, const char * name, T & out, HttpResponse & response)
{
    const nlohmann::json & value = body.at(name);
    if (!value.is_number())
    {
        ReplyNotANumber(response, value);
        return false;
    }
    if (!ToField(value, out))
    {
        ReplyInvalidParameter(response, RangeText<T>(name));
        return false;
    }
    return true;
}

// As Read; an absent field (or a body that is not an object) keeps out.
template <typename T>
bool ReadOptional(const nlohmann::json & body, const char * name, T & out, HttpResponse & response)
{
    if (!body.is_object() || !body.contains(name))
        return true;
    return Read(body, name, out, response);
}

// The type check of a field whose own range check follows: false after
// ReplyNotANumber.
bool RequireNumber(const nlohmann::json & body, const char * name, HttpResponse & response);

// The range check of a present field, on the value as sent (IsWholeInRange):
// false after "Invalid parameter" with the message given.
bool RequireWholeInRange(const nlohmann::json & body, const char * name, int64_t lo, uint64_t hi, const std::string & message,
                         HttpResponse & response);

} // namespace body
} // namespace handlers
