// Base64 (RFC 4648 standard alphabet, "=" padding) as the SDK offers it.
// Encoders write exactly the encoded characters, with no terminating NUL: `out`
// needs BASE64_ENCODED_LEN(inLen) bytes. Decoders accept padded or unpadded
// input and return the number of bytes written (`out` needs
// BASE64_MAX_DECODED_LEN(inLen) bytes), or UINT16_MAX / UINT32_MAX when the
// input is not Base64.
#pragma once

#include <cstdint>

#define BASE64_ENCODED_LEN(LEN) ((((LEN) + 2) / 3) * 4)
#define BASE64_MAX_DECODED_LEN(LEN) (((LEN) * 3) / 4)

namespace chip {

uint32_t Base64Encode32(const uint8_t * in, uint32_t inLen, char * out);
uint32_t Base64Decode32(const char * in, uint32_t inLen, uint8_t * out);

// 16-bit forms. Base64Encode writes nothing and returns UINT16_MAX when the
// encoded text would not fit in 16 bits (inLen above 49149).
uint16_t Base64Encode(const uint8_t * in, uint16_t inLen, char * out);
uint16_t Base64Decode(const char * in, uint16_t inLen, uint8_t * out);

} // namespace chip
