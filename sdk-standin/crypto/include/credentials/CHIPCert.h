// Matter operational certificates in their two encodings: X.509 DER, as the
// credentials issuer writes them, and the compact Matter TLV form that the
// fabric table keeps (Matter core specification, "Certificate encoding").
#pragma once

#include <crypto/CHIPCryptoPAL.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <lib/support/Span.h>

#include <cstddef>

namespace chip {
namespace Credentials {

inline constexpr size_t kMaxCHIPCertLength = 400;
inline constexpr size_t kMaxDERCertLength  = 600;

// Re-encodes a Matter operational certificate (RCAC, ICAC or NOC) given as
// X.509 DER in the Matter TLV form; `chipCert` shrinks to the written length.
// CHIP_ERROR_UNSUPPORTED_CERT_FORMAT for anything that is not a P-256,
// ECDSA-SHA256 certificate with only Matter subject and issuer attributes.
CHIP_ERROR ConvertX509CertToChipCert(const ByteSpan x509Cert, MutableByteSpan & chipCert);

// The subject public key of a certificate in the Matter TLV form; the span
// points into `chipCert`.
CHIP_ERROR ExtractPublicKeyFromChipCert(const ByteSpan & chipCert, Crypto::P256PublicKeySpan & publicKey);

// The node id and fabric id of a NOC in the Matter TLV form.
// CHIP_ERROR_NOT_FOUND when the subject lacks either attribute.
CHIP_ERROR ExtractNodeIdFabricIdFromOpCert(const ByteSpan & opcert, NodeId * nodeId, FabricId * fabricId);

// CHIP_NO_ERROR when `chipCert` (Matter TLV form) names `issuerCert`'s
// subject as its issuer, carries its key identifier, is signed by its key,
// and `issuerCert` is a CA. CHIP_ERROR_CERT_NOT_TRUSTED otherwise;
// CHIP_ERROR_UNSUPPORTED_CERT_FORMAT when either does not decode.
CHIP_ERROR VerifyChipCertIssuedBy(const ByteSpan & chipCert, const ByteSpan & issuerCert);

} // namespace Credentials
} // namespace chip
