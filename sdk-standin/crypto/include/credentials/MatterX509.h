// Operational certificates as X.509 over OpenSSL: P-256 keys in the SDK's
// 97-byte serialised form, issuing RCAC/ICAC/NOC with the Matter subject
// attributes and extensions, and reading them back. Internal to the stand-in.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace chip {
namespace Credentials {
namespace MatterX509 {

inline constexpr size_t kPublicKeyLength     = 65; // uncompressed point 0x04 || X || Y
inline constexpr size_t kPrivateKeyLength    = 32;
inline constexpr size_t kSerializedKeyLength = kPublicKeyLength + kPrivateKeyLength;
inline constexpr size_t kKeyIdLength         = 20;
inline constexpr size_t kRawSignatureLength  = 64; // r || s

using PublicKey = std::array<uint8_t, kPublicKeyLength>;
using KeyId     = std::array<uint8_t, kKeyIdLength>;

struct EvpKeyDeleter
{
    void operator()(EVP_PKEY * key) const { EVP_PKEY_free(key); }
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpKeyDeleter>;

// 65-byte public key then 32-byte private scalar: null unless the private scalar is valid and the public key is its own.
EvpKey DeserializeKey(std::span<const uint8_t> serialized);
bool GetPublicKey(EVP_PKEY * key, PublicKey & out);
EvpKey PublicKeyFromBytes(std::span<const uint8_t> publicKey);
// SHA-1 of the public key point, the key identifier Matter certificates carry.
KeyId KeyIdOf(const PublicKey & publicKey);

// Subject attributes of operational certificates (Matter OIDs 1.3.6.1.4.1.37244.1.x).
enum class DnAttribute : uint8_t
{
    NodeId            = 1,
    FirmwareSigningId = 2,
    IcacId            = 3,
    RcacId            = 4,
    FabricId          = 5,
    NocCat            = 6,
};

struct DnEntry
{
    DnAttribute attribute;
    uint64_t value; // a CAT uses the low 32 bits
    bool operator==(const DnEntry &) const = default;
};
using DistinguishedName = std::vector<DnEntry>;

enum class CertType
{
    Root,
    Intermediate,
    Operational,
};

struct IssueParams
{
    CertType type = CertType::Operational;
    DistinguishedName subject;
    DistinguishedName issuer;
    int64_t notBefore = 0; // Unix seconds
    int64_t notAfter  = 0; // Unix seconds; 0: no well-defined expiration (99991231235959Z)
};

// Issues a certificate for `subjectKey`, signed by `issuerKey` (the same key for a root).
std::optional<std::vector<uint8_t>> Issue(const IssueParams & params, const PublicKey & subjectKey, EVP_PKEY * issuerKey);

// What a Matter operational certificate says, read back from its DER.
struct ParsedCert
{
    std::vector<uint8_t> serial;
    DistinguishedName issuer;
    DistinguishedName subject;
    int64_t notBefore = 0;
    int64_t notAfter  = 0; // 0: no well-defined expiration
    PublicKey publicKey{};
    bool isCa = false;
    std::optional<uint8_t> pathLength;
    uint16_t keyUsage = 0;            // Matter bit order: digitalSignature 0x01 ... decipherOnly 0x100
    std::vector<uint8_t> extendedKeyUsage; // Matter ids: serverAuth 1, clientAuth 2, ...
    std::optional<KeyId> subjectKeyId;
    std::optional<KeyId> authorityKeyId;
    std::array<uint8_t, kRawSignatureLength> signature{};
};

// Fails for anything that is not one P-256/ECDSA-SHA256 certificate whose
// subject and issuer hold only Matter attributes.
std::optional<ParsedCert> Parse(std::span<const uint8_t> der);
// The DER TBSCertificate a certificate with these contents has when this
// module issues it (extensions in the Matter order), which its signature
// covers; how a certificate in the Matter TLV form is checked.
std::optional<std::vector<uint8_t>> EncodeTbs(const ParsedCert & cert);
// Only the subject public key; any P-256 X.509 certificate will do.
std::optional<PublicKey> ExtractPublicKey(std::span<const uint8_t> der);

} // namespace MatterX509
} // namespace Credentials
} // namespace chip
