// The symmetric primitives of secure sessions and PASE, over OpenSSL 3:
// AES-CCM-128 (13-byte nonce, tag of 4 to 16 bytes), HMAC-SHA256 and
// PBKDF2-HMAC-SHA256. Pure functions; safe from any thread.
#pragma once

#include <lib/core/CHIPError.h>

#include <cstddef>
#include <cstdint>

namespace chip {
namespace Crypto {

inline constexpr size_t kAES_CCM128_Key_Length   = 16;
inline constexpr size_t kAES_CCM128_Nonce_Length = 13;
inline constexpr size_t kAES_CCM128_Tag_Length   = 16;
inline constexpr size_t kHMAC_SHA256_Length      = 32;

// Encrypts `plaintext` (ciphertext has the same length; it may be the same
// buffer) and writes the `tagLength`-byte tag.
CHIP_ERROR AES_CCM_encrypt(const uint8_t * plaintext, size_t plaintextLength, const uint8_t * aad, size_t aadLength,
                           const uint8_t * key, const uint8_t * nonce, size_t nonceLength, uint8_t * ciphertext, uint8_t * tag,
                           size_t tagLength);
// CHIP_ERROR_INTEGRITY_CHECK_FAILED when the tag does not match; the output
// is then wiped.
CHIP_ERROR AES_CCM_decrypt(const uint8_t * ciphertext, size_t ciphertextLength, const uint8_t * aad, size_t aadLength,
                           const uint8_t * tag, size_t tagLength, const uint8_t * key, const uint8_t * nonce, size_t nonceLength,
                           uint8_t * plaintext);

CHIP_ERROR HMAC_SHA256(const uint8_t * key, size_t keyLength, const uint8_t * message, size_t messageLength,
                       uint8_t * out /* kHMAC_SHA256_Length */);

CHIP_ERROR PBKDF2_SHA256(const uint8_t * password, size_t passwordLength, const uint8_t * salt, size_t saltLength,
                         uint32_t iterations, uint8_t * out, size_t outLength);

} // namespace Crypto
} // namespace chip
