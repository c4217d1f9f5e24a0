// X.509 helpers of the attestation code over OpenSSL: parsing, key ids, Matter
// vendor and product ids, names, serials and Base64. Internal to the stand-in.
#pragma once

#include <lib/support/Span.h>

#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace chip {
namespace Credentials {
namespace Internal {

// Largest PAA certificate the trust stores hand out (Matter PAAs stay far below).
inline constexpr size_t kMaxPaaDerLength = 2048;

struct X509Deleter
{
    void operator()(X509 * cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

inline ByteSpan AsSpan(const std::vector<uint8_t> & bytes)
{
    return ByteSpan(bytes.data(), bytes.size());
}

// Null unless `der` is exactly one DER certificate.
X509Ptr ParseDerCertificate(ByteSpan der);

std::optional<std::vector<uint8_t>> SubjectKeyId(X509 * cert);
std::optional<std::vector<uint8_t>> AuthorityKeyId(X509 * cert);

// The Matter vendor and product id attributes of the subject (4 hex digits each).
struct VidPid
{
    std::optional<uint16_t> vendorId;
    std::optional<uint16_t> productId;
    bool malformed = false;
};
VidPid ExtractVidPid(X509 * cert);

bool IsCa(X509 * cert);

// Base64 of the DER of a Name; empty when it cannot be encoded.
std::string NameBase64(const X509_NAME * name);
// The serial as upper-case hex without leading zero bytes ("0" for zero).
std::string SerialHex(X509 * cert);

std::string UpperHex(ByteSpan bytes);
std::string Base64Encode(ByteSpan bytes);
std::optional<std::vector<uint8_t>> Base64Decode(const std::string & text);

} // namespace Internal
} // namespace Credentials
} // namespace chip
