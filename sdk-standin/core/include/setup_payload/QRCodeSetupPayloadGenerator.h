// Renders a SetupPayload as QR-code text: "MT:" and the Base38 of its 88-bit base payload.
#pragma once

#include <lib/core/CHIPError.h>
#include <setup_payload/SetupPayload.h>

#include <string>

namespace chip {

class QRCodeSetupPayloadGenerator
{
public:
    explicit QRCodeSetupPayloadGenerator(const SetupPayload & setupPayload) : mPayload(setupPayload) {}

    // Renders payloads that fail isValidQRCodePayload() too; each field is cut to its width
    // and a missing rendezvous information is written as 0.
    void SetAllowInvalidPayload(bool allow) { mAllowInvalidPayload = allow; }

    // CHIP_ERROR_INVALID_ARGUMENT for a payload that fails isValidQRCodePayload()
    // (unless allowed) and, always, for a short discriminator, which has no long
    // value to write; `base38Representation` is then left as it was.
    CHIP_ERROR payloadBase38Representation(std::string & base38Representation) const;

private:
    SetupPayload mPayload;
    bool mAllowInvalidPayload = false;
};

} // namespace chip
