// Reads a manual pairing code (11 or 21 decimal digits, the last a Verhoeff
// check digit; '-' group separators are ignored) into a SetupPayload.
#pragma once

#include <lib/core/CHIPError.h>
#include <setup_payload/SetupPayload.h>

#include <string>

namespace chip {

class ManualSetupPayloadParser
{
public:
    explicit ManualSetupPayloadParser(std::string decimalRepresentation);

    // Fills `outPayload` only on success: short discriminator, passcode, and for a
    // long code vendor and product id with the custom flow (standard flow otherwise);
    // no rendezvous information. Errors, checked in this order:
    // CHIP_ERROR_INVALID_STRING_LENGTH for fewer than 2 characters;
    // CHIP_ERROR_INTEGRITY_CHECK_FAILED when the last character is not the check
    // digit of the others (also for any non-digit); CHIP_ERROR_INVALID_STRING_LENGTH
    // when the length does not fit the kind the first digit announces;
    // CHIP_ERROR_INVALID_INTEGER_VALUE for a digit group out of its range;
    // CHIP_ERROR_INVALID_ARGUMENT for a reserved first digit (8, 9) or a payload that
    // breaks the validity rules (an invalid passcode, for one).
    CHIP_ERROR populatePayload(SetupPayload & outPayload) const;

private:
    std::string mDecimalStringRepresentation;
};

} // namespace chip
