// Device attestation as the commissioner judges it: the verification results,
// the PAA trust store interface, the verifier and its revocation delegate, and
// the process-wide verifier the commissioner uses.
//
// The commissioner runs VerifyAttestationInformation (certificate chain up to a
// trusted PAA, vendor and product ids) and, when that succeeded,
// CheckForRevokedDACChain (the revocation set). Both report through the
// callback before they return. Certificates are X.509 DER.
#pragma once

#include <lib/core/CHIPCallback.h>
#include <lib/core/CHIPError.h>
#include <lib/support/Span.h>

#include <cstddef>
#include <cstdint>

namespace chip {
namespace Credentials {

enum class AttestationVerificationResult : uint16_t
{
    kSuccess = 0,

    kPaaUntrusted        = 100,
    kPaaNotFound         = 101,
    kPaaExpired          = 102,
    kPaaSignatureInvalid = 103,
    kPaaRevoked          = 104,
    kPaaFormatInvalid    = 105,
    kPaaArgumentInvalid  = 106,

    kPaiExpired           = 200,
    kPaiSignatureInvalid  = 201,
    kPaiRevoked           = 202,
    kPaiFormatInvalid     = 203,
    kPaiArgumentInvalid   = 204,
    kPaiVendorIdMismatch  = 205,
    kPaiAuthorityNotFound = 206,
    kPaiMissing           = 207,
    kPaiAndDacRevoked     = 208,

    kDacExpired           = 300,
    kDacSignatureInvalid  = 301,
    kDacRevoked           = 302,
    kDacFormatInvalid     = 303,
    kDacArgumentInvalid   = 304,
    kDacVendorIdMismatch  = 305,
    kDacProductIdMismatch = 306,
    kDacAuthorityNotFound = 307,

    kFirmwareInformationMismatch = 400,
    kFirmwareInformationMissing  = 401,

    kAttestationSignatureInvalid       = 500,
    kAttestationElementsMalformed      = 501,
    kAttestationNonceMismatch          = 502,
    kAttestationSignatureInvalidFormat = 503,

    kCertificationDeclarationNoKeyId            = 600,
    kCertificationDeclarationNoCertificateFound = 601,
    kCertificationDeclarationInvalidSignature   = 602,
    kCertificationDeclarationInvalidFormat      = 603,
    kCertificationDeclarationInvalidVendorId    = 604,
    kCertificationDeclarationInvalidProductId   = 605,
    kCertificationDeclarationInvalidPAA         = 606,

    kNoMemory         = 700,
    kInvalidArgument  = 701,
    kInternalError    = 702,
    kNotImplemented   = 703,
};

// Length of a subject or authority key identifier in Matter certificates.
inline constexpr size_t kKeyIdentifierLength = 20;

// The PAA (root) certificates a verifier trusts, looked up by subject key id.
class AttestationTrustStore
{
public:
    virtual ~AttestationTrustStore() = default;

    // Copies the DER of the PAA whose subject key id is `skid` into
    // `outPaaDerBuffer` and shrinks the span to its length.
    // CHIP_ERROR_INVALID_ARGUMENT: `skid` is not kKeyIdentifierLength bytes;
    // CHIP_ERROR_CA_CERT_NOT_FOUND: no such PAA; CHIP_ERROR_BUFFER_TOO_SMALL.
    virtual CHIP_ERROR GetProductAttestationAuthorityCert(ByteSpan skid,
                                                          MutableByteSpan & outPaaDerBuffer) const = 0;
};

// A trust store over certificates the caller keeps alive; null/0 trusts nothing.
class ArrayAttestationTrustStore : public AttestationTrustStore
{
public:
    ArrayAttestationTrustStore(const ByteSpan * derCerts, size_t numCerts) :
        mDerCerts(derCerts), mNumCerts(derCerts == nullptr ? 0 : numCerts)
    {}

    CHIP_ERROR GetProductAttestationAuthorityCert(ByteSpan skid,
                                                  MutableByteSpan & outPaaDerBuffer) const override;

private:
    const ByteSpan * mDerCerts;
    size_t mNumCerts;
};

class DeviceAttestationRevocationDelegate;

class DeviceAttestationVerifier
{
public:
    // What a commissionee presented; the buffers are only borrowed for the call.
    struct AttestationInfo
    {
        AttestationInfo(ByteSpan attestationElements, ByteSpan attestationChallenge,
                        ByteSpan attestationSignature, ByteSpan paiDer,
                        ByteSpan dacDer, ByteSpan attestationNonce, uint16_t remoteVendorId,
                        uint16_t remoteProductId) :
            attestationElementsBuffer(attestationElements),
            attestationChallengeBuffer(attestationChallenge), attestationSignatureBuffer(attestationSignature),
            paiDerBuffer(paiDer), dacDerBuffer(dacDer), attestationNonceBuffer(attestationNonce), vendorId(remoteVendorId),
            productId(remoteProductId)
        {}

        const ByteSpan attestationElementsBuffer;
        const ByteSpan attestationChallengeBuffer;
        const ByteSpan attestationSignatureBuffer;
        const ByteSpan paiDerBuffer;
        const ByteSpan dacDerBuffer;
        const ByteSpan attestationNonceBuffer;
        // The ids the device reports in its Basic Information cluster.
        uint16_t vendorId;
        uint16_t productId;
    };

    using OnAttestationInformationVerification = void (*)(void * context, const AttestationInfo & info,
                                                          AttestationVerificationResult result);

    DeviceAttestationVerifier() = default;
    DeviceAttestationVerifier(const DeviceAttestationVerifier &)             = delete;
    DeviceAttestationVerifier & operator=(const DeviceAttestationVerifier &) = delete;
    virtual ~DeviceAttestationVerifier()                                     = default;

    virtual void VerifyAttestationInformation(const AttestationInfo & info,
                                              Callback::Callback<OnAttestationInformationVerification> * onCompletion) = 0;

    // Asks the revocation delegate; without one every chain counts as not revoked.
    virtual void CheckForRevokedDACChain(const AttestationInfo & info,
                                         Callback::Callback<OnAttestationInformationVerification> * onCompletion);

    void SetRevocationDelegate(DeviceAttestationRevocationDelegate * revocationDelegate)
    {
        mRevocationDelegate = revocationDelegate;
    }
    DeviceAttestationRevocationDelegate * GetRevocationDelegate() const { return mRevocationDelegate; }

protected:
    DeviceAttestationRevocationDelegate * mRevocationDelegate = nullptr;
};

class DeviceAttestationRevocationDelegate
{
public:
    virtual ~DeviceAttestationRevocationDelegate() = default;

    // Reports kSuccess, kDacRevoked, kPaiRevoked or kPaiAndDacRevoked.
    virtual void CheckForRevokedDACChain(
        const DeviceAttestationVerifier::AttestationInfo & info,
        Callback::Callback<DeviceAttestationVerifier::OnAttestationInformationVerification> * onCompletion) = 0;
};

// The verifier the commissioner uses; until one is set, a verifier that answers
// kNotImplemented to everything. The caller keeps ownership; nullptr is ignored.
DeviceAttestationVerifier * GetDeviceAttestationVerifier();
void SetDeviceAttestationVerifier(DeviceAttestationVerifier * verifier);

} // namespace Credentials
} // namespace chip
