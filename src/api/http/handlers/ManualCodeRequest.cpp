/*
 * Turns a parsed JSON body into a ManualCodeRequest, field by field, and stops at the first field
 * that breaks a rule. A false result means the 400 reply is already written, so the caller has to
 * return without touching the response. Fields read before the failure stay set in the struct,
 * which makes it usable only after true.
 */
#include "api/http/handlers/ManualCodeRequest.h"

#include "api/http/handlers/JsonNumbers.h"
#include "api/http/handlers/PairingHandlers.h"

#include <optional>

namespace http = boost::beast::http;
using nlohmann::json;

namespace handlers {

namespace {

// Returns false so that a failed check can write its reply and leave the parser in one statement.
bool Refuse(HttpResponse & response, const char * error, const std::string & message)
{
    BaseHandler::setErrorResponse(response, http::status::bad_request, error, message);
    return false;
}

// An optional number field: absent keeps the default; not a number, a value
// outside [0, max] as sent (when ranged) or one no integer holds is refused.
bool ReadOptional(const json & body, const char * name, uint64_t max, bool ranged, const char * rangeError, const char * rangeMessage,
                  uint64_t & value, HttpResponse & response)
{
    if (!body.contains(name))
        return true;
    const json & field = body[name];
    if (!field.is_number())
        return Refuse(response, "Invalid request", std::string("'") + name + "' must be a number");
    // The range is judged on the JSON value, before conversion, since a negative integer converted
    // first would look like a huge unsigned one. With ranged false the two range texts are not
    // read and may be null.
    if (ranged && !JsonNumberWithin(field, 0, max))
        return Refuse(response, rangeError, rangeMessage);
    const auto read = JsonNumberToUnsigned(field);
    if (!read)
        return Refuse(response, "Invalid parameter", std::string("'") + name + "' is out of range");
    value = *read;
    return true;
}

} // namespace

bool ParseManualCodeRequest(const json & body, ManualCodeRequest & fields, HttpResponse & response)
{
    // Read first because it decides whether setupPinCode is required below. A value that is not a
    // string is ignored, not refused, and so counts as not given.
    if (body.is_object() && body.contains("existingPayload") && body["existingPayload"].is_string())
        fields.existingPayload = body["existingPayload"].get<std::string>();

    if (!body.is_object() || !body.contains("discriminator") || !body["discriminator"].is_number())
        return Refuse(response, "Invalid request", "Missing 'discriminator' field or not a number");
    if (!JsonNumberWithin(body["discriminator"], 0, 4095))
        return Refuse(response, "Invalid discriminator", "Discriminator must be in range 0-4095");
    // The range check guarantees that the optional holds a value that fits 16 bits. A fraction
    // inside the range is cut, so 12.7 gives 12, while 4095.5 was already refused.
    fields.discriminator = static_cast<uint16_t>(*JsonNumberToUnsigned(body["discriminator"]));

    if (body.contains("setupPinCode"))
    {
        if (!body["setupPinCode"].is_string())
            return Refuse(response, "Invalid request", "'setupPinCode' must be a string");
        const auto pin = PairingHandlers::ParseDecimalPrefix(body["setupPinCode"].get<std::string>());
        if (!pin)
            return Refuse(response, "Invalid request", "'setupPinCode' must be a valid numeric string");
        fields.setupPinCode = static_cast<uint32_t>(*pin);
    }
    else if (fields.existingPayload.empty())
        return Refuse(response, "Invalid request", "'setupPinCode' is required when 'existingPayload' is not provided");

    // Seeded with the defaults so that an absent field keeps its marker: version stays 255
    // although a sent 255 is refused as above 15. The || chain stops at the first failure, so one
    // reply is written.
    uint64_t version = fields.version, vendorId = fields.vendorId, productId = fields.productId, mode = fields.commissioningMode;
    if (!ReadOptional(body, "version", 15, true, "Invalid version", "Version must be in range 0-15", version, response) ||
        !ReadOptional(body, "vendorId", 0, false, nullptr, nullptr, vendorId, response) ||
        !ReadOptional(body, "productId", 0, false, nullptr, nullptr, productId, response) ||
        !ReadOptional(body, "commissioningMode", 2, true, "Invalid commissioning mode",
                      "Commissioning mode must be 0 (standard), 1 (user-action), or 2 (custom)", mode, response))
        return false;
    fields.version           = static_cast<uint8_t>(version);
    fields.vendorId          = static_cast<uint16_t>(vendorId);
    fields.productId         = static_cast<uint16_t>(productId);
    fields.commissioningMode = static_cast<uint8_t>(mode);

    // Absent or not a boolean both mean false; neither flag can fail the request.
    fields.forceShortCode      = body.contains("forceShortCode") && body["forceShortCode"].is_boolean() && body["forceShortCode"].get<bool>();
    fields.allowInvalidPayload = body.contains("allowInvalidPayload") && body["allowInvalidPayload"].is_boolean() &&
        body["allowInvalidPayload"].get<bool>();
    return true;
}

} // namespace handlers
