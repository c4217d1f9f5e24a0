// Base38, the QR-code text encoding of the Matter core specification (5.1.3.1):
// alphabet "0-9A-Z-.", 3 bytes (little-endian) to 5 characters, a trailing 2 bytes
// to 4 and a trailing byte to 2, least significant character first.
#pragma once

#include <lib/core/CHIPError.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace chip {

inline constexpr char kBase38CharacterSet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.";

std::string base38Encode(const uint8_t * data, size_t length);

// Replaces `result` with the decoded bytes. Errors: CHIP_ERROR_INVALID_INTEGER_VALUE
// for a character outside the alphabet, CHIP_ERROR_INVALID_STRING_LENGTH for a
// trailing group of 1 or 3 characters, CHIP_ERROR_INVALID_ARGUMENT for a group
// whose value does not fit its bytes. `result` is left empty on error.
CHIP_ERROR base38Decode(const std::string & base38, std::vector<uint8_t> & result);

} // namespace chip
