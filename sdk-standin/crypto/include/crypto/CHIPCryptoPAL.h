// The SDK's crypto primitives, over OpenSSL 3: P-256 key pairs (ECDSA with
// SHA-256, certificate signing requests), SHA-256, HKDF-SHA256, the
// compressed fabric id, random bytes and wiping of secrets.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/support/Span.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace chip {
namespace Crypto {

inline constexpr size_t kP256_FE_Length                  = 32;
inline constexpr size_t kP256_PrivateKey_Length          = 32;
inline constexpr size_t kP256_PublicKey_Length           = 65; // 0x04, X, Y
inline constexpr size_t kP256_ECDSA_Signature_Length_Raw = 2 * kP256_FE_Length;
inline constexpr size_t kSHA256_Hash_Length              = 32;
inline constexpr size_t CHIP_CRYPTO_HASH_LEN_BYTES       = kSHA256_Hash_Length;
inline constexpr size_t kMAX_CSR_Length                  = 255;
inline constexpr size_t kMIN_CSR_Buffer_Size             = kMAX_CSR_Length;
inline constexpr size_t kCompressedFabricIdentifierSize  = 8;

// Overwrites `len` bytes in a way the compiler cannot elide.
void ClearSecretData(uint8_t * buf, size_t len);
template <size_t N>
void ClearSecretData(std::array<uint8_t, N> & buf)
{
    ClearSecretData(buf.data(), N);
}

bool IsBufferContentEqualConstantTime(const void * a, const void * b, size_t n);

// A fixed-capacity buffer for secrets, wiped when destroyed.
template <size_t kCapacity>
class SensitiveDataBuffer
{
public:
    SensitiveDataBuffer() = default;
    SensitiveDataBuffer(const SensitiveDataBuffer &)             = delete;
    SensitiveDataBuffer & operator=(const SensitiveDataBuffer &) = delete;
    ~SensitiveDataBuffer() { ClearSecretData(mBytes.data(), kCapacity); }

    CHIP_ERROR SetLength(size_t length)
    {
        VerifyOrReturnError(length <= kCapacity, CHIP_ERROR_INVALID_ARGUMENT);
        mLength = length;
        return CHIP_NO_ERROR;
    }
    size_t Length() const { return mLength; }
    static constexpr size_t Capacity() { return kCapacity; }
    uint8_t * Bytes() { return mBytes.data(); }
    const uint8_t * ConstBytes() const { return mBytes.data(); }
    ByteSpan Span() const { return ByteSpan(mBytes.data(), mLength); }

private:
    std::array<uint8_t, kCapacity> mBytes{};
    size_t mLength = 0;
};

// A P-256 key pair as 97 bytes: the uncompressed public key, then the private key.
class P256SerializedKeypair : public SensitiveDataBuffer<kP256_PublicKey_Length + kP256_PrivateKey_Length>
{
public:
    operator uint8_t *() { return Bytes(); }
    operator const uint8_t *() const { return ConstBytes(); }
};

// A raw ECDSA signature: r then s, 32 bytes each, big-endian.
class P256ECDSASignature
{
public:
    CHIP_ERROR SetLength(size_t length)
    {
        VerifyOrReturnError(length <= Capacity(), CHIP_ERROR_INVALID_ARGUMENT);
        mLength = length;
        return CHIP_NO_ERROR;
    }
    size_t Length() const { return mLength; }
    static constexpr size_t Capacity() { return kP256_ECDSA_Signature_Length_Raw; }
    uint8_t * Bytes() { return mBytes.data(); }
    const uint8_t * ConstBytes() const { return mBytes.data(); }
    operator uint8_t *() { return mBytes.data(); }
    operator const uint8_t *() const { return mBytes.data(); }

private:
    std::array<uint8_t, kP256_ECDSA_Signature_Length_Raw> mBytes{};
    size_t mLength = 0;
};

enum class ECPKeyTarget
{
    ECDH,
    ECDSA,
};

using P256PublicKeySpan = FixedByteSpan<kP256_PublicKey_Length>;

// An uncompressed P-256 public key.
class P256PublicKey
{
public:
    P256PublicKey() = default;
    template <size_t N>
    explicit P256PublicKey(const uint8_t (&raw)[N])
    {
        static_assert(N == kP256_PublicKey_Length, "a P-256 public key has 65 bytes");
        std::memcpy(mBytes.data(), raw, N);
    }
    explicit P256PublicKey(const P256PublicKeySpan & raw) { std::memcpy(mBytes.data(), raw.data(), kP256_PublicKey_Length); }

    static constexpr size_t Length() { return kP256_PublicKey_Length; }
    uint8_t * Bytes() { return mBytes.data(); }
    const uint8_t * ConstBytes() const { return mBytes.data(); }
    operator uint8_t *() { return mBytes.data(); }
    operator const uint8_t *() const { return mBytes.data(); }
    bool IsUncompressed() const { return mBytes[0] == 0x04; }
    bool Matches(const P256PublicKey & other) const { return mBytes == other.mBytes; }

    // CHIP_ERROR_INVALID_SIGNATURE unless `signature` signs SHA-256(msg) with this key.
    CHIP_ERROR ECDSA_validate_msg_signature(const uint8_t * msg, size_t msgLength, const P256ECDSASignature & signature) const;
    // The same over an already computed SHA-256 hash.
    CHIP_ERROR ECDSA_validate_hash_signature(const uint8_t * hash, size_t hashLength,
                                             const P256ECDSASignature & signature) const;

private:
    std::array<uint8_t, kP256_PublicKey_Length> mBytes{};
};

class P256Keypair
{
public:
    P256Keypair() = default;
    P256Keypair(const P256Keypair &)             = delete;
    P256Keypair & operator=(const P256Keypair &) = delete;
    virtual ~P256Keypair() { Clear(); }

    // Generates a fresh key pair (the same key serves ECDH and ECDSA).
    virtual CHIP_ERROR Initialize(ECPKeyTarget keyTarget);
    virtual CHIP_ERROR Serialize(P256SerializedKeypair & output) const;
    // Loads a serialised pair; CHIP_ERROR_INVALID_ARGUMENT unless it is 97 bytes
    // of a valid private key and the public key that belongs to it.
    virtual CHIP_ERROR Deserialize(P256SerializedKeypair & input);
    // A DER PKCS#10 request for this key, signed by it. `csrLength` is the
    // buffer size on entry and the request's length on return.
    virtual CHIP_ERROR NewCertificateSigningRequest(uint8_t * csr, size_t & csrLength) const;
    // Signs SHA-256(msg).
    virtual CHIP_ERROR ECDSA_sign_msg(const uint8_t * msg, size_t msgLength, P256ECDSASignature & outSignature) const;
    virtual const P256PublicKey & Pubkey() const { return mPublicKey; }
    // Wipes the private key; the pair must be initialised again before use.
    void Clear();

private:
    P256PublicKey mPublicKey;
    std::array<uint8_t, kP256_PrivateKey_Length> mPrivateKey{};
    bool mInitialized = false;
};

// The public key a DER PKCS#10 request is for, after checking its signature.
CHIP_ERROR VerifyCertificateSigningRequest(const uint8_t * csr, size_t csrLength, P256PublicKey & pubkey);

CHIP_ERROR Hash_SHA256(const uint8_t * data, size_t dataLength, uint8_t * outBuffer);

class HKDF_sha
{
public:
    HKDF_sha()          = default;
    virtual ~HKDF_sha() = default;
    // RFC 5869 with SHA-256; the salt and the info may be empty.
    virtual CHIP_ERROR HKDF_SHA256(const uint8_t * secret, size_t secretLength, const uint8_t * salt, size_t saltLength,
                                   const uint8_t * info, size_t infoLength, uint8_t * outBuffer, size_t outLength);
};

// Fills the buffer from OpenSSL's cryptographically secure generator.
CHIP_ERROR DRBG_get_bytes(uint8_t * outBuffer, size_t outLength);

// The compressed fabric id: HKDF-SHA256 over the root public key without its
// 0x04 prefix, salted with the big-endian fabric id, info "CompressedFabric".
CHIP_ERROR GenerateCompressedFabricId(const P256PublicKey & rootPublicKey, uint64_t fabricId,
                                      MutableByteSpan & outCompressedFabricId);
// The same, read as a big-endian number.
CHIP_ERROR GenerateCompressedFabricId(const P256PublicKey & rootPublicKey, uint64_t fabricId, uint64_t & compressedFabricId);

// The identity protection key (IPK) of a fabric's key set 0 is a 16-byte key.
inline constexpr size_t CHIP_CRYPTO_SYMMETRIC_KEY_LENGTH_BYTES = 16;
using IdentityProtectionKeySpan                                = FixedByteSpan<CHIP_CRYPTO_SYMMETRIC_KEY_LENGTH_BYTES>;

// The subject public key of an X.509 DER certificate (P-256 only).
CHIP_ERROR ExtractPubkeyFromX509Cert(const ByteSpan & certificate, P256PublicKey & pubkey);

} // namespace Crypto
} // namespace chip
