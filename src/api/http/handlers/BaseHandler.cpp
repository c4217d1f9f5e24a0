/*
 * Reads query strings and JSON bodies, writes JSON replies and runs device commands for the
 * handler classes. Numeric query parameters pass through one 64-bit reader, to which each overload
 * gives its own maximum; a failed read has already written its 400 reply, so the caller only has
 * to return. executeCommand checks that the device is online, runs the command and turns its
 * result or exception into one reply. The agent and the configuration are held by reference and
 * must outlive the handler.
 */
#include "api/http/handlers/BaseHandler.h"

#include "core/matter/MatterAgent.h"
#include "utils/BoundedJson.h"

#include <spdlog/spdlog.h>

#include <cctype>
#include <limits>
#include <optional>

namespace http = boost::beast::http;

namespace handlers {

BaseHandler::BaseHandler(MatterAgent & matterAgent, const nlohmann::json & config) : matterAgent_(matterAgent), config_(config) {}

BaseHandler::~BaseHandler() = default;

QueryParams BaseHandler::parseQueryString(const std::string & target)
{
    QueryParams params;
    const std::size_t mark = target.find('?');
    if (mark == std::string::npos)
        return params;
    std::size_t start = mark + 1;
    // The bound is inclusive so that start may equal the size after a trailing '&'; the piece is
    // then empty and skipped, and start moves past the end.
    while (start <= target.size())
    {
        std::size_t end = target.find('&', start);
        if (end == std::string::npos)
            end = target.size();
        const std::string piece = target.substr(start, end - start);
        start = end + 1;

        // Only the first '=' splits, so "a=b=c" stores "b=c" under "a".
        const std::size_t eq = piece.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = piece.substr(eq + 1);
        // The search resumes just after the space written, which is the first character not yet
        // looked at, because the three characters have shrunk to one.
        for (std::size_t at = value.find("%20"); at != std::string::npos; at = value.find("%20", at + 1))
            value.replace(at, 3, " ");
        params[piece.substr(0, eq)] = std::move(value);
    }
    return params;
}

std::string BaseHandler::dumpCompact(const nlohmann::json & value)
{
    // The library's default handler throws on invalid UTF-8, which could break an error reply
    // whose message is an exception's text. Valid non-ASCII characters are written as they are,
    // not escaped.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void BaseHandler::setSuccessResponse(HttpResponse & response, const nlohmann::json & value)
{
    response.result(http::status::ok);
    response.set(http::field::content_type, "application/json");
    response.body() = dumpCompact(value);
}

void BaseHandler::setErrorResponse(HttpResponse & response, http::status status, const std::string & error,
                                   const std::string & message)
{
    nlohmann::json body;
    body["error"]   = error;
    body["message"] = message;
    response.result(status);
    response.set(http::field::content_type, "application/json");
    response.body() = dumpCompact(body);
}

namespace {

// Keeps text without digits apart from a number beyond 64 bits, because the two get different
// replies.
enum class NumberRead
{
    Ok,
    NoDigits,
    OutOfRange,
};

// Leading white space, one optional sign, decimal digits up to the first
// non-digit; '-' gives the two's complement in 64 bits, as strtoull does.
NumberRead ReadUnsigned(const std::string & text, uint64_t & out)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t value  = 0;
    bool digits     = false;
    bool overflowed = false;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        digits = true;
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tested before multiplying, so value itself never wraps. With value 1844674407370955161 a
        // next digit 5 gives exactly the 64-bit maximum, while for 6 the limit drops to
        // 1844674407370955160 and the flag is set. The flag stays set whatever digits follow.
        if (value > (kMax - digit) / 10)
            overflowed = true;
        else
            value = value * 10 + digit;
    }
    if (!digits)
        return NumberRead::NoDigits;
    if (overflowed)
        return NumberRead::OutOfRange;
    // "-1" becomes 18446744073709551615, which the 64-bit overload accepts and the 16-bit one
    // refuses as out of range.
    out = negative ? (~value + 1) : value;
    return NumberRead::Ok;
}

// Writes value only on success, so a refused or absent parameter leaves the caller's default in
// place. The maximum is compared after a minus sign has been applied.
bool ParseParam(const QueryParams & params, const std::string & name, uint64_t max, uint64_t & value, HttpResponse & response,
                bool required)
{
    const auto it = params.find(name);
    if (it == params.end())
    {
        if (!required)
            return true;
        BaseHandler::setErrorResponse(response, http::status::bad_request, "Invalid request", "Missing '" + name + "' parameter");
        return false;
    }
    uint64_t parsed = 0;
    switch (ReadUnsigned(it->second, parsed))
    {
    case NumberRead::NoDigits:
        BaseHandler::setErrorResponse(response, http::status::bad_request, "Invalid parameter", name + " must be a number");
        return false;
    case NumberRead::OutOfRange:
        BaseHandler::setErrorResponse(response, http::status::bad_request, "Invalid parameter", name + " out of range");
        return false;
    case NumberRead::Ok:
        break;
    }
    if (parsed > max)
    {
        BaseHandler::setErrorResponse(response, http::status::bad_request, "Invalid parameter", name + " out of range");
        return false;
    }
    value = parsed;
    return true;
}

} // namespace

bool BaseHandler::parseNumericParam(const QueryParams & params, const std::string & name, uint64_t & value, HttpResponse & response,
                                    bool required)
{
    return ParseParam(params, name, std::numeric_limits<uint64_t>::max(), value, response, required);
}

bool BaseHandler::parseNumericParam(const QueryParams & params, const std::string & name, uint16_t & value, HttpResponse & response,
                                    bool required)
{
    // Starts from the caller's value so that an absent optional parameter writes the same number
    // back. The cast below loses nothing, as the maximum passed is 65535.
    uint64_t wide = value;
    if (!ParseParam(params, name, std::numeric_limits<uint16_t>::max(), wide, response, required))
        return false;
    value = static_cast<uint16_t>(wide);
    return true;
}

nlohmann::json BaseHandler::parseJsonBody(const std::string & body)
{
    try
    {
        return utils::ParseJson(body);
    }
    catch (const nlohmann::json::out_of_range & e)
    {
        // A number literal beyond the parser's range is malformed input like
        // any other, not a failure of the server.
        const std::string what = e.what();
        // The exception text opens with a bracketed tag of the library. It is cut off here because
        // create puts the parse_error tag in front.
        const std::size_t tag  = what.find("] ");
        // The type matters to callers: body::ParseWithNodeId catches parse_error alone, so this is
        // what gives a literal such as 1e999 its 400 reply there.
        throw nlohmann::json::parse_error::create(101, 0, tag == std::string::npos ? what : what.substr(tag + 2), nullptr);
    }
}

// Builds the object executeCommand expects: it takes the node id from there and echoes the whole
// object in a success reply.
nlohmann::json BaseHandler::commandRequestData(uint64_t nodeId, uint16_t endpointId)
{
    nlohmann::json data;
    data["nodeId"]     = nodeId;
    data["endpointId"] = endpointId;
    return data;
}

// A device that is offline and a command that returns false both give 504, an exception gives 500,
// and success gives 200.
void BaseHandler::executeCommand(const std::string & commandName, const Command & command, HttpResponse & response,
                                 const nlohmann::json & requestData)
{
    // Stands outside the try block, so request data without a usable nodeId throws to the caller
    // and no reply is written here.
    const uint64_t nodeId = requestData.at("nodeId").get<uint64_t>();
    const std::string node = std::to_string(nodeId);
    std::string failure;
    // Taken before the command: a failure on a session dropped meanwhile is not counted against the node's status.
    std::optional<uint64_t> sessionGeneration;
    try
    {
        // If this call throws, the optional stays empty and is passed on that way after the catch.
        sessionGeneration = matterAgent_.SessionGeneration(nodeId);
        // An offline device is refused before the command runs, and its status is not touched.
        if (!matterAgent_.IsDeviceOnline(nodeId))
        {
            setErrorResponse(response, http::status::gateway_timeout, "Device offline",
                             commandName + " command rejected - device " + node + " is not online");
            return;
        }
        if (command())
        {
            nlohmann::json reply = requestData;
            reply["status"]      = "ok";
            reply["message"]     = commandName + " command succeeded";
            setSuccessResponse(response, reply);
            return;
        }
        matterAgent_.CheckAndMarkDeviceOffline(nodeId, sessionGeneration);
        setErrorResponse(response, http::status::gateway_timeout, "Command failed", commandName + " command failed for device " + node);
        return;
    }
    catch (const std::exception & e)
    {
        // Only the text is kept here, so that both catch blocks share the logging, the status
        // check and the reply below.
        failure = e.what();
    }
    catch (...)
    {
        failure = "unknown exception";
    }

    spdlog::error("{} command exception for device {}: {}", commandName, nodeId, failure);
    try
    {
        matterAgent_.CheckAndMarkDeviceOffline(nodeId, sessionGeneration);
    }
    catch (...)
    {
        // The reply below still goes out; the failure was logged above.
    }
    setErrorResponse(response, http::status::internal_server_error, "Command exception", commandName + " command failed: " + failure);
}

} // namespace handlers
