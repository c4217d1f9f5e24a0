// Builds an onboarding payload from an optional existing manual pairing code and
// explicit field values, and renders it as a manual pairing code and a QR code
// with the payload's fields, as the JSON reply of the manual-code request.
// Pure computation on the calling thread; no Matter stack, no shared state.
#pragma once

#include <spdlog/logger.h>

#include <cstdint>
#include <string>

namespace matter::core {

// The argument values that leave a payload field as it is.
inline constexpr uint16_t kKeepDiscriminator     = 0xFFFF;
inline constexpr uint32_t kKeepSetupPinCode      = 0;
inline constexpr uint8_t kKeepVersion            = 255;
inline constexpr uint16_t kKeepVendorId          = 0xFFFF;
inline constexpr uint16_t kKeepProductId         = 0xFFFF;
inline constexpr uint8_t kKeepCommissioningMode  = 255;

// Success: {"manualCode","payload":{...},"qrCode" (when it renders),"status":"ok"};
// failure: {"error","message"}. A discriminator above 4095 (other than the keep
// value) and a payload left with only a short discriminator are refused, as the
// reply reports the long one. Logs on `logger`; never the setup PIN, codes only masked.
std::string GenerateManualCode(const std::string & existingPayload, uint16_t discriminator, uint32_t setupPinCode, uint8_t version,
                               uint16_t vendorId, uint16_t productId, uint8_t commissioningMode, bool forceShortCode,
                               bool allowInvalidPayload, spdlog::logger & logger);

} // namespace matter::core
