/*
 * Wraps OpenSSL's AES-128-CCM, HMAC-SHA256 and PBKDF2-SHA256 behind pointer and length checks that
 * return CHIP errors. Each function is independent and keeps no state between calls. The two CCM
 * functions mirror each other: they validate sizes, configure a fresh context in the strict order
 * CCM requires, then pass the whole payload in one update. Lengths are capped at INT_MAX because
 * OpenSSL takes them as int.
 */
#include <crypto/SessionCrypto.h>

#include <crypto/CHIPCryptoPAL.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <memory>

namespace chip {
namespace Crypto {
namespace {

struct CipherDeleter
{
    void operator()(EVP_CIPHER_CTX * p) const { EVP_CIPHER_CTX_free(p); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// For example, a 13-byte nonce with a 16-byte tag passes, while a 15-byte tag fails the even test.
// The INT_MAX bounds keep the later casts to int from turning a large length negative.
bool ValidCcmParameters(size_t nonceLength, size_t tagLength, size_t length, size_t aadLength)
{
    // CCM allows even tags of 4..16 bytes and nonces of 7..13 bytes.
    return nonceLength >= 7 && nonceLength <= 13 && tagLength >= 4 && tagLength <= 16 && tagLength % 2 == 0 &&
        length <= INT_MAX && aadLength <= INT_MAX;
}

} // namespace

// The key is read as 16 bytes, whatever buffer the caller passes. On success the ciphertext has
// the same length as the plaintext and the tag is written separately. A nonce must not repeat
// under one key, and nothing here tracks that.
CHIP_ERROR AES_CCM_encrypt(const uint8_t * plaintext, size_t plaintextLength, const uint8_t * aad, size_t aadLength,
                           const uint8_t * key, const uint8_t * nonce, size_t nonceLength, uint8_t * ciphertext, uint8_t * tag,
                           size_t tagLength)
{
    VerifyOrReturnError(key != nullptr && nonce != nullptr && tag != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(ValidCcmParameters(nonceLength, tagLength, plaintextLength, aadLength), CHIP_ERROR_INVALID_ARGUMENT);
    // Null payload pointers are accepted only for an empty message, which still yields a tag over
    // the additional data.
    VerifyOrReturnError(plaintextLength == 0 || (plaintext != nullptr && ciphertext != nullptr), CHIP_ERROR_INVALID_ARGUMENT);
    // A null output means additional data to OpenSSL, so an empty payload writes to a dummy.
    uint8_t dummy = 0;
    uint8_t * out = plaintextLength > 0 ? ciphertext : &dummy;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // The chain stops at the first failing step. Nonce and tag lengths come before the key and
    // nonce because CCM builds its first block from them; the null tag pointer sets only the
    // length here, and the tag itself is fetched at the end.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ccm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_CCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_CCM_SET_TAG, static_cast<int>(tagLength), nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) == 1 &&
        // CCM needs the total length before any data.
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, nullptr, static_cast<int>(plaintextLength)) == 1 &&
        (aadLength == 0 || EVP_EncryptUpdate(ctx.get(), nullptr, &length, aad, static_cast<int>(aadLength)) == 1) &&
        EVP_EncryptUpdate(ctx.get(), out, &length, plaintextLength > 0 ? plaintext : &dummy, static_cast<int>(plaintextLength)) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), out + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_CCM_GET_TAG, static_cast<int>(tagLength), tag) == 1;
    return ok ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

// Returns CHIP_ERROR_INTEGRITY_CHECK_FAILED when the payload step fails, and CHIP_ERROR_INTERNAL
// when setup fails before any payload is processed, so callers can tell a rejected message from a
// library failure.
CHIP_ERROR AES_CCM_decrypt(const uint8_t * ciphertext, size_t ciphertextLength, const uint8_t * aad, size_t aadLength,
                           const uint8_t * tag, size_t tagLength, const uint8_t * key, const uint8_t * nonce, size_t nonceLength,
                           uint8_t * plaintext)
{
    VerifyOrReturnError(key != nullptr && nonce != nullptr && tag != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(ValidCcmParameters(nonceLength, tagLength, ciphertextLength, aadLength), CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(ciphertextLength == 0 || (plaintext != nullptr && ciphertext != nullptr), CHIP_ERROR_INVALID_ARGUMENT);
    uint8_t dummy = 0;
    // As in encryption, an empty payload needs non-null pointers so that the last update is taken
    // as data and the tag is still checked.
    uint8_t * out = ciphertextLength > 0 ? plaintext : &dummy;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // Unlike encryption, the expected tag is supplied up front, since CCM compares it during the
    // payload update. The const_cast is needed because the control call takes a mutable pointer.
    const bool setUp = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ccm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_CCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_CCM_SET_TAG, static_cast<int>(tagLength), const_cast<uint8_t *>(tag)) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, nullptr, static_cast<int>(ciphertextLength)) == 1 &&
        (aadLength == 0 || EVP_DecryptUpdate(ctx.get(), nullptr, &length, aad, static_cast<int>(aadLength)) == 1);
    if (!setUp)
        return CHIP_ERROR_INTERNAL;
    // In CCM the last update checks the tag.
    if (EVP_DecryptUpdate(ctx.get(), out, &length, ciphertextLength > 0 ? ciphertext : &dummy,
                          static_cast<int>(ciphertextLength)) != 1)
    {
        // Wiping the output keeps unauthenticated plaintext from being used by a caller that
        // overlooks the error.
        if (ciphertextLength > 0)
            ClearSecretData(plaintext, ciphertextLength);
        return CHIP_ERROR_INTEGRITY_CHECK_FAILED;
    }
    // No final call follows, because CCM decryption is complete once the payload update has
    // succeeded.
    return CHIP_NO_ERROR;
}

// Writes the full digest, so out needs room for kHMAC_SHA256_Length bytes. An empty message may
// have a null pointer, but the key pointer must be non-null even for length zero.
CHIP_ERROR HMAC_SHA256(const uint8_t * key, size_t keyLength, const uint8_t * message, size_t messageLength, uint8_t * out)
{
    VerifyOrReturnError(key != nullptr && out != nullptr && (message != nullptr || messageLength == 0), CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(keyLength <= INT_MAX, CHIP_ERROR_INVALID_ARGUMENT);
    unsigned int length = 0;
    static const uint8_t kEmpty = 0;
    // A null message is replaced by a pointer to one static byte; with messageLength 0 that byte
    // is never hashed.
    if (HMAC(EVP_sha256(), key, static_cast<int>(keyLength), message != nullptr ? message : &kEmpty, messageLength, out, &length) ==
            nullptr ||
        length != kHMAC_SHA256_Length)
        return CHIP_ERROR_INTERNAL;
    return CHIP_NO_ERROR;
}

CHIP_ERROR PBKDF2_SHA256(const uint8_t * password, size_t passwordLength, const uint8_t * salt, size_t saltLength,
                         uint32_t iterations, uint8_t * out, size_t outLength)
{
    VerifyOrReturnError(password != nullptr && salt != nullptr && out != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    // Zero iterations are refused, and the upper bounds protect the casts to int below: a count of
    // 2^31 would not fit.
    VerifyOrReturnError(iterations > 0 && iterations <= INT_MAX && passwordLength <= INT_MAX && saltLength <= INT_MAX &&
                            outLength <= INT_MAX,
                        CHIP_ERROR_INVALID_ARGUMENT);
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char *>(password), static_cast<int>(passwordLength), salt,
                          static_cast<int>(saltLength), static_cast<int>(iterations), EVP_sha256(), static_cast<int>(outLength),
                          out) != 1)
        return CHIP_ERROR_INTERNAL;
    return CHIP_NO_ERROR;
}

} // namespace Crypto
} // namespace chip
