// An ephemeral P-256 key pair for one key agreement (CASE's Sigma
// exchange): its uncompressed public key, and ECDH with a peer's public key
// giving the 32-byte shared secret (the X coordinate). Over OpenSSL 3; the
// private key goes with the object.
#pragma once

#include <crypto/CHIPCryptoPAL.h>

#include <memory>

namespace chip {
namespace Crypto {

inline constexpr size_t kP256_ECDH_Secret_Length = 32;

class P256EphemeralKey
{
public:
    P256EphemeralKey();
    ~P256EphemeralKey();
    P256EphemeralKey(const P256EphemeralKey &)             = delete;
    P256EphemeralKey & operator=(const P256EphemeralKey &) = delete;

    CHIP_ERROR Initialize();
    const P256PublicKey & Pubkey() const { return mPublicKey; }
    // CHIP_ERROR_INVALID_ARGUMENT for a point that is not on the curve.
    CHIP_ERROR DeriveSecret(const P256PublicKey & peer, uint8_t (&secret)[kP256_ECDH_Secret_Length]) const;

private:
    struct Key;
    std::unique_ptr<Key> mKey;
    P256PublicKey mPublicKey;
};

} // namespace Crypto
} // namespace chip
