/*
 * Keeps the process-wide attestation verifier, and supplies the array-backed PAA store and the
 * default revocation check. Until a verifier is set, callers get one that answers kNotImplemented,
 * so they need no null check. Setting and getting go through one atomic pointer and may happen on
 * different threads.
 */
#include <credentials/attestation_verifier/DeviceAttestationVerifier.h>

#include "AttestationCertificates.h"

#include <algorithm>
#include <atomic>

namespace chip {
namespace Credentials {
namespace {

// Answers every verification with kNotImplemented until a real verifier is set.
class UnimplementedDACVerifier : public DeviceAttestationVerifier
{
public:
    void VerifyAttestationInformation(const AttestationInfo & info,
                                      Callback::Callback<OnAttestationInformationVerification> * onCompletion) override
    {
        if (onCompletion != nullptr)
            onCompletion->mCall(onCompletion->mContext, info, AttestationVerificationResult::kNotImplemented);
    }

    void CheckForRevokedDACChain(const AttestationInfo & info,
                                 Callback::Callback<OnAttestationInformationVerification> * onCompletion) override
    {
        if (onCompletion != nullptr)
            onCompletion->mCall(onCompletion->mContext, info, AttestationVerificationResult::kNotImplemented);
    }
};

UnimplementedDACVerifier gUnimplementedVerifier;
// The pointer is borrowed and never deleted here, so a verifier must outlive its use by callers.
std::atomic<DeviceAttestationVerifier *> gVerifier{ &gUnimplementedVerifier };

} // namespace

// Parses the certificates anew on each lookup and returns the first whose subject key id equals
// `skid`.
CHIP_ERROR ArrayAttestationTrustStore::GetProductAttestationAuthorityCert(ByteSpan skid,
                                                                          MutableByteSpan & outPaaDerBuffer) const
{
    VerifyOrReturnError(skid.size() == kKeyIdentifierLength, CHIP_ERROR_INVALID_ARGUMENT);
    for (size_t i = 0; i < mNumCerts; ++i)
    {
        Internal::X509Ptr cert = Internal::ParseDerCertificate(mDerCerts[i]);
        // An entry that does not parse is passed over, so it cannot hide the ones after it.
        if (!cert)
            continue;
        auto certSkid = Internal::SubjectKeyId(cert.get());
        // The four-iterator form also compares lengths, so a shorter id is not matched as a
        // prefix.
        if (!certSkid || !std::equal(certSkid->begin(), certSkid->end(), skid.begin(), skid.end()))
            continue;
        // The search ends here even if the copy fails, for example on a small buffer.
        return CopySpanToMutableSpan(mDerCerts[i], outPaaDerBuffer);
    }
    return CHIP_ERROR_CA_CERT_NOT_FOUND;
}

void DeviceAttestationVerifier::CheckForRevokedDACChain(const AttestationInfo & info,
                                                        Callback::Callback<OnAttestationInformationVerification> * onCompletion)
{
    // The delegate takes over the callback as well; calling it here too would report twice.
    // Without a delegate nothing counts as revoked.
    if (mRevocationDelegate != nullptr)
    {
        mRevocationDelegate->CheckForRevokedDACChain(info, onCompletion);
        return;
    }
    if (onCompletion != nullptr)
        onCompletion->mCall(onCompletion->mContext, info, AttestationVerificationResult::kSuccess);
}

DeviceAttestationVerifier * GetDeviceAttestationVerifier()
{
    return gVerifier.load();
}

void SetDeviceAttestationVerifier(DeviceAttestationVerifier * verifier)
{
    // Ignoring null keeps the getter from ever returning null.
    if (verifier == nullptr)
        return;
    gVerifier.store(verifier);
}

} // namespace Credentials
} // namespace chip
