// The fields of POST /api/v1/payload/generate-manualcode, checked in their
// order with the route's own error texts.
#pragma once

#include "api/http/handlers/BaseHandler.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace handlers {

// 255 and 65535 mark a field that was not given.
struct ManualCodeRequest
{
    std::string existingPayload;
    uint16_t discriminator    = 0;
    uint32_t setupPinCode     = 0;
    uint8_t version           = 255;
    uint16_t vendorId         = 65535;
    uint16_t productId        = 65535;
    uint8_t commissioningMode = 255;
    bool forceShortCode       = false;
    bool allowInvalidPayload  = false;
};

// Checks the fields in their order; false after the 400 reply of the first failure.
bool ParseManualCodeRequest(const nlohmann::json & body, ManualCodeRequest & fields, HttpResponse & response);

} // namespace handlers
