/*
 * Gives message handlers their shared tools: building reply envelopes, logging under the handler's
 * name and reading request parameters. A handler can take the first object of the data array with
 * firstObject and read its fields with readNodeId or readParameter. Both rest on readNumber, which
 * only classifies a value, while readParameter logs the failure and turns it into a bool.
 */
#include "api/websocket/handlers/BaseMessageHandler.h"
#include "utils/LogExcerpt.h"

#include "api/websocket/MessageEnvelope.h"

#include <spdlog/spdlog.h>

#include <cctype>
#include <limits>

namespace websocket_handlers {

BaseMessageHandler::BaseMessageHandler(MatterAgent & matterAgent, const nlohmann::json & config) :
    matterAgent_(matterAgent), config_(config)
{}

BaseMessageHandler::~BaseMessageHandler() = default;

// The data goes into the envelope as given; it is not wrapped in an array here.
nlohmann::json BaseMessageHandler::createErrorResponse(const std::string & errorName, nlohmann::json data)
{
    return wsenvelope::BuildEnvelope("error", errorName, std::move(data));
}

nlohmann::json BaseMessageHandler::createSuccessResponse(const std::string & name, nlohmann::json data)
{
    return wsenvelope::BuildEnvelope("response", name, std::move(data));
}

void BaseMessageHandler::logInfo(const std::string & text) const
{
    // The text is an argument and not the format string, so braces in it are printed as they are.
    spdlog::info("[{}] {}", getHandlerName(), text);
}

void BaseMessageHandler::logWarning(const std::string & text) const
{
    spdlog::warn("[{}] {}", getHandlerName(), text);
}

void BaseMessageHandler::logError(const std::string & text) const
{
    spdlog::error("[{}] {}", getHandlerName(), text);
}

// The pointer leads into data and is valid only as long as the caller keeps data unchanged.
// Elements after the first are ignored.
const nlohmann::json * BaseMessageHandler::firstObject(const nlohmann::json & data) const
{
    if (!data.is_array() || data.empty())
    {
        logError("Data is not an array or is empty");
        return nullptr;
    }
    if (!data[0].is_object())
    {
        logError("First element of data array is not an object");
        return nullptr;
    }
    return &data[0];
}

// A negative or fractional JSON number is WrongType, as only unsigned numbers and strings are
// read. Text after the digits is ignored, so "12abc" gives 12, while "" and "abc" are NotANumber.
BaseMessageHandler::NumberRead BaseMessageHandler::readNumber(const nlohmann::json & value, uint64_t max, uint64_t & out)
{
    uint64_t parsed = 0;
    if (value.is_number_unsigned())
    {
        parsed = value.get<uint64_t>();
    }
    else if (value.is_string())
    {
        // As std::stoull reads it: leading white space, one sign, the leading digits.
        const std::string & text = value.get_ref<const std::string &>();
        std::size_t i = 0;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        bool digits = false;
        constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        {
            const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
            // Tests for overflow before multiplying. At 1844674407370955161 a further 5 gives
            // exactly the 64-bit maximum and passes; a further 6 lowers the limit to
            // 1844674407370955160 and is refused.
            if (parsed > (kMax - digit) / 10)
                return NumberRead::NotANumber;
            parsed = parsed * 10 + digit;
            digits = true;
        }
        if (!digits)
            return NumberRead::NotANumber;
        // Negates modulo 2^64, as std::stoull does: "-1" becomes 18446744073709551615, which
        // passes only if max is that large.
        if (negative)
            parsed = ~parsed + 1;
    }
    else
    {
        return NumberRead::WrongType;
    }
    // Set for OutOfRange too, so that the caller can log the value; the other failures leave out
    // untouched.
    out = parsed;
    return parsed > max ? NumberRead::OutOfRange : NumberRead::Ok;
}

bool BaseMessageHandler::readNodeId(const nlohmann::json & object, uint64_t & nodeId) const
{
    return readParameter(object, "nodeId", "nodeId", std::numeric_limits<uint64_t>::max(), true, nodeId);
}

bool BaseMessageHandler::readParameter(const nlohmann::json & object, const std::string & key, const std::string & label, uint64_t max,
                                       bool required, uint64_t & out) const
{
    const auto it = object.find(key);
    if (it == object.end())
    {
        if (required)
            logError("Missing " + key + " field");
        // A missing optional field counts as success and leaves out alone, so the caller's default
        // stands. A field that is present but invalid fails even when optional.
        return !required;
    }
    uint64_t value = 0;
    switch (readNumber(*it, max, value))
    {
    case NumberRead::Ok:
        out = value;
        return true;
    case NumberRead::WrongType:
        logError("Invalid " + key + " type");
        return false;
    case NumberRead::NotANumber:
        // Reading a string here cannot throw, because readNumber returns NotANumber for strings
        // only.
        logError("Failed to parse " + key + " string: " + utils::LogExcerpt(it->get<std::string>()));
        return false;
    case NumberRead::OutOfRange:
        logError(label + " value out of range (0-" + std::to_string(max) + "): " + std::to_string(value));
        return false;
    }
    return false;
}

} // namespace websocket_handlers
