// Renders a payload as a manual pairing code: 11 digits, or 21 with vendor and
// product id when the commissioning flow is not the standard one.
#pragma once

#include <lib/core/CHIPError.h>
#include <setup_payload/SetupPayload.h>

#include <string>

namespace chip {

class ManualSetupPayloadGenerator
{
public:
    explicit ManualSetupPayloadGenerator(const PayloadContents & payload) : mPayloadContents(payload) {}

    // Renders payloads that fail isValidManualCode() too (fields cut to their widths).
    void SetAllowInvalidPayload(bool allow) { mAllowInvalidPayload = allow; }
    // Renders the 11-digit form whatever the commissioning flow.
    void SetForceShortCode(bool useShort) { mForceShortCode = useShort; }

    // CHIP_ERROR_INVALID_ARGUMENT for a payload that fails isValidManualCode()
    // (unless allowed); `outDecimalString` is then left as it was.
    CHIP_ERROR payloadDecimalStringRepresentation(std::string & outDecimalString) const;

private:
    PayloadContents mPayloadContents;
    bool mAllowInvalidPayload = false;
    bool mForceShortCode      = false;
};

} // namespace chip
