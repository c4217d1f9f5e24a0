// Reads a QR-code text ("MT:" and the Base38 of the 88-bit base payload) into a SetupPayload.
#pragma once

#include <lib/core/CHIPError.h>
#include <setup_payload/SetupPayload.h>

#include <string>

namespace chip {

class QRCodeSetupPayloadParser
{
public:
    explicit QRCodeSetupPayloadParser(std::string base38Representation) : mBase38Representation(std::move(base38Representation)) {}

    // Fills `outPayload` only on success. Errors: CHIP_ERROR_INVALID_ARGUMENT when
    // the text lacks the "MT:" prefix or the payload breaks the validity rules
    // (PayloadContents::ValidationMode::kConsume); the base38Decode errors for a
    // text that is not Base38; CHIP_ERROR_INVALID_STRING_LENGTH when it holds fewer
    // than the 11 bytes of the base payload. Bytes after the base payload (optional
    // TLV data) are not read.
    CHIP_ERROR populatePayload(SetupPayload & outPayload) const;

private:
    std::string mBase38Representation;
};

} // namespace chip
