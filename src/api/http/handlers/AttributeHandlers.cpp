/*
 * Turns a JSON body into one attribute read on the agent and sends the agent's text back as the
 * 200 body. The handler checks that the ids are present, converts them through ReadId and narrows
 * them, then reads the optional settings, and it returns at the first refusal with the reply
 * already written. A std::exception thrown on the way ends in a 500 reply that carries its text.
 */
#include "api/http/handlers/AttributeHandlers.h"

#include "api/http/handlers/BodyFields.h"
#include "core/matter/MatterAgent.h"

#include <spdlog/spdlog.h>

#include <cmath>

namespace http = boost::beast::http;

namespace handlers {

namespace {

uint64_t ReadIdText(const std::string & text)
{
    // Binary is handled by hand because base 0 in stoull traditionally knows no such prefix:
    // "0b101" would stop at the b and give 0 instead of 5.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B'))
        return std::stoull(text.substr(2), nullptr, 2);
    return std::stoull(text, nullptr, 0); // "0x" hexadecimal, "0" octal, else decimal
}

} // namespace

AttributeHandlers::AttributeHandlers(MatterAgent & matterAgent, const nlohmann::json & config) : BaseHandler(matterAgent, config) {}

void AttributeHandlers::RegisterRoutes(std::vector<Route> & routes)
{
    // The lambda captures this, so the handler object must outlive the route table.
    routes.push_back({ http::verb::post, "/api/v1/attributes/read",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string &) { handleReadAttribute(rq, rs); }, false,
                       Wait::Device });
}

std::optional<uint64_t> AttributeHandlers::ReadId(const nlohmann::json & value)
{
    if (value.is_string())
        return ReadIdText(value.get<std::string>());
    // Asked before is_number_integer, which is also true for unsigned values; ids above the
    // int64_t maximum must not pass through the signed read.
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    // A negative number keeps its two's complement bits: -1 becomes all ones and is later cut to
    // 0xFFFF for the endpoint or 0xFFFFFFFF for a cluster or attribute.
    if (value.is_number_integer())
        return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_number_float())
    {
        // Cut towards zero like an integer read; beyond 64 bits there is nothing to cut.
        const double d = std::trunc(value.get<double>());
        // Converting a double outside the target's range is undefined behaviour, so the bounds
        // come before the casts. Both powers of two are exact in a double, and the upper one is
        // excluded.
        if (!std::isfinite(d) || d < -std::ldexp(1.0, 63) || d >= std::ldexp(1.0, 64))
            return std::nullopt;
        // A negative value goes through int64_t because a direct cast to unsigned would be
        // undefined; -1.7 was cut to -1 and gives all ones.
        return d < 0 ? static_cast<uint64_t>(static_cast<int64_t>(d)) : static_cast<uint64_t>(d);
    }
    return std::nullopt;
}

void AttributeHandlers::handleReadAttribute(const HttpRequest & request, HttpResponse & response)
{
    try
    {
        nlohmann::json doc;
        uint64_t nodeId = 0;
        if (!body::ParseWithNodeId(request, response, doc, nodeId))
            return;
        // Runs before the ids are read, because operator[] on this non-const object would insert a
        // null for an absent name.
        for (const char * name : { "endpointId", "clusterId", "attributeId" })
        {
            if (!doc.contains(name))
            {
                body::ReplyInvalidRequest(response, std::string("Missing '") + name + "' field");
                return;
            }
        }

        std::optional<uint64_t> ids[3];
        const char * names[3] = { "endpointId", "clusterId", "attributeId" };
        for (int i = 0; i < 3; ++i)
        {
            ids[i] = ReadId(doc[names[i]]);
            if (!ids[i])
            {
                body::ReplyInvalidParameter(response, std::string("'") + names[i] + "' must be a number or hex string");
                return;
            }
        }
        const uint16_t endpointId  = static_cast<uint16_t>(*ids[0]);
        const uint32_t clusterId   = static_cast<uint32_t>(*ids[1]);
        const uint32_t attributeId = static_cast<uint32_t>(*ids[2]);

        bool fabricFiltered = true;
        // A value that is not a boolean is ignored and the filter stays on.
        if (doc.contains("fabricFiltered") && doc["fabricFiltered"].is_boolean())
            fabricFiltered = doc["fabricFiltered"].get<bool>();
        uint16_t timeout = 0;
        // An absent or non-numeric timeout stays 0, while a number that 16 bits cannot hold
        // exactly, such as 70000 or 1.5, is refused.
        if (doc.contains("timeout") && doc["timeout"].is_number() && !body::ToField(doc["timeout"], timeout))
        {
            body::ReplyInvalidParameter(response, body::RangeText<uint16_t>("timeout"));
            return;
        }

        spdlog::info("Reading attribute - nodeId: {}, endpoint: 0x{:04X}, cluster: 0x{:08X}, attribute: 0x{:08X}, fabricFiltered: {}, "
                     "timeout: {}",
                     nodeId, endpointId, clusterId, attributeId, fabricFiltered, timeout);
        const std::string text = matterAgent_.ReadAttribute(nodeId, endpointId, clusterId, attributeId, fabricFiltered, timeout);
        response.result(http::status::ok);
        response.set(http::field::content_type, "application/json");
        response.body() = text;
    }
    catch (const std::exception & e)
    {
        setErrorResponse(response, http::status::internal_server_error, "Attribute read execution failed", e.what());
    }
}

} // namespace handlers
